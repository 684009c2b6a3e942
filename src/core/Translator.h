#pragma once

#include <cstdint>
#include <string>

namespace vmc {

// Gives the text to show for a window text or resource string. `id` is either a resource-string key
// ("main.rsjobcompleted") or a window-text identifier ("tmainform.addfilebutton.caption");
// `builtIn` is the text compiled into the program.
class Translator {
public:
    virtual ~Translator() = default;
    virtual std::string translate(const std::string& id, const std::string& builtIn) const = 0;
    // A text with the count `n`: `singular` and `plural` are the built-in English forms. One that knows
    // no plural forms picks the English form for `n` and translates it as a plain text.
    virtual std::string translatePlural(const std::string& id, const std::string& singular,
                                        const std::string& plural, std::uint64_t n) const {
        return translate(id, n == 1 ? singular : plural);
    }
};

// No catalogue: every text stays as built in.
class BuiltInTexts final : public Translator {
public:
    std::string translate(const std::string&, const std::string& builtIn) const override { return builtIn; }
};

}  // namespace vmc
