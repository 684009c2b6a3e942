#pragma once

#include <cstddef>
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

// Longer than any caption, message or key: an entry holding a longer text is dropped and its text stays
// as built in, so that no catalogue can hand the window system a title of megabytes. The readers look
// no further into such a text than this, and never copy it.
inline constexpr std::size_t kTranslationLimit = 4096;

// All that one catalogue may keep, counted by keptBytes: some fifty times what this program's own
// catalogues take. The entries up to the first that does not fit are kept; from there on they are
// dropped and their texts stay as built in, so that no file within the size limit can take more,
// however many of its strings point at the same bytes.
inline constexpr std::size_t kCatalogueBudget = 1u << 20;

// What each text costs besides its bytes, about what a string takes: many empty entries cost what they
// take too.
inline constexpr std::size_t kTextCost = 32;

// The bytes of every text of `entry`, forms and references included, and kTextCost for each.
inline std::size_t keptBytes(const CatalogueEntry& entry) {
    std::size_t bytes = 4 * kTextCost + entry.context.size() + entry.id.size() + entry.plural.size() +
                        entry.translation.size();
    for (const std::vector<std::string>* texts : {&entry.otherForms, &entry.references}) {
        for (const std::string& text : *texts) bytes += kTextCost + text.size();
    }
    return bytes;
}

// The bytes kept so far against kCatalogueBudget.
class CatalogueBudget {
public:
    // Counts `bytes` when they still fit. Once they do not, the budget is full: nothing more is taken.
    bool take(std::size_t bytes) {
        if (full_ || bytes > kCatalogueBudget - kept_) {
            full_ = true;
            return false;
        }
        kept_ += bytes;
        return true;
    }
    bool full() const { return full_; }
    std::size_t kept() const { return kept_; }

private:
    std::size_t kept_ = 0;
    bool full_ = false;
};

}  // namespace vmc
