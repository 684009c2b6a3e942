#pragma once

#include <string>

namespace vmc::platform {

enum class ReadStatus { Complete, NotOpened, ReadFailed };

// Reads a whole regular file into `bytes`. Anything else (a folder, a FIFO, a device) is not opened,
// so that a reader never blocks on it. After ReadFailed, `bytes` holds what was read before the failure.
ReadStatus readRegularFile(const std::string& path, std::string& bytes);

}  // namespace vmc::platform
