#include "platform/File.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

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

void HeldFile::close() noexcept {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

namespace {

bool isHeld(const struct stat& at, const struct stat& held) {
    return S_ISREG(at.st_mode) && at.st_dev == held.st_dev && at.st_ino == held.st_ino;
}

// Unguessable, so that nothing another program made can be waiting under it.
std::string privateName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        std::random_device device;
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(device());
    }
    std::string name = ".vmc-remove-";
    for (const unsigned char byte : random) name += kLetters[byte % 36];
    return name;
}

// Where the file system cannot move a file without replacing what is at the new name: the look and the
// removal are two steps then, yet the held file still keeps its number from passing to another.
bool removeInPlace(int folder, const char* name, const struct stat& held) {
    struct stat at {};
    return ::fstatat(folder, name, &at, AT_SYMLINK_NOFOLLOW) == 0 && isHeld(at, held) &&
           ::unlinkat(folder, name, 0) == 0;
}

bool removeFromFolder(int folder, const std::string& name, const struct stat& held) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Taken from its name first: whatever is swapped in at the name from then on is not what is
        // looked at and removed.
        const std::string aside = privateName();
        if (::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            if (errno == ENOSYS || errno == EINVAL) return removeInPlace(folder, name.c_str(), held);
            return false;
        }
        struct stat moved {};
        if (::fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && isHeld(moved, held))
            return ::unlinkat(folder, aside.c_str(), 0) == 0;
        // Someone else's: back to its name. Should that be taken by now, it stays under the private
        // name rather than replace anything.
        ::renameat2(folder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
        return false;
    }
    return false;
}

}  // namespace

bool removeHeldFile(const std::string& path, const HeldFile& held) {
    if (!held.kept() || path.empty() || path.find('\0') != std::string::npos) return false;
    struct stat proven {};
    if (::fstat(static_cast<int>(held.handle()), &proven) != 0 || !S_ISREG(proven.st_mode) ||
        proven.st_nlink == 0 ||
        held.identity() != FileIdentity{static_cast<std::uint64_t>(proven.st_dev),
                                        static_cast<std::uint64_t>(proven.st_ino)})
        return false;
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name.empty()) return false;
    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) return false;
    const bool removed = removeFromFolder(at, name, proven);
    ::close(at);
    return removed;
}

}  // namespace vmc::platform
