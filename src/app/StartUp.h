#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Translator.h"

namespace vmc {

// Chooses the language and loads its catalogue; built-in texts when there is none.
std::unique_ptr<Translator> setUpTranslation(const std::vector<std::string>& arguments);

// The language code the texts are chosen for: option, LANG, then the system's language.
std::string chosenLanguage(const std::vector<std::string>& arguments);

}  // namespace vmc
