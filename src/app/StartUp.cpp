/*
 * Connects the start of the program to the language choice. Both public functions read the
 * system's sources afresh and combine them with the arguments, so neither needs the other to be
 * called first.
 */
#include "app/StartUp.h"

#include "core/i18n/CataloguePlaces.h"
#include "core/i18n/CatalogueTranslator.h"

namespace vmc {

namespace {

// Where an installed program's catalogues are: <prefix>/share/locale beside <prefix>/bin.
std::string installedLocaleFolder(const std::string& executablePath) {
    const std::size_t slash = executablePath.find_last_of("/\\");
    if (slash == std::string::npos) return std::string();
    // For "/opt/vmc/bin/x" this gives "/opt/vmc/bin/../share/locale".
    return executablePath.substr(0, slash) + "/../share/locale";
}

}  // namespace

std::unique_ptr<Translator> setUpTranslation(const std::vector<std::string>& arguments) {
    const TranslatorSources sources = systemTranslatorSources();
    return setUpTranslator(arguments, installedLocaleFolder(sources.executablePath), sources);
}

std::string chosenLanguage(const std::vector<std::string>& arguments) {
    const TranslatorSources sources = systemTranslatorSources();
    return languageCode(arguments, sources.langEnv, sources.systemLanguage);
}

}  // namespace vmc
