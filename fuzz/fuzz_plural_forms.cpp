// A catalogue's Plural-Forms line: whatever it holds, the rule picks one of its forms or the English one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/i18n/PluralForms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::uint64_t kCounts[] = {0, 1, 2, 3, 5, 11, 21, 101, 1000000, UINT64_MAX};
    if (const auto rule = vmc::PluralRule::parse(text)) {
        if (rule->forms() == 0 || rule->forms() > vmc::PluralRule::kMaxForms) __builtin_trap();
        for (const std::uint64_t n : kCounts) {
            const std::uint64_t index = rule->index(n);
            // An index past the forms is accepted only as the English choice, 0 for one and 1
            // otherwise: with a single form, n = 5 may give 1, but 2 traps.
            if (index >= rule->forms() && index != (n != 1 ? 1u : 0u)) __builtin_trap();
        }
    }
    // Unlike parse, this hands back a rule for any header, so the same bound is checked even for
    // text that parse refused.
    const vmc::PluralRule fromHeader =
        vmc::PluralRule::fromHeader("Plural-Forms: " + std::string(text) + "\n");
    for (const std::uint64_t n : kCounts) {
        const std::uint64_t index = fromHeader.index(n);
        if (index >= fromHeader.forms() && index != (n != 1 ? 1u : 0u)) __builtin_trap();
    }
    return 0;
}
