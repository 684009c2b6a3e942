#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vmc::platform {

// A folder of the program's own for files that another program writes at its request (the encoder's
// reports): made afresh, open to this user only, in the user's runtime folder, else in the temporary
// folder, the cache folder or /tmp; only where no other user can rename it or any folder on its path
// (POSIX), never in the working directory or at the root. Every file in it is created, read and
// removed through the folder's open handle, by name, and never through a link; nothing is ever removed
// recursively.
class PrivateFolder {
public:
    // nullptr when no place can be made. When that is because another user could tamper with the
    // temporary folder (TMPDIR, or /tmp), `unsafePlace` is set to its path.
    static std::unique_ptr<PrivateFolder> create(const std::string& prefix,
                                                 std::string* unsafePlace = nullptr);
    // Removes the files it created, then the folder itself when it is still where it was made.
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return path_; }
    // A new empty file `name` that nothing was at before; its full path, or empty when it cannot be made.
    std::string createFile(const std::string& name);
    // Hands the file's bytes to `piece`, a chunk at a time; false when it is not a plain file of the folder.
    bool readFile(const std::string& name, const std::function<void(std::string_view)>& piece);
    bool removeFile(const std::string& name);
    // The folder's path still leads to this very folder: nothing was swapped in under its name.
    bool reachable() const;

private:
    PrivateFolder() = default;
#ifndef _WIN32
    friend void removePrivateFoldersOnTheWayOut();
    static std::vector<PrivateFolder*>& liveFolders();
    void removeContents();
#endif
    std::string path_;
    std::string name_;
    std::intptr_t handle_ = -1;  // the folder (descriptor or handle)
    std::intptr_t parent_ = -1;  // the folder it was made in (POSIX)
    std::vector<std::string> created_;
};

#ifndef _WIN32
// Keeps XDG_RUNTIME_DIR only where it is the user's own folder (absolute, theirs, closed to others, no
// link); otherwise, and when it is not set, points it at a folder of the user's in their cache folder,
// so that nothing the toolkit makes there lands in the working directory or another user's folder.
void settleRuntimeFolder();
// Removes what every folder still open has made, and the folders, for an end of the program that runs
// no destructors (exit(), a crash).
void removePrivateFoldersOnTheWayOut();
// Removes the claim file held in an output folder, for the same ends; safe inside a signal handler.
void removeHeldClaimOnTheWayOut();
#endif

enum class ClaimState {
    Held,
    Taken,        // another copy of the program holds the claim
    Blocked,      // something that is not a claim sits under the claim file's name
    Unavailable,  // no claim can be made
};

// An advisory claim on an output path, seen by every running copy of this program that writes to the
// same folder, whoever runs it: a hidden claim file beside the output, locked (POSIX) or opened
// exclusively and gone when closed (Windows), and removed on release. Where no file can be made in the
// output folder, a lock on a small file in the user's runtime folder (POSIX) stands in, seen by the
// user's own copies. A file found under the claim's name is never written or given a mode; it is
// waited on only when it looks like a claim, and removed only when it is the user's own. Held until
// released or destroyed.
class NameClaim {
public:
    NameClaim() = default;
    NameClaim(NameClaim&& other) noexcept;
    NameClaim& operator=(NameClaim&& other) noexcept;
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;
    ~NameClaim() { release(); }

    static NameClaim take(const std::string& outputPath);
    ClaimState state() const { return state_; }
    void release();

private:
    ClaimState state_ = ClaimState::Unavailable;
    std::intptr_t handle_ = -1;
    std::intptr_t folder_ = -1;
    std::string name_;
    bool mine_ = false;  // the claim file is this user's, to be removed on release (POSIX)
};

// The claim file's name for a key: 64-bit FNV-1a in hex, so that any path gives a short, plain name.
inline std::string claimFileName(std::string_view key) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char* const kHex = "0123456789abcdef";
    std::string name;
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
    return name + ".claim";
}

}  // namespace vmc::platform
