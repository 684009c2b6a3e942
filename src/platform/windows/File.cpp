#include "platform/File.h"

#include <windows.h>

#include <algorithm>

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

bool removeFile(const std::string& path) {
    const std::optional<std::wstring> name = widen(path);
    return name && !name->empty() && ::DeleteFileW(name->c_str()) != 0;
}

}  // namespace vmc::platform
