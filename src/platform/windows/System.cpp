#include "platform/System.h"

#include <windows.h>

#include "platform/windows/Utf.h"

namespace vmc::platform {

std::string currentDirectory() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::string();
    std::wstring wide(n, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(n, wide.data());
    wide.resize(written);
    return narrow(wide);
}

LocalTime localTimeNow() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);  // wMilliseconds is dropped, never rounded
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace vmc::platform
