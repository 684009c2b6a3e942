#pragma once

#include <string>

namespace vmc::platform {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace vmc::platform
