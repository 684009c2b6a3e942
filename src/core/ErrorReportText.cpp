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

}  // namespace vmc
