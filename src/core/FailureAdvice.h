#pragma once

#include <string>
#include <vector>

#include "core/Batch.h"
#include "core/ResourceStrings.h"
#include "core/Translator.h"

namespace vmc {

// What the user can do about a failed file, or about one converted with warnings: chosen from the
// encoder's own words for the cause, or for an encoder that could not be started, from the system's error
// number. Null when nothing here fits; the encoder's words then stand alone.
const ResourceString* adviceFor(const FileOutcome& outcome);

// That advice in the chosen language, its blanks filled; empty when there is none.
std::string adviceText(const FileOutcome& outcome, const Translator& texts);

// For an encoder that could not be started, the system's reason in words ("The system said: …."); empty
// for an error number that has no words here.
std::string startCauseText(const FileOutcome& outcome, const Translator& texts);

// "A", "A or B", "A, B or C": choices as the chosen language joins them.
std::string eitherOf(const std::vector<std::string>& items, const Translator& texts);

}  // namespace vmc
