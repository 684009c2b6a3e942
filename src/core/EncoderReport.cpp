#include "core/EncoderReport.h"

#include <algorithm>
#include <array>

namespace vmc {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Lines every failure ends with, which say nothing of the cause.
bool saysNothing(std::string_view line) {
    constexpr std::array<std::string_view, 3> kNoise = {
        "Conversion failed!", "Error initializing output stream", "Exiting normally"};
    if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
    return std::any_of(kNoise.begin(), kNoise.end(), [&](std::string_view n) { return startsWith(line, n); });
}

// "[mp4 @ 0x55d5c0c0] Could not find tag": the component and its address mean nothing to the user.
// Windows builds print the address without "0x".
std::string_view withoutComponent(std::string_view line) {
    if (line.empty() || line[0] != '[') return line;
    const std::size_t close = line.find("] ");
    const std::size_t at = line.find(" @ ");
    if (close == std::string_view::npos || at == std::string_view::npos || at > close) return line;
    const std::string_view address = line.substr(at + 3, close - at - 3);
    const bool hex =
        !address.empty() && address.find_first_not_of("0123456789abcdefABCDEFx") == std::string_view::npos;
    return hex ? line.substr(close + 2) : line;
}

bool continuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `bytes` of `text` or fewer, ending on a whole UTF-8 character.
std::string_view head(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && continuesCharacter(text[bytes])) --bytes;
    return text.substr(0, bytes);
}

// The last `bytes` of `text` or fewer, beginning on a whole UTF-8 character.
std::string_view tail(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t start = text.size() - bytes;
    while (start < text.size() && continuesCharacter(text[start])) ++start;
    return text.substr(start);
}

// A line the reader had to cut keeps what it read, marked as cut, less a character the cut split.
std::string kept(std::string_view text, bool cut) {
    if (!cut) return std::string(text);
    std::size_t last = text.size();
    while (last > 0 && continuesCharacter(text[last - 1])) --last;
    if (last > 0) {
        --last;
        const auto first = static_cast<unsigned char>(text[last]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        if (text.size() - last < length) text = text.substr(0, last);
    }
    return std::string(text) + "…";
}

// Without -y the encoder never overwrites; with its input on the null device it asks, reads no answer
// and says the second; with -nostdin it says the first.
bool refusal(std::string_view text) {
    return startsWith(text, "Not overwriting - exiting") ||
           (text.find("already exists. Exiting") != std::string_view::npos && startsWith(text, "File '"));
}

}  // namespace

void EncoderReportReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        const std::size_t room = kLineLimit - std::min(kLineLimit, line_.size());
        line_.append(piece.substr(0, room));
        if (piece.size() > room) lineCut_ = true;
        if (end == std::string_view::npos) return;
        takeLine();
        bytes.remove_prefix(end + 1);
    }
}

EncoderReport EncoderReportReader::finish() {
    if (!line_.empty() || lineCut_) takeLine();
    return found_;
}

void EncoderReportReader::takeLine() {
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber_;
    // The report opens with "Command line:" and the command on one line: ffmpeg writes every byte of an
    // argument outside printable ASCII, a line break included, as "\x0a".
    const bool header = skipNext_ || (lineNumber_ == 1 && line == "Command line:");
    skipNext_ = lineNumber_ == 1 && line == "Command line:";
    if (!header) {
        const std::string_view text = withoutComponent(line);
        if (refusal(text)) found_.refusedToOverwrite = true;
        if (found_.unfinished.empty() &&
            (startsWith(text, "Error writing trailer") || startsWith(text, "Error closing file")))
            found_.unfinished = kept(text, lineCut_);
        if (found_.cause.empty() && !saysNothing(line)) found_.cause = kept(text, lineCut_);
    }
    line_.clear();
    lineCut_ = false;
}

std::string shownWords(std::string_view words) {
    constexpr std::size_t kShown = 300;
    constexpr std::string_view kEllipsis = "…";
    if (words.size() <= kShown) return std::string(words);
    // ffmpeg names a file's trouble as "<path>: <what went wrong>", the path perhaps after a few words
    // of its own ("Error writing trailer of <path>: ..."): what went wrong follows the last ": ".
    std::string_view shortened = words;
    std::string_view cause;
    if (const std::size_t colon = words.rfind(": ");
        colon != std::string_view::npos && words.size() - colon <= kShown / 2) {
        shortened = words.substr(0, colon);
        cause = words.substr(colon);
    }
    // Both ends of a path say the most: where it starts, and the file's own name.
    const std::size_t room = kShown - cause.size();
    return std::string(head(shortened, room / 2)) + std::string(kEllipsis) +
           std::string(tail(shortened, room - room / 2)) + std::string(cause);
}

EncoderReport readEncoderReport(std::string_view report) {
    EncoderReportReader reader;
    reader.feed(report);
    return reader.finish();
}

std::string errorReportSetting(const std::string& reportPath) {
    std::string escaped;
    for (const char c : reportPath) {
        // "%" starts a pattern in the file name; "\", ":", "'" and "=" mean something in the setting.
        if (c == '%') escaped += '%';
        if (c == '\\' || c == ':' || c == '\'' || c == '=') escaped += '\\';
        escaped += c;
    }
    return "file=" + escaped + ":level=16";
}

}  // namespace vmc
