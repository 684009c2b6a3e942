/*
 * Answers questions about a path by asking Windows afresh on each call; nothing is cached or
 * shared between calls. Each path-taking query first widens its UTF-8 name and gives its empty
 * result when that fails. The identity helpers at the end of fileState's work also serve the
 * output watch and removeHeldFile, which compare volume and index to tell whether two handles mean
 * one file.
 */
#include "platform/FileAttributes.h"

#include <windows.h>

#include "platform/windows/FileIdentity.h"
#include "platform/windows/Utf.h"

namespace vmc::platform {

std::optional<FileAttributes> queryFileAttributes(const std::string& path) {
    const std::optional<std::wstring> name = widen(path);
    if (!name) return std::nullopt;
    const DWORD flags = ::GetFileAttributesW(name->c_str());
    if (flags == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    FileAttributes attributes;
    attributes.directory = (flags & FILE_ATTRIBUTE_DIRECTORY) != 0;
    attributes.hidden = (flags & FILE_ATTRIBUTE_HIDDEN) != 0;
    attributes.system = (flags & FILE_ATTRIBUTE_SYSTEM) != 0;
    return attributes;
}

}  // namespace vmc::platform

namespace vmc::platform {

std::optional<FileState> fileState(const std::string& path) {
    const std::optional<std::wstring> name = widen(path);
    if (!name) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(name->c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined. High 1 and low 5
    // give 4294967301 bytes.
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::uint64_t ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
    // Ticks since 1601 overflow 64 bits as nanoseconds; counted from 1970, as on POSIX, they fit.
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    // GetFileAttributesExW describes a link or junction itself, as lstat does.
    const bool regular = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                                   FILE_ATTRIBUTE_DEVICE)) == 0;
    // A tick is 100 ns: 116444736010000000 ticks leave 10000000 after the subtraction, which is
    // 1000000000 ns, one second into 1970. Earlier times come out negative.
    FileState state{size, (static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970) * 100, 0, regular};
    // The identity is an extra: if the open or the query fails, the size, time and kind are still
    // returned.
    const HANDLE file = openForIdentity(*name);
    if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(file, &info)) {
            const FileIdentity identity = identityOf(info);
            state.device = identity.device;
            state.identity = identity.index;
        }
        ::CloseHandle(file);
    }
    return state;
}

HANDLE openForIdentity(const std::wstring& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened. The caller owns the
    // handle and must close it.
    return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    // The index is unique only within its volume, so the serial number has to go with it.
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::string linkTarget(const std::string& path) {
    const std::optional<std::wstring> name = widen(path);
    if (!name) return std::string();
    const DWORD flags = ::GetFileAttributesW(name->c_str());
    // An ordinary file or a missing name ends here, so an empty result does not tell the two
    // apart.
    if (flags == INVALID_FILE_ATTRIBUTES || (flags & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return std::string();
    // Where the link leads now, when it leads anywhere: the final path of what it opens.
    const HANDLE file = ::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::wstring target(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                                FILE_NAME_NORMALIZED);
    ::CloseHandle(file);
    // On success n leaves out the terminating null; when the buffer is too short it is the size
    // needed, null included, so n >= size means no path was written.
    if (n == 0 || n >= target.size()) return std::string();
    target.resize(n);
    // The normalized name carries a four-character prefix: \\?\C:\a becomes C:\a.
    if (target.rfind(L"\\\\?\\", 0) == 0) target.erase(0, 4);
    return narrow(target);
}

}  // namespace vmc::platform
