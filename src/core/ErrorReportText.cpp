#include "core/ErrorReportText.h"

#include "core/TextFormat.h"
#include "core/i18n/TextEncoding.h"

namespace vmc {

std::string errorReportText(std::string message, const std::string& pattern) {
    if (!message.empty() && message.back() != '.') message += '.';
    return formatText(pattern, {message, "\n\n", "\n"});
}

std::string messageAsUtf8(const std::string& message) {
    return isValidUtf8(message) ? message : latin1ToUtf8(message);
}

std::string applicationTitle(const std::string& executablePath) {
    std::string name = executablePath;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

}  // namespace vmc
