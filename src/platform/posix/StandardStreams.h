#pragma once

namespace vmc::platform {

// The program's own standard output and error as they were at start-up, kept on descriptors of their
// own for the encoder when they are a terminal; -1 otherwise, and before prepareProcess() has run.
int encoderStandardOutput();
int encoderStandardError();

}  // namespace vmc::platform
