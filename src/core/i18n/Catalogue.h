#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/i18n/CatalogueEntry.h"
#include "core/i18n/PluralForms.h"

namespace vmc {

// Larger than any catalogue of a program this size could be (ours are a few kilobytes; those of large
// desktop suites stay under 2 MB): such a file is passed over like one that does not load.
inline constexpr std::size_t kCatalogueLimit = 16u << 20;

// The translations of one catalogue, ready for look-up. Fuzzy entries, empty translations, entries with
// a text over kTranslationLimit, those past kCatalogueBudget and the header are left out; when two
// entries claim the same key, the first one in the file wins. The header's Plural-Forms line chooses
// among the forms of a text with a count.
class Catalogue {
public:
    explicit Catalogue(const std::vector<CatalogueEntry>& entries);

    // The translation for `id` (a window-text identifier or resource-string key, matched without regard
    // to ASCII case against an entry's msgctxt or one of its "#:" references), failing that for the
    // original text `msgid`: first among entries without a context, then among all. For an entry with
    // plural forms, its first form.
    std::optional<std::string> find(const std::string& id, const std::string& msgid) const;

    // The same look-up for a text with the count `n`: the form the catalogue's rule picks for `n`, or
    // the one translation of an entry without forms. nullopt when that form is missing or empty, so
    // that the English text is shown rather than a wrong number.
    std::optional<std::string> findPlural(const std::string& id, const std::string& msgid,
                                          std::uint64_t n) const;

    const PluralRule& pluralRule() const { return rule_; }

    // What the kept entries cost, as keptBytes counts it; never more than kCatalogueBudget.
    std::size_t keptBytes() const { return budget_.kept(); }

private:
    struct Message {
        std::string translation;
        std::vector<std::string> otherForms;
        bool hasForms = false;
    };
    const Message* lookUp(const std::string& id, const std::string& msgid) const;

    std::vector<Message> messages_;
    std::unordered_map<std::string, std::size_t> byId_;
    std::unordered_map<std::string, std::size_t> byText_;
    std::unordered_map<std::string, std::size_t> byTextInAnyContext_;
    PluralRule rule_;
    CatalogueBudget budget_;
};

// Reads a ".po" or ".mo" file (by its extension, ASCII case ignored); nullopt when it is not a regular
// file, cannot be read in full or does not load. Never throws for a malformed file.
std::optional<Catalogue> loadCatalogueFile(const std::string& path);

// The first of `candidates` that loads.
std::optional<Catalogue> loadCatalogue(const std::vector<std::string>& candidates);

}  // namespace vmc
