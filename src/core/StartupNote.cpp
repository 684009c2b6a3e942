#include "core/StartupNote.h"

#include <algorithm>
#include <new>

#include "platform/File.h"

namespace vmc {

std::optional<std::string> noteLines(std::string&& bytes, bool complete) {
    std::string& text = bytes;  // compacted in place: the output is never longer than the input
    const std::size_t n = text.size();
    std::size_t in = 0;
    std::size_t out = 0;
    bool any = false;
    // Each turn reads one line, then tests for the end, as a read-then-test loop does.
    do {
        const std::size_t start = in;
        while (in < n && text[in] != '\n' && text[in] != '\r' && text[in] != '\x1a') ++in;
        const bool terminated = in < n;
        if (!terminated && !complete) break;
        if (any) text[out++] = '\n';
        if (out != start) std::copy(text.data() + start, text.data() + in, text.data() + out);
        out += in - start;
        any = true;
        if (!terminated || text[in] == '\x1a') break;
        if (text[in] == '\r' && in + 1 < n && text[in + 1] == '\n') ++in;
        ++in;
    } while (in < n && text[in] != '\x1a');
    if (!any) return std::nullopt;
    text.resize(out);
    return std::move(text);
}

std::optional<StartupNote> readStartupNote(const std::string& path, std::size_t limit) {
    try {
        std::string bytes;
        const platform::ReadStatus status = platform::readRegularFile(path, bytes, limit);
        if (status == platform::ReadStatus::NotOpened) return std::nullopt;
        // A failed read leaves its last line unfinished, and that line is not shown. A note cut at the
        // limit shows all it read, and the window says the rest is not shown.
        const bool cut = status == platform::ReadStatus::TooLarge;
        std::optional<std::string> lines =
            noteLines(std::move(bytes), status != platform::ReadStatus::ReadFailed);
        if (!lines) return std::nullopt;
        return StartupNote{std::move(*lines), cut};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace vmc
