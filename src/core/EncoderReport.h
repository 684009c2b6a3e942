#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vmc {

// What the program needs from the encoder's error report (ffmpeg's FFREPORT file at error level).
// Each line is kept whole, up to the reader's limit, so that a long path never pushes out the words that
// say what went wrong; shownWords() shortens it for the log.
struct EncoderReport {
    std::string cause;       // the first line that names a cause, in the encoder's words
    std::string unfinished;  // a line saying the output could not be finished; the file is then broken
    bool refusedToOverwrite = false;  // the encoder found a file at the output name and wrote nothing
};

// Reads a report of any length in bounded memory: it is fed the bytes as they come, in pieces of any
// size, and keeps at most one line's first few kilobytes besides what it found.
class EncoderReportReader {
public:
    // The longest part of a line that is looked at and kept; the rest of a longer line is passed over
    // and the part kept ends in "…". ffmpeg's own lines are shorter than a kilobyte.
    static constexpr std::size_t kLineLimit = 4096;

    void feed(std::string_view bytes);
    // Takes the last line, which may lack its line break.
    EncoderReport finish();

private:
    void takeLine();
    std::string line_;
    bool lineCut_ = false;
    std::size_t lineNumber_ = 0;
    bool skipNext_ = false;
    EncoderReport found_;
};

EncoderReport readEncoderReport(std::string_view report);

// The encoder's words as a log line shows them: at most a few hundred bytes besides an ellipsis, cut on
// whole UTF-8 characters. A long path in them is shortened in its middle; what went wrong, after the
// last ": ", stays whole.
std::string shownWords(std::string_view words);

// The encoder's environment setting that makes ffmpeg write its error lines to `reportPath`, with
// every character the setting's syntax gives a meaning to escaped.
std::string errorReportSetting(const std::string& reportPath);

}  // namespace vmc
