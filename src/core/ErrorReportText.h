#pragma once

#include <string>

namespace vmc {

// The error report's text: the message with its control characters shown as symbols (oneLine) and a
// "." added when it is not empty and lacks one, then `pattern` filled with it, two line breaks and one
// line break.
std::string errorReportText(std::string message, const std::string& pattern);

// A message that is not valid UTF-8 is taken as Latin-1 and converted.
std::string messageAsUtf8(const std::string& message);

}  // namespace vmc
