#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace vmc::platform {

ReadStatus readRegularFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    if (path.find('\0') != std::string::npos) return ReadStatus::NotOpened;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ReadStatus::NotOpened;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::NotOpened;
    }
    constexpr std::size_t kChunk = 1 << 20;
    // The size is only a hint: a sparse file claims terabytes, and some files claim nothing at all.
    if (st.st_size > 0)
        bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), maxBytes) + std::min(kChunk, maxBytes));
    ReadStatus status = ReadStatus::Complete;
    for (;;) {
        // One byte past the limit tells a file that is too long from one that is just long enough.
        const std::size_t room = maxBytes - bytes.size() + 1;
        const std::size_t want = std::min(kChunk, room == 0 ? kChunk : room);
        const std::size_t old = bytes.size();
        bytes.resize(old + want);
        const ssize_t got = ::read(fd, bytes.data() + old, want);
        if (got < 0 && errno == EINTR) {
            bytes.resize(old);
            continue;
        }
        bytes.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got == 0) break;
        if (got < 0) {
            status = ReadStatus::ReadFailed;
            break;
        }
        if (bytes.size() > maxBytes) {
            bytes.resize(maxBytes);
            status = ReadStatus::TooLarge;
            break;
        }
    }
    ::close(fd);
    return status;
}

bool removeFile(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    return ::unlink(path.c_str()) == 0;
}

}  // namespace vmc::platform
