#include "app/StartUp.h"

namespace vmc {

std::unique_ptr<Translator> setUpTranslation(const std::vector<std::string>&) {
    return std::make_unique<BuiltInTexts>();
}

}  // namespace vmc
