#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

namespace vmc::platform {
namespace {

constexpr const char* kProgram = "vellmoor-movie-converter";

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool sameNode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool oursOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// Whether another user could rename `entry` in `folder`, or, with no entry, a folder of ours made
// there: not when the folder is ours or root's and either closed to the writes of others or sticky,
// where only an entry's owner (or the folder's) may rename it.
bool othersCanRename(const struct stat& folder, const struct stat* entry) {
    if (!oursOrRoot(folder)) return true;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    return entry != nullptr && !oursOrRoot(*entry);
}

// A folder to make our own folders in.
struct Base {
    int fd = -1;
    std::string path;     // with no link and no "." or ".." in it
    bool unsafe = false;  // there, but another user could swap what we make there
};

// `path` with its links resolved, opened one folder at a time from the root without following a link,
// each folder checked on the way: another user who can rename any folder on the way can swap the
// whole path under the program, and the encoder, which opens its report by path, would write elsewhere.
Base openChecked(const std::string& path) {
    Base base;
    if (!absolute(path) || path.find('\0') != std::string::npos) return base;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return base;
    const std::string real(resolved);
    std::free(resolved);
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat here {};
    if (fd < 0 || ::fstat(fd, &here) != 0) {
        if (fd >= 0) ::close(fd);
        return base;
    }
    for (std::size_t at = 1; at < real.size();) {
        const std::size_t slash = std::min(real.find('/', at), real.size());
        const std::string name = real.substr(at, slash - at);
        at = slash + 1;
        if (name.empty()) continue;
        const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat there {};
        const bool opened = next >= 0 && ::fstat(next, &there) == 0;
        base.unsafe = opened && othersCanRename(here, &there);
        ::close(fd);
        if (!opened || base.unsafe) {
            if (next >= 0) ::close(next);
            return base;
        }
        fd = next;
        here = there;
    }
    base.unsafe = othersCanRename(here, nullptr);
    const int usable = base.unsafe ? -1 : ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (usable >= 0) {
        base.fd = usable;
        base.path = real;
    }
    return base;
}

// A folder this user may write in and nobody else can meddle with: not the root, not the working
// directory.
Base openBase(const std::string& path) {
    Base base = openChecked(path);
    if (base.fd < 0) return base;
    struct stat st {
    }, root{}, here{};
    const bool usable = ::fstat(base.fd, &st) == 0 && ::stat("/", &root) == 0 && !sameNode(st, root) &&
                        (::stat(".", &here) != 0 || !sameNode(st, here)) &&
                        ::faccessat(base.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    if (!usable) {
        ::close(base.fd);
        base.fd = -1;
    }
    return base;
}

// XDG_RUNTIME_DIR as the program found it, once settleRuntimeFolder has looked: empty when it was not
// the user's own, whatever the toolkit has been pointed at since.
std::optional<std::string> foundRuntime;

// The user's own runtime folder: theirs alone (mode 0700), and no link.
Base openRuntimeBase() {
    const std::string runtime = foundRuntime ? *foundRuntime : variable("XDG_RUNTIME_DIR");
    struct stat named {};
    if (!absolute(runtime) || ::lstat(runtime.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) return {};
    Base base = openBase(runtime);
    struct stat st {};
    if (base.fd >= 0 && (::fstat(base.fd, &st) != 0 || !sameNode(st, named) || st.st_uid != ::geteuid() ||
                         (st.st_mode & 0777) != 0700)) {
        ::close(base.fd);
        base.fd = -1;
    }
    return base;
}

// A folder of this user's, made if missing, opened without following a link at its name.
int openOwnFolder(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The user's cache folder with a folder of the program's own in it.
Base openCacheBase() {
    std::string cache = variable("XDG_CACHE_HOME");
    if (!absolute(cache)) {
        const std::string home = variable("HOME");
        if (!absolute(home)) return {};
        cache = home + "/.cache";
        ::mkdir(cache.c_str(), 0700);
    }
    Base base = openBase(cache);
    if (base.fd < 0) return base;
    const int own = openOwnFolder(base.fd, kProgram);
    ::close(base.fd);
    base.fd = own;
    base.path += std::string("/") + kProgram;
    return base;
}

}  // namespace

void settleRuntimeFolder() {
    if (foundRuntime) return;
    if (!variable("XDG_RUNTIME_DIR").empty()) {
        const Base runtime = openRuntimeBase();
        if (runtime.fd >= 0) {
            ::close(runtime.fd);
            foundRuntime = variable("XDG_RUNTIME_DIR");
            return;
        }
        // Relative, a link, another user's or open to others: the toolkit would make it where it points.
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    foundRuntime = std::string();
    // Without one the toolkit makes runtime-<user> in the temporary folder, whoever owns that: a folder
    // of the user's own in the cache folder takes its place, shared by the user's copies of the program.
    // The program's own files keep to the places they used before.
    const Base cache = openCacheBase();
    if (cache.fd < 0) return;
    const char* const kRuntime = "runtime";
    const bool made = ::mkdirat(cache.fd, kRuntime, 0700) == 0;
    const int fd = ::openat(cache.fd, kRuntime, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && made) ::fchmod(fd, 0700);  // whatever the umask left
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700)
        ::setenv("XDG_RUNTIME_DIR", (cache.path + "/" + kRuntime).c_str(), 1);
    if (fd >= 0) ::close(fd);
    ::close(cache.fd);
}

namespace {

std::string randomName(const std::string& prefix) {
    static std::random_device seed;
    static std::mt19937_64 random(seed());
    static const char* const kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = prefix + "-";
    for (int i = 0; i < 10; ++i) name += kLetters[random() % 36];
    return name;
}

}  // namespace

std::vector<PrivateFolder*>& PrivateFolder::liveFolders() {
    // Never destroyed: the way out at exit() runs after static destructors.
    static auto* live = new std::vector<PrivateFolder*>();
    return *live;
}

std::unique_ptr<PrivateFolder> PrivateFolder::create(const std::string& prefix, std::string* unsafePlace) {
    // The runtime folder is the user's alone; TMPDIR, the cache folder and /tmp only where no other user
    // can rename what is in them. A temporary folder that another user can tamper with ends the search:
    // the files go nowhere rather than elsewhere than the user said, and the caller can say why.
    struct Place {
        std::function<Base()> open;
        std::string named;  // the temporary folder, named when it is unsafe
    };
    const std::string temporary = variable("TMPDIR");
    const std::string system = "/tmp";
    const std::vector<Place> places = {{openRuntimeBase, std::string()},
                                       {[&] { return openBase(temporary); }, temporary},
                                       {openCacheBase, std::string()},
                                       {[&] { return openBase(system); }, system}};
    for (const Place& place : places) {
        Base base = place.open();
        if (base.unsafe && !place.named.empty()) {
            if (unsafePlace != nullptr) *unsafePlace = place.named;
            return nullptr;
        }
        if (base.fd < 0) continue;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = randomName(prefix);
            if (::mkdirat(base.fd, name.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                break;
            }
            const int fd = ::openat(base.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) break;
            ::fchmod(fd, 0700);  // whatever the umask left
            std::unique_ptr<PrivateFolder> folder(new PrivateFolder());
            folder->handle_ = fd;
            folder->parent_ = base.fd;
            folder->name_ = name;
            folder->path_ = (base.path == "/" ? std::string() : base.path) + "/" + name;
            liveFolders().push_back(folder.get());
            return folder;
        }
        ::close(base.fd);
    }
    return nullptr;
}

PrivateFolder::~PrivateFolder() {
    auto& live = liveFolders();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    removeContents();
    ::close(static_cast<int>(handle_));
    ::close(static_cast<int>(parent_));
}

// No allocation and only calls safe in a signal handler, for the way out of a crash.
void PrivateFolder::removeContents() {
    const int fd = static_cast<int>(handle_);
    const int parent = static_cast<int>(parent_);
    for (const std::string& name : created_) ::unlinkat(fd, name.c_str(), 0);
    // Only the folder made here, and only when empty: a link or another folder put in its place stays.
    struct stat mine {
    }, there{};
    if (::fstat(fd, &mine) == 0 && ::fstatat(parent, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameNode(mine, there))
        ::unlinkat(parent, name_.c_str(), AT_REMOVEDIR);
}

void removePrivateFoldersOnTheWayOut() {
    for (PrivateFolder* folder : PrivateFolder::liveFolders()) folder->removeContents();
}

std::string PrivateFolder::createFile(const std::string& name) {
    if (name.empty() || name.find_first_of(std::string("/\0", 2)) != std::string::npos) return std::string();
    // O_EXCL with O_NOFOLLOW: a link or file planted under the name is never opened.
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::string();
    ::close(fd);
    created_.push_back(name);
    return path_ + "/" + name;
}

bool PrivateFolder::readFile(const std::string& name, const std::function<void(std::string_view)>& piece) {
    const int fd = ::openat(static_cast<int>(handle_), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string buffer(64 * 1024, '\0');
    while (ok) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        piece(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    ::close(fd);
    return ok;
}

bool PrivateFolder::removeFile(const std::string& name) {
    const auto it = std::find(created_.begin(), created_.end(), name);
    if (it == created_.end()) return false;
    created_.erase(it);
    return ::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0;
}

bool PrivateFolder::reachable() const {
    struct stat mine {
    }, there{};
    return ::fstat(static_cast<int>(handle_), &mine) == 0 && ::lstat(path_.c_str(), &there) == 0 &&
           S_ISDIR(there.st_mode) && sameNode(mine, there);
}

namespace {

// The claim file held in an output folder, for the way out: a signal handler removes it by these alone.
std::atomic<int> heldClaimFolder{-1};
char heldClaimName[64];

// A file found under a claim's name that may be waited on: a plain, empty file with no other name,
// this user's or made as claims are made. A link to someone's file, a FIFO or a file with contents is
// not a claim, whoever put it there, and is never locked or written.
bool looksLikeClaim(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size == 0 &&
           (st.st_uid == ::geteuid() || (st.st_mode & 07777) == 0644);
}

struct LockedClaim {
    ClaimState state = ClaimState::Unavailable;
    int file = -1;      // open and locked when held
    bool mine = false;  // made by this claim, or one of this user's left behind
};

// Locks the claim file `name` in `dir`, made afresh with `mode` when nothing is there. Only a file this
// claim made is ever opened for writing or given a mode: what was there already is opened for reading,
// which is enough to lock it, and checked on that very descriptor.
LockedClaim lockClaimFile(int dir, const std::string& name, mode_t mode) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        bool made = true;
        int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          mode);
        if (fd >= 0) {
            ::fchmod(fd, mode);  // whatever the umask, others must be able to open it to lock it
        } else if (errno != EEXIST) {
            return {};  // no file can be made here
        } else {
            made = false;
            // A FIFO, a device or a link is not even opened.
            struct stat named {};
            if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // its holder has just let it go
                return {};
            }
            if (!S_ISREG(named.st_mode)) return {ClaimState::Blocked};
            fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                if (error == ENOENT) continue;
                // Swapped for a link or a FIFO since the look, or a file of another user's closed to us,
                // which no claim is.
                if (error == ELOOP || error == ENXIO || error == EACCES || error == EPERM)
                    return {ClaimState::Blocked};
                return {};
            }
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0) {
            ::close(fd);
            return {};
        }
        if (!made && !looksLikeClaim(locked)) {
            ::close(fd);
            return {ClaimState::Blocked};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return {error == EWOULDBLOCK ? ClaimState::Taken : ClaimState::Unavailable};
        }
        // The holder before us may have removed the file between our open and our lock: try again.
        struct stat named {};
        if (::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameNode(locked, named))
            return {ClaimState::Held, fd, made || locked.st_uid == ::geteuid()};
        ::close(fd);
    }
    return {};
}

}  // namespace

void removeHeldClaimOnTheWayOut() {
    const int folder = heldClaimFolder.exchange(-1);
    if (folder >= 0) ::unlinkat(folder, heldClaimName, 0);
}

void NameClaim::release() {
    if (state_ == ClaimState::Held && mine_ && folder_ >= 0) {
        // Removed while still locked, so that no other copy can lock a file that is about to vanish; and
        // only while it is still the one this claim locked.
        int expected = static_cast<int>(folder_);
        heldClaimFolder.compare_exchange_strong(expected, -1);
        struct stat locked {
        }, named{};
        if (::fstat(static_cast<int>(handle_), &locked) == 0 &&
            ::fstatat(static_cast<int>(folder_), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameNode(locked, named))
            ::unlinkat(static_cast<int>(folder_), name_.c_str(), 0);
    }
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    if (folder_ >= 0) ::close(static_cast<int>(folder_));
    handle_ = folder_ = -1;
    mine_ = false;
    state_ = ClaimState::Unavailable;
}

NameClaim NameClaim::take(const std::string& outputPath) {
    NameClaim claim;
    if (outputPath.find('\0') != std::string::npos) return claim;
    const std::size_t slash = outputPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : outputPath.substr(0, slash + 1);
    const std::string name = outputPath.substr(slash == std::string::npos ? 0 : slash + 1);

    // Beside the output first, seen by every copy of this program that writes there, whoever runs it
    // and whatever runtime folder it has. Where no file can be made or opened there (a folder no one may
    // write to), the claim falls back to the runtime folder.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        const std::string file = "." + claimFileName(name);
        const LockedClaim beside = lockClaimFile(dir, file, 0644);
        if (beside.state != ClaimState::Unavailable) {
            claim.state_ = beside.state;
            claim.folder_ = dir;
            claim.name_ = file;
            claim.handle_ = beside.file;
            claim.mine_ = beside.mine;
            if (beside.mine && file.size() < sizeof heldClaimName) {
                std::memcpy(heldClaimName, file.c_str(), file.size() + 1);
                heldClaimFolder = dir;
            }
            return claim;
        }
        ::close(dir);
    }

    // The output folder by its identity, so that two spellings of one folder (a link, "..") meet.
    std::string key = outputPath;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + name;

    int claims = -1;
    if (const Base runtime = openRuntimeBase(); runtime.fd >= 0) {
        claims = openOwnFolder(runtime.fd, kProgram);
        ::close(runtime.fd);
    }
    if (claims < 0) {
        if (const Base cache = openCacheBase(); cache.fd >= 0) {
            claims = openOwnFolder(cache.fd, "claims");
            ::close(cache.fd);
        }
    }
    if (claims < 0) return claim;
    claim.folder_ = claims;
    claim.name_ = claimFileName(key);
    const LockedClaim own = lockClaimFile(claims, claim.name_, 0600);
    claim.state_ = own.state;
    claim.handle_ = own.file;
    claim.mine_ = own.mine;
    return claim;
}

}  // namespace vmc::platform
