#pragma once

namespace vmc {

// Texts that the code itself puts on screen, each with the key under which a catalogue can replace it.
struct ResourceString {
    const char* key;
    const char* text;
};

namespace rs {
inline constexpr ResourceString sameAsSource{"main.rssameassource", "Same as Source"};
inline constexpr ResourceString jobCompleted{"main.rsjobcompleted", "Job Completed."};
// Filled with the message, two line breaks and one line break.
inline constexpr ResourceString errorReport{
    "main.rserrorreport", "%s%sPress OK to ignore and risk data corruption.%sPress Cancel to kill the program."};
inline constexpr ResourceString openExistingFile{"main.rsopenexistingfile", "Open existing file"};
inline constexpr ResourceString selectDirectory{"main.rsselectdirectory", "Select Directory"};
}  // namespace rs

}  // namespace vmc
