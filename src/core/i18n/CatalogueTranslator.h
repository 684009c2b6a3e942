#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Translator.h"
#include "core/i18n/Catalogue.h"

namespace vmc {

// Texts from a catalogue; a text without a usable entry stays as built in.
class CatalogueTranslator final : public Translator {
public:
    explicit CatalogueTranslator(Catalogue catalogue) : catalogue_(std::move(catalogue)) {}
    std::string translate(const std::string& id, const std::string& builtIn) const override;
    std::string translatePlural(const std::string& id, const std::string& singular, const std::string& plural,
                                std::uint64_t n) const override;

private:
    Catalogue catalogue_;
};

// What the set-up reads from the system; tests pass their own.
struct TranslatorSources {
    std::string langEnv;         // the LANG variable
    std::string systemLanguage;  // the user's language setting
    std::string executablePath;
};

TranslatorSources systemTranslatorSources();

// Picks the language, looks for the catalogue and loads it; BuiltInTexts when none loads. Never throws
// for a missing or malformed catalogue. `args` are the arguments after the program's own path.
std::unique_ptr<Translator> setUpTranslator(const std::vector<std::string>& args,
                                            const std::string& installLocaleDir,
                                            const TranslatorSources& sources = systemTranslatorSources());

}  // namespace vmc
