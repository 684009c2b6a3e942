#include "core/i18n/MoReader.h"

#include <cstdint>

#include "core/i18n/PluralForms.h"
#include "core/i18n/TextEncoding.h"

namespace vmc {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::size_t kHeaderSize = 28;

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

std::string_view firstForm(std::string_view s) { return s.substr(0, s.find('\0')); }

// The NUL-separated strings after the first.
std::vector<std::string> laterForms(std::string_view s) {
    std::vector<std::string> forms;
    std::size_t at = s.find('\0');
    while (at != std::string_view::npos && forms.size() < PluralRule::kMaxForms) {
        const std::size_t next = s.find('\0', at + 1);
        forms.emplace_back(
            s.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
        at = next;
    }
    return forms;
}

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
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view original;
        std::string_view translation;
        if (!file.string(originals, i, original) || !file.string(translations, i, translation)) continue;
        CatalogueEntry entry;
        const std::vector<std::string> pluralOriginals = laterForms(original);
        original = firstForm(original);
        const std::size_t separator = original.find('\x04');
        if (separator != std::string_view::npos) {
            entry.context = original.substr(0, separator);
            original.remove_prefix(separator + 1);
        }
        entry.id = original;
        entry.translation = firstForm(translation);
        // msgfmt writes "singular\0plural" and one translation per form; anything else has no forms.
        if (pluralOriginals.size() == 1) {
            entry.plural = pluralOriginals.front();
            entry.otherForms = laterForms(translation);
        }
        entries.push_back(std::move(entry));
    }
    // Checked after the conversion too: it drops what is not UTF-8, and a catalogue with nothing left
    // must not end the search for a better one.
    if (!entriesToUtf8(entries) || entries.empty()) return std::nullopt;
    return entries;
}

}  // namespace vmc
