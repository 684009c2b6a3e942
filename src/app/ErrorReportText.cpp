/*
 * Prepares the texts of an error report: a message is closed with a full stop and put into a
 * pattern, bytes that are not UTF-8 are converted to it, and a title is cut from the executable's
 * path. The functions share no state. errorReportText does not convert its message, so a caller
 * with bytes of unknown encoding has to use messageAsUtf8 as well.
 */
#include "app/ErrorReportText.h"

#include "app/TextFormat.h"

namespace vmc {

std::string errorReportText(std::string message, const std::string& pattern) {
    if (!message.empty() && message.back() != '.') message += '.';
    return formatText(pattern, {message, "\n\n", "\n"});
}

namespace {

bool isValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        unsigned min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // Compared with the bytes left, so that a sequence cut off at the end is refused before
        // s[i + k] is read.
        if (extra >= s.size() - i) return false;
        unsigned code = c & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string messageAsUtf8(const std::string& message) {
    if (isValidUtf8(message)) return message;
    std::string out;
    out.reserve(message.size() * 2);
    // One bad byte makes the whole message count as Latin-1: E9 becomes C3 A9.
    for (const char ch : message) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string applicationTitle(const std::string& executablePath) {
    std::string name = executablePath;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot is part of the name, so ".vmc" stays whole.
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

}  // namespace vmc
