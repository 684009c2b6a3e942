#include "platform/File.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/FileIdentity.h"
#include "platform/windows/Utf.h"

namespace vmc::platform {

ReadStatus readRegularFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    const std::optional<std::wstring> name = widen(path);
    if (!name) return ReadStatus::NotOpened;
    HANDLE file = ::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReadStatus::NotOpened;
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return ReadStatus::NotOpened;
    }
    ReadStatus status = ReadStatus::Complete;
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        // One byte past the limit tells a file that is too long from one that is just long enough.
        const std::size_t room = maxBytes - bytes.size() + 1;
        const DWORD want = static_cast<DWORD>(std::min(kChunk, room == 0 ? kChunk : room));
        const std::size_t old = bytes.size();
        bytes.resize(old + want);
        DWORD got = 0;
        const BOOL ok = ::ReadFile(file, bytes.data() + old, want, &got, nullptr);
        bytes.resize(old + got);
        if (!ok) {
            status = ReadStatus::ReadFailed;
            break;
        }
        if (got == 0) break;
        if (bytes.size() > maxBytes) {
            bytes.resize(maxBytes);
            status = ReadStatus::TooLarge;
            break;
        }
    }
    ::CloseHandle(file);
    return status;
}

void HeldFile::close() noexcept {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

bool removeHeldFile(const std::string& path, const HeldFile& held) {
    const std::optional<std::wstring> name = widen(path);
    if (!held.kept() || !name || name->empty()) return false;
    // A link or junction is opened itself, never followed, and the very handle that was checked is the
    // one whose file goes: nothing swapped in at the name in between can be removed.
    const HANDLE file = ::CreateFileW(name->c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool removed =
        ::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        identityOf(info) == held.identity() &&
        ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(file);
    return removed;
}

}  // namespace vmc::platform
