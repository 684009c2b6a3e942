/*
 * Builds the translator used for the program's texts and answers its lookups. setUpTranslator
 * turns the arguments and system values into a language code, the code into candidate paths, and
 * passes those to loadCatalogue. A catalogue that loads moves into a CatalogueTranslator, which
 * falls back text by text; otherwise BuiltInTexts takes over.
 */
#include "core/i18n/CatalogueTranslator.h"

#include "core/i18n/CataloguePlaces.h"
#include "platform/System.h"

namespace vmc {

std::string CatalogueTranslator::translate(const std::string& id, const std::string& builtIn) const {
    return catalogue_.find(id, builtIn).value_or(builtIn);
}

std::string CatalogueTranslator::translatePlural(const std::string& id, const std::string& singular,
                                                 const std::string& plural, std::uint64_t n) const {
    if (auto found = catalogue_.findPlural(id, singular, n)) return std::move(*found);
    // No usable form: the built-in pair follows the English rule, so 0 takes the plural as well.
    return n == 1 ? singular : plural;
}

TranslatorSources systemTranslatorSources() {
    return TranslatorSources{platform::environmentVariable("LANG"), platform::systemLanguage(),
                             platform::executablePath()};
}

std::unique_ptr<Translator> setUpTranslator(const std::vector<std::string>& args,
                                            const std::string& installLocaleDir,
                                            const TranslatorSources& sources) {
    const std::string code = languageCode(args, sources.langEnv, sources.systemLanguage);
    if (auto catalogue = loadCatalogue(catalogueCandidates(sources.executablePath, code, installLocaleDir)))
        return std::make_unique<CatalogueTranslator>(std::move(*catalogue));
    return std::make_unique<BuiltInTexts>();
}

}  // namespace vmc
