#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/i18n/CatalogueEntry.h"

namespace vmc {

// The entries of a GNU MO catalogue in either byte order, in UTF-8. A context is split off at byte 4
// and a plural entry keeps its forms. A string outside the file skips its entry; tables
// outside the file, a wrong magic number, an unknown major revision or no strings at all give nullopt.
// Memory and time stay bounded whatever the tables say: an entry with a text over kTranslationLimit is
// skipped unread, reading ends where kCatalogueBudget is full, and after 64 MiB of strings looked at.
std::optional<std::vector<CatalogueEntry>> readMo(std::string_view bytes);

}  // namespace vmc
