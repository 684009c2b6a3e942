#pragma once

#include <string>

namespace vmc::platform {

enum class ReadStatus { Complete, NotOpened, ReadFailed, TooLarge };

// Reads a whole regular file into `bytes`, at most `maxBytes` of it: a longer file gives TooLarge with
// its first `maxBytes` bytes, so that neither a huge sparse file nor one with no end (some files under
// /proc) can exhaust memory. Anything else (a folder, a FIFO, a device) is not opened, so that a reader
// never blocks on it. After ReadFailed, `bytes` holds what was read before the failure.
ReadStatus readRegularFile(const std::string& path, std::string& bytes,
                           std::size_t maxBytes = static_cast<std::size_t>(-1));

// Removes the file or link at `path` itself (a folder is left alone); false when nothing was removed.
bool removeFile(const std::string& path);

}  // namespace vmc::platform
