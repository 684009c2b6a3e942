#include "core/i18n/MoReader.h"

#include <cstdint>

#include "core/i18n/PluralForms.h"
#include "core/i18n/TextEncoding.h"

namespace vmc {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::size_t kHeaderSize = 28;
// Four times the largest catalogue file: only strings that point at the same bytes, read again and
// again, add up to more, and reading on could take hours.
constexpr std::uint64_t kLookLimit = 64u << 20;

class MoFile {
public:
    explicit MoFile(std::string_view bytes) : bytes_(bytes) {}

    // Callers check `at + 4 <= size()` first.
    std::uint32_t word(std::uint64_t at) const {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
        if (bigEndian_)
            return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }

    bool readMagic() {
        if (bytes_.size() < kHeaderSize) return false;
        if (word(0) == kMagic) return true;
        bigEndian_ = true;
        return word(0) == kMagic;
    }

    std::uint64_t size() const { return bytes_.size(); }

    // Entry `index` of the length/offset table at `table`; false when the string lies outside the file.
    bool string(std::uint64_t table, std::uint32_t index, std::string_view& out) const {
        const std::uint64_t length = word(table + std::uint64_t{index} * 8);
        const std::uint64_t offset = word(table + std::uint64_t{index} * 8 + 4);
        if (offset > size() || length > size() - offset) return false;
        out = bytes_.substr(offset, length);
        return true;
    }

private:
    std::string_view bytes_;
    bool bigEndian_ = false;
};

// The NUL-separated pieces of `s`, at most `most` of them: what follows is left unread. nullopt when a
// piece is longer than kTranslationLimit, found without looking further into it. `looked` grows by the
// bytes looked at.
std::optional<std::vector<std::string_view>> pieces(std::string_view s, std::size_t most,
                                                    std::uint64_t& looked) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::string_view window = s.substr(0, kTranslationLimit + 1);
        const std::size_t end = window.find('\0');
        looked += end == std::string_view::npos ? window.size() : end + 1;
        if (end == std::string_view::npos && window.size() > kTranslationLimit) return std::nullopt;
        out.push_back(s.substr(0, end));
        if (end == std::string_view::npos || out.size() == most) return out;
        s.remove_prefix(end + 1);
    }
}

std::size_t textCost(std::string_view text) { return kTextCost + text.size(); }

}  // namespace

std::optional<std::vector<CatalogueEntry>> readMo(std::string_view bytes) {
    MoFile file(bytes);
    if (!file.readMagic()) return std::nullopt;
    if ((file.word(4) >> 16) > 1) return std::nullopt;  // a major revision this reader does not know
    const std::uint32_t count = file.word(8);
    const std::uint64_t originals = file.word(12);
    const std::uint64_t translations = file.word(16);
    const std::uint64_t tableSize = std::uint64_t{count} * 8;
    if (count == 0 || originals > file.size() || tableSize > file.size() - originals ||
        translations > file.size() || tableSize > file.size() - translations)
        return std::nullopt;

    std::vector<CatalogueEntry> entries;
    CatalogueBudget budget;
    std::uint64_t looked = 0;
    for (std::uint32_t i = 0; i < count && looked <= kLookLimit && !budget.full(); ++i) {
        std::string_view original;
        std::string_view translation;
        if (!file.string(originals, i, original) || !file.string(translations, i, translation)) continue;
        // msgfmt writes "singular\0plural" and one translation per form; anything else has no forms.
        const auto originalPieces = pieces(original, 3, looked);
        if (!originalPieces) continue;
        const bool hasForms = originalPieces->size() == 2;
        const auto translationPieces = pieces(translation, hasForms ? 1 + PluralRule::kMaxForms : 1, looked);
        if (!translationPieces) continue;

        std::string_view id = originalPieces->front();
        std::string_view context;
        const std::size_t separator = id.find('\x04');
        if (separator != std::string_view::npos) {
            context = id.substr(0, separator);
            id.remove_prefix(separator + 1);
        }
        const std::string_view plural = hasForms ? (*originalPieces)[1] : std::string_view();
        // The cost is known before anything is copied: the same sum keptBytes makes of the entry.
        std::size_t cost = textCost(context) + textCost(id) + textCost(plural);
        for (const std::string_view form : *translationPieces) cost += textCost(form);
        if (!budget.take(cost)) break;

        CatalogueEntry entry;
        entry.context = context;
        entry.id = id;
        entry.plural = plural;
        entry.translation = translationPieces->front();
        if (hasForms) entry.otherForms.assign(translationPieces->begin() + 1, translationPieces->end());
        entries.push_back(std::move(entry));
    }
    // Checked after the conversion too: it drops what is not UTF-8, and a catalogue with nothing left
    // must not end the search for a better one.
    if (!entriesToUtf8(entries) || entries.empty()) return std::nullopt;
    return entries;
}

}  // namespace vmc
