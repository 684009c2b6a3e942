#pragma once

#include <string>

namespace vmc {

// Gives the text to show for a window text or resource string. `id` is either a resource-string key
// ("main.rsjobcompleted") or a window-text identifier ("tmainform.addfilebutton.caption");
// `builtIn` is the text compiled into the program.
class Translator {
public:
    virtual ~Translator() = default;
    virtual std::string translate(const std::string& id, const std::string& builtIn) const = 0;
};

// No catalogue: every text stays as built in.
class BuiltInTexts final : public Translator {
public:
    std::string translate(const std::string&, const std::string& builtIn) const override { return builtIn; }
};

}  // namespace vmc
