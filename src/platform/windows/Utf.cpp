/*
 * Converts between UTF-8 and UTF-16 in two passes, one that measures the result and one that fills
 * a string of that size; widen() refuses malformed text, while narrow() replaces it.
 */
#include "platform/windows/Utf.h"

#include <windows.h>

namespace vmc::platform {

std::optional<std::wstring> widen(const std::string& utf8) {
    if (utf8.find('\0') != std::string::npos) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    // The conversion call fails on a length of 0, so without this line empty text would come back
    // as nullopt instead of an empty string.
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n) != n) {
        return std::nullopt;
    }
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

}  // namespace vmc::platform
