#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmc {

// A pick-only drop-down list as the window shows it.
struct DropDown {
    std::vector<std::string> items;
    std::int32_t selected = -1;  // -1: nothing selected
    bool enabled = true;

    bool holds(std::int32_t position) const {
        return position >= 0 && position < static_cast<std::int32_t>(items.size());
    }
    std::string selectedText() const {
        return holds(selected) ? items[static_cast<std::size_t>(selected)] : std::string();
    }
};

}  // namespace vmc
