#pragma once

#include <string>
#include <vector>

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
std::string completionText(const std::vector<FileOutcome>& outcomes, const Translator& texts);

}  // namespace vmc
