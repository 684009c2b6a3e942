#include "core/ErrorReportText.h"

#include "core/TextFormat.h"
#include "core/i18n/TextEncoding.h"

namespace vmc {

std::string errorReportText(std::string message, const std::string& pattern) {
    // The message is the box's first line: a line break in a path it names must not fake another one.
    message = oneLine(message);
    if (!message.empty() && message.back() != '.') message += '.';
    return formatText(pattern, {message, "\n\n", "\n"});
}

std::string messageAsUtf8(const std::string& message) {
    return isValidUtf8(message) ? message : latin1ToUtf8(message);
}

}  // namespace vmc
