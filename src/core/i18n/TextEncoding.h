#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/CatalogueEntry.h"

namespace vmc {

bool isValidUtf8(std::string_view text);

std::string latin1ToUtf8(std::string_view text);

// Brings a catalogue's entries to UTF-8 after the charset named in its header entry (UTF-8 when the
// header or the charset is missing; ISO-8859-1 is converted). Entries with a translation or form that is
// still not valid UTF-8 are dropped, so that their texts stay as built in. False for any other charset.
bool entriesToUtf8(std::vector<CatalogueEntry>& entries);

}  // namespace vmc
