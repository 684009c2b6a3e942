#include "platform/FileAttributes.h"

#include <windows.h>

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
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::uint64_t ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                data.ftLastWriteTime.dwLowDateTime;
    // Ticks since 1601 overflow 64 bits as nanoseconds; counted from 1970, as on POSIX, they fit.
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    // GetFileAttributesExW describes a link or junction itself, as lstat does.
    const bool regular = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                                   FILE_ATTRIBUTE_DEVICE)) == 0;
    return FileState{size, (static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970) * 100, 0, regular};
}

}  // namespace vmc::platform
