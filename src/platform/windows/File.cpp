#include "platform/File.h"

#include <windows.h>

#include "platform/windows/Utf.h"

namespace vmc::platform {

ReadStatus readRegularFile(const std::string& path, std::string& bytes) {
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
    constexpr DWORD kChunk = 1 << 20;
    for (;;) {
        const std::size_t old = bytes.size();
        bytes.resize(old + kChunk);
        DWORD got = 0;
        const BOOL ok = ::ReadFile(file, bytes.data() + old, kChunk, &got, nullptr);
        bytes.resize(old + got);
        if (!ok) {
            status = ReadStatus::ReadFailed;
            break;
        }
        if (got == 0) break;
    }
    ::CloseHandle(file);
    return status;
}

}  // namespace vmc::platform
