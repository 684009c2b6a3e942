#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmc {

// Plain state of a pick-only drop-down list; the widget mirrors it.
struct DropDown {
    std::vector<std::string> items;
    std::int32_t selected = -1;  // -1: nothing selected
    bool enabled = true;

    std::string selectedText() const {
        return selected >= 0 && selected < static_cast<std::int32_t>(items.size()) ? items[selected] : std::string();
    }
};

}  // namespace vmc
