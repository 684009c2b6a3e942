// PO loading as the translator does it: the reader, the charset of the header, the catalogue, and a
// translated pattern filled in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/TextFormat.h"
#include "core/i18n/Catalogue.h"
#include "core/i18n/PoReader.h"
#include "core/i18n/TextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!vmc::isValidUtf8(vmc::latin1ToUtf8(bytes))) __builtin_trap();

    const auto entries = vmc::readPo(bytes);
    if (!entries) return 0;
    if (entries->empty()) __builtin_trap();
    std::size_t read = 0;
    for (const vmc::CatalogueEntry& e : *entries) {
        if (!vmc::isValidUtf8(e.translation)) __builtin_trap();
        // A NUL would cut a text short wherever it is handed on as a C string.
        if (e.translation.find('\0') != std::string::npos || e.id.find('\0') != std::string::npos)
            __builtin_trap();
        read += vmc::keptBytes(e);
    }
    // Latin-1 converted to UTF-8 takes at most twice its bytes.
    if (read > 2 * vmc::kCatalogueBudget) __builtin_trap();
    const vmc::Catalogue catalogue(*entries);
    if (catalogue.keptBytes() > vmc::kCatalogueBudget) __builtin_trap();
    for (const vmc::CatalogueEntry& e : *entries) {
        for (const std::string& reference : e.references) (void)catalogue.find(reference, std::string());
        for (const std::uint64_t n : {0u, 1u, 2u, 5u, 22u}) {
            const auto form = catalogue.findPlural(e.context, e.id, n);
            if (form && (form->empty() || !vmc::isValidUtf8(*form))) __builtin_trap();
        }
        const auto found = catalogue.find(e.context, e.id);
        if (!found) continue;
        if (found->empty() || !vmc::isValidUtf8(*found)) __builtin_trap();
        // A translated pattern is outside input: filling it must never read past its arguments.
        const std::string filled = vmc::formatText(*found, {"a", "b"});
        if (filled.size() > found->size()) __builtin_trap();  // "%s" becomes one byte here
    }
    return 0;
}
