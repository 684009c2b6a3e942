#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmc::platform {

ReadStatus readRegularFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return ReadStatus::NotOpened;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadStatus::NotOpened;
    }
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size) + (1 << 20));
    ReadStatus status = ReadStatus::Complete;
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        const std::size_t old = bytes.size();
        bytes.resize(old + kChunk);
        const ssize_t got = ::read(fd, bytes.data() + old, kChunk);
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
    }
    ::close(fd);
    return status;
}

}  // namespace vmc::platform
