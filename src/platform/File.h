#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/FileAttributes.h"

namespace vmc::platform {

enum class ReadStatus { Complete, NotOpened, ReadFailed, TooLarge };

// Reads a whole regular file into `bytes`, at most `maxBytes` of it: a longer file gives TooLarge with
// its first `maxBytes` bytes, so that neither a huge sparse file nor one with no end (some files under
// /proc) can exhaust memory. Anything else (a folder, a FIFO, a device) is not opened, so that a reader
// never blocks on it. After ReadFailed, `bytes` holds what was read before the failure.
ReadStatus readRegularFile(const std::string& path, std::string& bytes,
                           std::size_t maxBytes = static_cast<std::size_t>(-1));

// A file this program keeps open so that its identity cannot pass to another file while it matters: the
// number of a removed file is given to the next one only once nobody holds the old one any more.
class HeldFile {
public:
    HeldFile() = default;
    // Takes over `handle` (a descriptor, or a HANDLE on Windows) of the file `identity` names.
    HeldFile(std::intptr_t handle, FileIdentity identity) noexcept : handle_(handle), identity_(identity) {}
    // An identity alone, with nothing kept open: a stand-in's word, by which nothing is ever removed.
    explicit HeldFile(FileIdentity identity) noexcept : identity_(identity) {}
    HeldFile(HeldFile&& other) noexcept : handle_(other.handle_), identity_(other.identity_) {
        other.handle_ = -1;
    }
    HeldFile& operator=(HeldFile&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, -1);
            identity_ = other.identity_;
        }
        return *this;
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { close(); }

    const FileIdentity& identity() const { return identity_; }
    bool kept() const { return handle_ != -1; }
    std::intptr_t handle() const { return handle_; }
    // Hands the handle over to the caller, who closes it.
    std::intptr_t release() noexcept {
        const std::intptr_t handle = handle_;
        handle_ = -1;
        return handle;
    }

private:
    void close() noexcept;
    std::intptr_t handle_ = -1;
    FileIdentity identity_;
};

// Removes the file at `path` only when that name leads to `held` itself at the moment of removal, never
// through a link; false when anything else is there, which then stays at that name.
bool removeHeldFile(const std::string& path, const HeldFile& held);

}  // namespace vmc::platform
