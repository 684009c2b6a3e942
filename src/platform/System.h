#pragma once

#include <string>

#include "run/LocalTime.h"

namespace vmc::platform {

// The process's current working directory as the operating system reports it (UTF-8).
std::string currentDirectory();

LocalTime localTimeNow();

}  // namespace vmc::platform
