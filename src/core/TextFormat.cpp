/*
 * Plain byte-wise helpers for the texts the program shows: filling patterns, making control
 * characters visible, deriving a title and folding ASCII case. They share no state, and each
 * returns a new string. For terminal output, terminalLine first runs oneLine and then replaces the
 * C1 controls that are left.
 */
#include "core/TextFormat.h"

namespace vmc {

std::string formatText(const std::string& pattern, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A '%' at the very end, or before any other character, falls through and is copied as it
        // stands. Arguments are appended without being scanned, so a "%s" inside one stays
        // literal.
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

namespace {

// The bidirectional controls by their UTF-8 form, with the abbreviation they are shown as.
struct BidiControl {
    const char* bytes;
    const char* name;
};
constexpr BidiControl kBidiControls[] = {
    {"\xE2\x80\xAA", "LRE"}, {"\xE2\x80\xAB", "RLE"}, {"\xE2\x80\xAC", "PDF"}, {"\xE2\x80\xAD", "LRO"},
    {"\xE2\x80\xAE", "RLO"}, {"\xE2\x81\xA6", "LRI"}, {"\xE2\x81\xA7", "RLI"}, {"\xE2\x81\xA8", "FSI"},
    {"\xE2\x81\xA9", "PDI"}, {"\xE2\x80\x8E", "LRM"}, {"\xE2\x80\x8F", "RLM"}, {"\xD8\x9C", "ALM"},
};

// The control starting at `at`, if one does.
const BidiControl* bidiControlAt(const std::string& text, std::size_t at) {
    for (const BidiControl& control : kBidiControls) {
        // compare stops at the end of `text`, so a sequence cut short there just differs. `at`
        // must not lie beyond the end, or compare throws.
        if (text.compare(at, std::char_traits<char>::length(control.bytes), control.bytes) == 0)
            return &control;
    }
    return nullptr;
}

}  // namespace

std::string terminalLine(const std::string& text) {
    const std::string line = oneLine(text);
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0u;
        // C2 followed by 80..9F is the UTF-8 form of U+0080..U+009F. U+0085 no longer turns up
        // here, as oneLine has already made it U+2424.
        if (line[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto symbol = [&out](unsigned code) {  // U+2400..U+2424: three bytes, E2 90 xx
        out += '\xE2';
        out += '\x90';
        // The offset goes into the last byte: a line feed, 0x0A, is passed as 0x240A and ends in
        // 0x8A, giving E2 90 8A.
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
            // The lead-byte test spares most characters the table search. A control added to the
            // table with another lead byte would have to be let through here too.
            i += 2;
        } else if (const BidiControl* control = (c == 0xE2 || c == 0xD8) ? bidiControlAt(text, i) : nullptr) {
            // Obeyed, it would reverse the rest of the line; shown, it says what the name holds.
            out += "\xE2\x9F\xA8";  // U+27E8
            out += control->name;
            out += "\xE2\x9F\xA9";  // U+27E9
            // The loop's own ++i covers the last byte: for the three bytes of RLO, i moves by 2
            // here.
            i += std::char_traits<char>::length(control->bytes) - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string applicationTitle(const std::string& executablePath) {
    std::string name = executablePath;
    // The folder goes first, so that a dot in a folder name is not taken for the extension. Both
    // separators count on every platform, and a path ending in one gives an empty title.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot is part of the name: ".tool" stays whole, while "tool.exe" becomes "tool".
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    return name;
}

std::string asciiLower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = asciiLower(c);
    return lowered;
}

}  // namespace vmc
