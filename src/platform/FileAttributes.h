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

// What a file looks like on disk, enough to tell whether a program wrote it.
struct FileState {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // last write, nanoseconds since 1970
    std::uint64_t identity = 0;   // inode number; 0 where the system gives none cheaply
    bool regular = true;          // a plain file, not a link, folder, FIFO or device
    bool operator==(const FileState&) const = default;
};

// What is at the path itself: a link is described, never followed. nullopt when nothing is there.
std::optional<FileState> fileState(const std::string& path);

}  // namespace vmc::platform
