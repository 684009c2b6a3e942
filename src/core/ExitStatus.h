#pragma once

#include <string>

#include "core/Translator.h"

namespace vmc {

// Windows ends a crashed program with an NTSTATUS error code (0xC0000000 and up) in place of an exit
// code; as a signed exit code it is a large negative number that tells a user nothing.
bool isNtStatusError(int exitCode);

// "0xC0000005": the code as Windows documents it.
std::string ntStatusHex(int exitCode);

// Why an encoder that ended with `exitCode` (not 0) failed, in the chosen language: the plain exit code,
// or an NTSTATUS error in hex with its meaning where it is a common one.
std::string exitCodeReason(int exitCode, const Translator& texts);

}  // namespace vmc
