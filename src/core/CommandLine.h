#pragma once

#include <string>
#include <vector>

#include "core/Translator.h"

namespace vmc {

// What the command line asks of the program: the window, or a text on standard output instead of it.
enum class CommandLineRequest { Window, Help, Version };

// The first "--help" or "--version" among `args` (the arguments after the program's own path); the
// window without either. No other argument changes this.
CommandLineRequest commandLineRequest(const std::vector<std::string>& args);

// The text that answers `request` in the language of `texts`, ending in a line end; empty for the window.
std::string commandLineAnswer(CommandLineRequest request, const Translator& texts);

}  // namespace vmc
