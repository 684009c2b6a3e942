// The MO reader with whatever a file can hold, and the catalogue built from what it reads.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/i18n/Catalogue.h"
#include "core/i18n/MoReader.h"
#include "core/i18n/TextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = vmc::readMo(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!entries) return 0;
    if (entries->empty()) __builtin_trap();
    std::size_t read = 0;
    for (const vmc::CatalogueEntry& e : *entries) {
        // Every text the window may show must be UTF-8, and no string reaches past the file.
        if (!vmc::isValidUtf8(e.translation)) __builtin_trap();
        if (e.id.size() > size || e.translation.size() > size) __builtin_trap();
        // Cut before it was copied, however many entries point at the same bytes; Latin-1 doubles at most.
        if (e.id.size() > 2 * vmc::kTranslationLimit || e.translation.size() > 2 * vmc::kTranslationLimit)
            __builtin_trap();
        read += vmc::keptBytes(e);
    }
    if (read > 2 * vmc::kCatalogueBudget) __builtin_trap();
    const vmc::Catalogue catalogue(*entries);
    if (catalogue.keptBytes() > vmc::kCatalogueBudget) __builtin_trap();
    for (const vmc::CatalogueEntry& e : *entries) {
        for (const std::uint64_t n : {0u, 1u, 2u, 5u, 22u}) {
            const auto form = catalogue.findPlural(e.context, e.id, n);
            if (form && (form->empty() || !vmc::isValidUtf8(*form))) __builtin_trap();
        }
        const auto found = catalogue.find(e.context, e.id);
        if (found && (found->empty() || !vmc::isValidUtf8(*found))) __builtin_trap();
    }
    return 0;
}
