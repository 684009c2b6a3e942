#pragma once

#include <string>
#include <vector>

namespace vmc {

// One message of a PO or MO catalogue as read, before any look-up rule is applied.
struct CatalogueEntry {
    std::string context;                  // msgctxt; empty when there is none
    std::string id;                       // msgid; empty for the header entry
    std::string plural;                   // msgid_plural; empty for a text without a count
    std::string translation;              // msgstr, or the first plural form
    std::vector<std::string> otherForms;  // msgstr[1], msgstr[2], ... in order
    std::vector<std::string> references;  // the words of the "#:" lines, as written
    bool fuzzy = false;
};

}  // namespace vmc
