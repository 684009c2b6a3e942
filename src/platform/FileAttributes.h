#pragma once

#include <optional>
#include <string>

namespace vmc::platform {

struct FileAttributes {
    bool directory = false;
    bool hidden = false;
    bool system = false;
};

// The attributes of what a path names, following links; nullopt when nothing can be queried there.
std::optional<FileAttributes> queryFileAttributes(const std::string& path);

}  // namespace vmc::platform
