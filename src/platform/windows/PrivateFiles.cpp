#include "platform/PrivateFiles.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <random>
#include <utility>

#include "platform/windows/Utf.h"

namespace vmc::platform {
namespace {

HANDLE toHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::wstring temporaryFolder() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) return std::wstring();
    std::wstring path(buffer, n);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

std::wstring randomName(const std::wstring& prefix) {
    static std::random_device seed;
    static std::mt19937_64 random(seed());
    static const wchar_t* const kLetters = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring name = prefix + L"-";
    for (int i = 0; i < 10; ++i) name += kLetters[random() % 36];
    return name;
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// The name itself, never what a link or junction there points to.
HANDLE openHere(const std::wstring& path, DWORD access, DWORD creation, DWORD flags = 0) {
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, creation, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags,
                         nullptr);
}

bool markForDeletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
    return text;
}

// Whether the text survives the ANSI code page unchanged.
bool inAnsiCodePage(const std::wstring& text) {
    if (::GetACP() == CP_UTF8) return true;
    BOOL lost = FALSE;
    const int bytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                            static_cast<int>(text.size()), nullptr, 0, nullptr, &lost);
    return bytes > 0 && !lost;
}

// The encoder takes its report's path through the C library's narrow environment and opens it with the
// narrow fopen, both in the ANSI code page, so a path outside it is never written (a user named in Greek
// on a Western system, say). The short form of such a path is plain ASCII, where the volume keeps short
// names; nullopt where it does not.
std::optional<std::wstring> pathTheEncoderCanOpen(const std::wstring& path) {
    if (inAnsiCodePage(path)) return path;
    std::wstring shortPath(path.size() + 1, L'\0');
    DWORD n = ::GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    if (n >= shortPath.size()) {
        shortPath.resize(n);
        n = ::GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
    }
    if (n == 0 || n >= shortPath.size()) return std::nullopt;
    shortPath.resize(n);
    if (!inAnsiCodePage(shortPath)) return std::nullopt;
    return shortPath;
}

}  // namespace

std::unique_ptr<PrivateFolder> PrivateFolder::create(const std::string& prefix, std::string*) {
    const std::wstring base = temporaryFolder();
    const std::optional<std::wstring> widePrefix = widen(prefix);
    if (base.empty() || !widePrefix) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = randomName(*widePrefix);
        const std::wstring path = base + name;
        if (!::CreateDirectoryW(path.c_str(), nullptr)) {
            if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return nullptr;
        }
        // Held without letting others delete or rename it, so that nothing can be swapped in under its name.
        const HANDLE handle =
            ::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            ::RemoveDirectoryW(path.c_str());
            return nullptr;
        }
        const std::optional<std::wstring> encoderPath = pathTheEncoderCanOpen(path);
        if (!encoderPath) {
            markForDeletion(handle);
            ::CloseHandle(handle);
            return nullptr;
        }
        std::unique_ptr<PrivateFolder> folder(new PrivateFolder());
        folder->handle_ = reinterpret_cast<std::intptr_t>(handle);
        folder->name_ = narrow(name);
        folder->path_ = narrow(*encoderPath);
        return folder;
    }
    return nullptr;
}

PrivateFolder::~PrivateFolder() {
    for (const std::string& name : std::vector<std::string>(created_)) removeFile(name);
    // Deleted through the handle, when it closes, and only if it is empty.
    markForDeletion(toHandle(handle_));
    ::CloseHandle(toHandle(handle_));
}

std::string PrivateFolder::createFile(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return std::string();
    const std::optional<std::wstring> path = widen(path_ + "\\" + name);
    if (!path) return std::string();
    // CREATE_NEW: whatever was planted under the name is never opened.
    const HANDLE file = openHere(*path, GENERIC_WRITE, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    ::CloseHandle(file);
    created_.push_back(name);
    return path_ + "\\" + name;
}

bool PrivateFolder::readFile(const std::string& name, const std::function<void(std::string_view)>& piece) {
    const std::optional<std::wstring> path = widen(path_ + "\\" + name);
    if (!path) return false;
    const HANDLE file = openHere(*path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = ::GetFileInformationByHandle(file, &info) &&
              (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    std::string buffer(64 * 1024, '\0');
    while (ok) {
        DWORD got = 0;
        if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        piece(std::string_view(buffer.data(), got));
    }
    ::CloseHandle(file);
    return ok;
}

bool PrivateFolder::removeFile(const std::string& name) {
    const auto it = std::find(created_.begin(), created_.end(), name);
    if (it == created_.end()) return false;
    created_.erase(it);
    const std::optional<std::wstring> path = widen(path_ + "\\" + name);
    if (!path) return false;
    const HANDLE file = openHere(*path, DELETE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool removed = markForDeletion(file);
    ::CloseHandle(file);
    return removed;
}

bool PrivateFolder::reachable() const {
    const std::optional<std::wstring> path = widen(path_);
    if (!path) return false;
    const HANDLE there =
        ::CreateFileW(path->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (there == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(there, toHandle(handle_));
    ::CloseHandle(there);
    return same;
}

// The claim file goes with its handle (delete on close).
void NameClaim::release() {
    if (handle_ != -1) ::CloseHandle(toHandle(handle_));
    handle_ = -1;
    state_ = ClaimState::Unavailable;
}

namespace {

// Made afresh and opened by one holder at a time, whoever runs it: a second open fails with a sharing
// violation, and the file goes with the last handle, however the holder ends. Never a file that was
// there already, which would be written to, given attributes and deleted with the handle.
HANDLE makeClaimFile(const std::wstring& path, DWORD attributes) {
    return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         attributes | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// What keeps the claim file from being made: a holder, whose handle shares nothing, or something else
// there (a leftover, or a file or link put there), which is only looked at.
ClaimState whyNotMade(const std::wstring& path) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return ClaimState::Taken;
    if (error == ERROR_ACCESS_DENIED)  // being deleted by a holder that let go, or a folder closed to us
        return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? ClaimState::Taken
                                                                             : ClaimState::Unavailable;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return ClaimState::Unavailable;
    const HANDLE there = openHere(path, GENERIC_READ, OPEN_EXISTING);
    if (there == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION ? ClaimState::Taken : ClaimState::Blocked;
    ::CloseHandle(there);
    return ClaimState::Blocked;
}

}  // namespace

NameClaim NameClaim::take(const std::string& outputPath) {
    NameClaim claim;
    const std::optional<std::wstring> output = widen(outputPath);
    if (!output) return claim;
    // Beside the output first, where every copy that writes there meets it, whatever its user.
    const std::size_t slash = output->find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        const std::optional<std::wstring> name =
            widen("." + claimFileName(narrow(upper(output->substr(slash + 1)))));
        if (name) {
            const std::wstring path = output->substr(0, slash + 1) + *name;
            const HANDLE file = makeClaimFile(path, FILE_ATTRIBUTE_HIDDEN);
            if (file != INVALID_HANDLE_VALUE) {
                claim.handle_ = reinterpret_cast<std::intptr_t>(file);
                claim.state_ = ClaimState::Held;
                return claim;
            }
            claim.state_ = whyNotMade(path);
            if (claim.state_ != ClaimState::Unavailable) return claim;
        }
    }
    // A folder no one may write to: the user's own copies still meet in the temporary folder.
    const std::wstring base = temporaryFolder();
    if (base.empty()) return claim;
    // Windows names ignore case; the full path makes "." and ".." meet their plain spelling.
    std::wstring key = *output;
    if (const DWORD n = ::GetFullPathNameW(output->c_str(), 0, nullptr, nullptr); n > 0) {
        std::wstring full(n, L'\0');
        const DWORD written = ::GetFullPathNameW(output->c_str(), n, full.data(), nullptr);
        if (written > 0 && written < n) key = full.substr(0, written);
    }
    const std::wstring folder = base + L"vellmoor-movie-converter-claims";
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return claim;
    const std::optional<std::wstring> name = widen(claimFileName(narrow(upper(key))));
    if (!name) return claim;
    const std::wstring path = folder + L"\\" + *name;
    const HANDLE file = makeClaimFile(path, 0);
    if (file == INVALID_HANDLE_VALUE) {
        claim.state_ = whyNotMade(path);
        return claim;
    }
    claim.handle_ = reinterpret_cast<std::intptr_t>(file);
    claim.state_ = ClaimState::Held;
    return claim;
}

}  // namespace vmc::platform
