#pragma once

#include "core/Batch.h"
#include "core/ResourceStrings.h"

namespace vmc {

// What the user can do about a failure, from the encoder's own words for its cause; null when the words
// name no cause listed here, and the encoder's words then stand alone.
const ResourceString* adviceFor(const FileOutcome& outcome);

}  // namespace vmc
