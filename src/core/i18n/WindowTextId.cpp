/*
 * Builds the identifier in one place; control "AddFileButton" with property "Caption" gives
 * "tmainform.addfilebutton.caption".
 */
#include "core/i18n/WindowTextId.h"

#include "core/TextFormat.h"

namespace vmc {

std::string windowTextId(std::string_view control, std::string_view property) {
    std::string id = "tmainform.";
    if (!control.empty()) {
        id += asciiLower(control);
        id += '.';
    }
    id += asciiLower(property);
    return id;
}

}  // namespace vmc
