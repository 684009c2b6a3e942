#pragma once

#include <string>
#include <vector>

#include "core/Batch.h"
#include "core/Translator.h"

namespace vmc {

// The log line for a file that failed, in the chosen language; empty for a converted file.
std::string failureLine(const FileOutcome& outcome, const Translator& texts);

// The final box's message: "Job Completed." when nothing failed, otherwise how many of how many failed.
std::string completionText(const std::vector<FileOutcome>& outcomes, const Translator& texts);

}  // namespace vmc
