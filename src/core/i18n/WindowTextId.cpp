#include "core/i18n/WindowTextId.h"

namespace vmc {

namespace {

// ASCII only: control and property names are identifiers, and a locale must not change them.
void appendLowered(std::string& out, std::string_view text) {
    for (const char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string windowTextId(std::string_view control, std::string_view property) {
    std::string id = "tmainform.";
    if (!control.empty()) {
        appendLowered(id, control);
        id += '.';
    }
    appendLowered(id, property);
    return id;
}

}  // namespace vmc
