// The start-up note reader against a plain byte-by-byte model of the read-then-test loop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/StartupNote.h"

namespace {

// Nothing comes back only when no line was completed. Complete empty input still gives one empty
// line, because the loop body runs before its test.
std::optional<std::string> modelLines(const std::string& bytes, bool complete) {
    const std::size_t ctrlZ = bytes.find('\x1a');
    const std::string text = bytes.substr(0, ctrlZ);
    const bool endedByCtrlZ = ctrlZ != std::string::npos;
    std::vector<std::string> lines;
    std::size_t i = 0;
    do {
        const std::size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
        // A line cut off by a failed read has no end of its own.
        if (i == text.size() && !complete && !endedByCtrlZ) break;
        lines.push_back(text.substr(start, i - start));
        // A CR LF pair counts as one break. A break at the very end opens no further line:
        // "a\r\nb\n" gives "a" and "b".
        if (i < text.size()) i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } while (i < text.size());
    if (lines.empty()) return std::nullopt;
    std::string joined = lines.front();
    for (std::size_t k = 1; k < lines.size(); ++k) joined += '\n' + lines[k];
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const bool complete : {true, false}) {
        const std::optional<std::string> lines = vmc::noteLines(std::string(bytes), complete);
        if (lines != modelLines(bytes, complete)) __builtin_trap();
        // Joining puts back one byte for each break, which took one or two in the input, so the
        // result must not be longer than the input.
        if (lines && lines->size() > bytes.size()) __builtin_trap();
    }
    return 0;
}
