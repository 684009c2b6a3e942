#pragma once

#include <string>

#include "platform/LocalTime.h"

namespace vmc::platform {

// The process's current working directory as the operating system reports it (UTF-8).
std::string currentDirectory();

LocalTime localTimeNow();

// The variable's value (UTF-8), or empty when it is not set.
std::string environmentVariable(const std::string& name);

// The user's language as a locale code such as "de_DE" or "de_DE.UTF-8"; empty when none is set
// or the setting means "no language" ("C", "POSIX").
std::string systemLanguage();

// The full path of the running executable (UTF-8), or empty when the system does not tell.
std::string executablePath();

}  // namespace vmc::platform
