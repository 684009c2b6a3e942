#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vmc {

// Fills "%s" and "%d" in order with `args` ("%%" gives "%"). A pattern from a catalogue is outside
// input, so this never reads past `args`: a placeholder without an argument becomes empty.
std::string formatText(const std::string& pattern, const std::vector<std::string>& args);

// A-Z folded to a-z, and nothing else: names, extensions and header fields must not follow the locale,
// and the other bytes of a UTF-8 text must never match by accident.
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLower(std::string_view text);

// `text` (UTF-8) with every control character but the tab, and every Unicode line or paragraph
// separator, replaced by its visible symbol (U+2400 block, U+2424 for the separators), and every
// bidirectional control by its abbreviation in angle brackets ("⟨RLO⟩"). A file name may hold a line
// break or a right-to-left override; the log must still show one entry per line, in its own order.
std::string oneLine(const std::string& text);

// oneLine(text) for a terminal, which would also obey the C1 controls (U+0080..U+009F, such as the
// one-byte escape U+009B): each of those becomes U+FFFD.
std::string terminalLine(const std::string& text);

// The executable's file name without its folder and its last extension: the boxes' caption, and the
// name its catalogues are looked for under.
std::string applicationTitle(const std::string& executablePath);

}  // namespace vmc
