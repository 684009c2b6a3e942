#pragma once

#include <string>
#include <vector>

namespace vmc {

// Fills "%s" and "%d" in order with `args` ("%%" gives "%"). A pattern from a catalogue is outside
// input, so this never reads past `args`: a placeholder without an argument becomes empty.
std::string formatText(const std::string& pattern, const std::vector<std::string>& args);

}  // namespace vmc
