#include "core/TextFormat.h"

namespace vmc {

std::string formatText(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            const char kind = pattern[i + 1];
            if (kind == 's' || kind == 'd') {
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto symbol = [&out](unsigned code) {  // U+2400..U+2424: three bytes, E2 90 xx
        out += '\xE2';
        out += '\x90';
        out += static_cast<char>(0x80 + (code - 0x2400));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            symbol(c == 0x7F ? 0x2421 : 0x2400 + c);
        } else if (c == 0xC2 && i + 1 < text.size() && text[i + 1] == '\x85') {  // NEL
            symbol(0x2424);
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {  // U+2028, U+2029
            symbol(0x2424);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace vmc
