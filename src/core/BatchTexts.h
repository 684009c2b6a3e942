#pragma once

#include <functional>
#include <string>
#include <utility>

#include "core/Batch.h"
#include "core/Translator.h"

namespace vmc {

// The log line for a file that failed, in the chosen language; empty for a converted file.
std::string failureLine(const FileOutcome& outcome, const Translator& texts);

// The log line for a file that converted with warnings; empty otherwise.
std::string warningLine(const FileOutcome& outcome, const Translator& texts);

// Whichever of the two lines above the outcome has; empty for a plain conversion.
std::string outcomeLine(const FileOutcome& outcome, const Translator& texts);

// The final box's message: "Job Completed." when nothing failed, otherwise how many of how many failed;
// then, on a line of its own, how many converted with warnings, if any did.
std::string completionText(const BatchResult& result, const Translator& texts);

// The error report's message when the batch ended at an encoder that could not be started: the command
// line and the system's error number. Empty for a batch that ended otherwise.
std::string startFailureText(const BatchResult& result, const Translator& texts);

// The log line for a batch that shows none of the encoder's own words, since no folder could be made
// for its reports: `unsafePlace` is the temporary folder another user could tamper with, or empty.
std::string noReportsLine(const std::string& unsafePlace, const Translator& texts);

// The batch's reports as log lines in the chosen language, handed to `sink` one by one: each command
// line, and the line of each file that failed or converted with warnings. A plain conversion adds none.
class BatchLogLines final : public BatchLog {
public:
    using Sink = std::function<void(const std::string& line)>;
    // `texts` must outlive this.
    BatchLogLines(const Translator& texts, Sink sink) : texts_(texts), sink_(std::move(sink)) {}
    void fileStarting(const std::string& source) override { current_ = source; }
    void commandLine(const std::string& line) override { sink_(line); }
    void fileDone(const FileOutcome& outcome) override;
    // The line that says the file at hand is being stopped; empty before the first file.
    std::string stoppingLine() const;
    // The line of a batch of `listed` files stopped at the file at hand, for an end of the program that
    // leaves the batch no time to say it itself; empty before the first file.
    std::string stoppedLine(std::size_t listed) const;

private:
    const Translator& texts_;
    Sink sink_;
    std::string current_;
    std::size_t done_ = 0;
};

}  // namespace vmc
