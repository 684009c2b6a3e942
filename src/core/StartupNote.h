#pragma once

#include <optional>
#include <string>

namespace vmc {

// The note's lines joined with '\n', or nullopt when it gives no line at all.
// CR, LF and CR LF end a line; LF CR is two line ends; byte 26 ends the text; a line end at the very end
// adds no empty line; empty input gives one empty line. Works in place on `bytes`.
// With `complete` false (a read failed part-way) a last line without its line end is dropped.
std::optional<std::string> noteLines(std::string&& bytes, bool complete = true);

// What the log pane is given of the note: its lines and whether the note went on past the limit.
struct StartupNote {
    std::string lines;
    bool cut = false;
};

// Beyond this the rest of a note is not read. Lines cost the log pane far more than their bytes (about
// half a kilobyte each), so a note of bare line ends this long already takes some 4 GB; no note a person
// writes comes near it.
inline constexpr std::size_t kNoteLimit = 8u << 20;

// Reads `summary.txt` (or another path) from the current working directory, at most `limit` bytes of
// it, the last line read shown as far as it goes; nullopt when it cannot be opened or gives no line. Never
// throws for I/O trouble or for running out of memory: both end the note like a failed read.
std::optional<StartupNote> readStartupNote(const std::string& path = "summary.txt",
                                           std::size_t limit = kNoteLimit);

}  // namespace vmc
