#include "platform/FileAttributes.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vmc::platform {
namespace {

// POSIX has no hidden flag; a name that begins with a dot is what file managers hide.
bool lastComponentIsDotted(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return false;
    const std::size_t slash = path.find_last_of('/', end);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path[start] == '.';
}

}  // namespace

std::optional<FileAttributes> queryFileAttributes(const std::string& path) {
    // The system call would stop at a NUL and answer for another path.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileAttributes attributes;
    attributes.directory = S_ISDIR(st.st_mode);
    attributes.hidden = lastComponentIsDotted(path);
    // FIFOs, sockets and devices are nothing to convert and may block whoever opens them.
    attributes.system = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
    return attributes;
}

}  // namespace vmc::platform

namespace vmc::platform {

std::optional<FileState> fileState(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    struct stat st {};
    // A dangling link is something: an encoder would write through it.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileState{static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(st.st_ino), S_ISREG(st.st_mode),
                     static_cast<std::uint64_t>(st.st_dev)};
}

std::string linkTarget(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::string();
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return std::string();
    target.resize(static_cast<std::size_t>(n));
    return target;
}

}  // namespace vmc::platform
