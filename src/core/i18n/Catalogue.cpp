/*
 * Turns the entries read from a PO or MO file into look-up tables and answers queries from them.
 * Each kept message is stored once, and three maps lead to it by its index, which stays valid when
 * the vector grows or the catalogue is moved. find and findPlural share lookUp, so both settle on
 * the same message. The loaders try paths in order and pass over what does not load.
 */
#include "core/i18n/Catalogue.h"

#include <algorithm>

#include "core/TextFormat.h"
#include "core/i18n/MoReader.h"
#include "core/i18n/PoReader.h"
#include "platform/File.h"

namespace vmc {
namespace {

// Only `s` is folded, so `suffix` must be given in lower case.
bool endsWith(const std::string& s, const char* suffix) {
    const std::string lower = asciiLower(s);
    const std::string tail(suffix);
    return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
}

bool holdsOverlongText(const CatalogueEntry& e) {
    const auto tooLong = [](const std::string& text) { return text.size() > kTranslationLimit; };
    return tooLong(e.context) || tooLong(e.id) || tooLong(e.plural) || tooLong(e.translation) ||
           std::any_of(e.otherForms.begin(), e.otherForms.end(), tooLong) ||
           std::any_of(e.references.begin(), e.references.end(), tooLong);
}

}  // namespace

Catalogue::Catalogue(const std::vector<CatalogueEntry>& entries) {
    // The header is looked for in a pass of its own, so its rule is found wherever it stands, even
    // when it is marked fuzzy. Without a header, rule_ keeps its default.
    for (const CatalogueEntry& e : entries) {
        if (e.id.empty() && e.context.empty()) {
            rule_ = PluralRule::fromHeader(e.translation);
            break;
        }
    }
    for (const CatalogueEntry& e : entries) {
        // The budget is asked last, so entries dropped for another reason use up none of it. The
        // vmc:: is needed because the member keptBytes() hides the free function.
        if (e.fuzzy || e.translation.empty() || e.id.empty() || holdsOverlongText(e) ||
            !budget_.take(vmc::keptBytes(e)))
            continue;
        const std::size_t index = messages_.size();
        messages_.push_back({e.translation, e.otherForms, !e.plural.empty()});
        // emplace leaves an existing key alone, which is what lets the first entry in the file
        // win. Keys are folded here just as lookUp folds the id it is given.
        if (!e.context.empty()) byId_.emplace(asciiLower(e.context), index);
        for (const std::string& reference : e.references) byId_.emplace(asciiLower(reference), index);
        (e.context.empty() ? byText_ : byTextInAnyContext_).emplace(e.id, index);
    }
}

// The pointer leads into messages_, so the callers copy the text out instead of handing the
// pointer on.
const Catalogue::Message* Catalogue::lookUp(const std::string& id, const std::string& msgid) const {
    if (!id.empty()) {
        if (const auto it = byId_.find(asciiLower(id)); it != byId_.end()) return &messages_[it->second];
    }
    if (!msgid.empty()) {
        if (const auto it = byText_.find(msgid); it != byText_.end()) return &messages_[it->second];
        if (const auto it = byTextInAnyContext_.find(msgid); it != byTextInAnyContext_.end())
            return &messages_[it->second];
    }
    return nullptr;
}

std::optional<std::string> Catalogue::find(const std::string& id, const std::string& msgid) const {
    if (const Message* m = lookUp(id, msgid)) return m->translation;
    return std::nullopt;
}

std::optional<std::string> Catalogue::findPlural(const std::string& id, const std::string& msgid,
                                                 std::uint64_t n) const {
    const Message* m = lookUp(id, msgid);
    if (m == nullptr) return std::nullopt;
    if (!m->hasForms) return m->translation;
    const std::uint64_t form = rule_.index(n);
    if (form == 0) return m->translation;
    // otherForms starts at form 1: with two elements, form 2 reads element 1, and form 3 is
    // missing.
    if (form > m->otherForms.size() || m->otherForms[form - 1].empty()) return std::nullopt;
    return m->otherForms[form - 1];
}

std::optional<Catalogue> loadCatalogueFile(const std::string& path) {
    const bool po = endsWith(path, ".po");
    if (!po && !endsWith(path, ".mo")) return std::nullopt;
    std::string bytes;
    // A file over the limit is refused as well as a failed read, so the readers never get part of
    // a catalogue.
    if (platform::readRegularFile(path, bytes, kCatalogueLimit) != platform::ReadStatus::Complete)
        return std::nullopt;
    const auto entries = po ? readPo(bytes) : readMo(bytes);
    if (!entries) return std::nullopt;
    return Catalogue(*entries);
}

std::optional<Catalogue> loadCatalogue(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        if (auto catalogue = loadCatalogueFile(path)) return catalogue;
    }
    return std::nullopt;
}

}  // namespace vmc
