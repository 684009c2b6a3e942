#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/i18n/CatalogueEntry.h"

namespace vmc {

// The entries of a gettext PO catalogue, in file order and in UTF-8, fuzzy ones included.
// An entry that is not well formed or holds a text over kTranslationLimit is skipped and the rest kept;
// obsolete ("#~") entries are left out. Reading ends where kCatalogueBudget is full.
// nullopt when nothing in `bytes` reads as an entry, or the header names a charset that is not handled.
std::optional<std::vector<CatalogueEntry>> readPo(std::string_view bytes);

}  // namespace vmc
