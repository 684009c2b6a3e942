#pragma once

#include <optional>
#include <string>

namespace vmc {

// The note's lines joined with '\n', or nullopt when it gives no line at all.
// CR, LF and CR LF end a line; LF CR is two line ends; byte 26 ends the text; a line end at the very end
// adds no empty line; empty input gives one empty line. Works in place on `bytes`.
// With `complete` false (a read failed part-way) a last line without its line end is dropped.
std::optional<std::string> noteLines(std::string&& bytes, bool complete = true);

// Reads `summary.txt` (or another path) from the current working directory; nullopt when it cannot be
// opened. Never throws for I/O trouble.
std::optional<std::string> readStartupNote(const std::string& path = "summary.txt");

}  // namespace vmc
