#pragma once

#include <string>
#include <string_view>

namespace vmc {

// The catalogue identifier under which the main window looks up one of its texts:
// "tmainform.<control>.<property>", lower-cased, or "tmainform.<property>" for the window's own (an
// empty control). The catalogues' entries are keyed by it, so the window and their checks share it.
std::string windowTextId(std::string_view control, std::string_view property);

}  // namespace vmc
