#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vmc::platform {

struct FileAttributes {
    bool directory = false;
    bool hidden = false;
    bool system = false;
};

// The attributes of what a path names; nullopt when nothing can be queried there. POSIX follows links;
// Windows answers, as GetFileAttributesW does, for a link itself.
std::optional<FileAttributes> queryFileAttributes(const std::string& path);

// Which file it is, whatever its name: the device and inode (POSIX), the volume serial number and
// file index (Windows). Two equal identities are the very same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a file looks like on disk, enough to tell whether a program wrote it.
struct FileState {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // last write, nanoseconds since 1970
    std::uint64_t identity = 0;   // inode number or file index; 0 where the system gives none
    bool regular = true;          // a plain file, not a link, folder, FIFO or device
    std::uint64_t device = 0;     // device or volume serial number, with `identity` the file's identity
    bool operator==(const FileState&) const = default;
    FileIdentity fileIdentity() const { return {device, identity}; }
};

// What is at the path itself: a link is described, never followed. nullopt when nothing is there.
std::optional<FileState> fileState(const std::string& path);

// Where the link at `path` points, as written in it; empty when no link is there.
std::string linkTarget(const std::string& path);

}  // namespace vmc::platform
