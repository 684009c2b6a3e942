#include "platform/System.h"

#include <windows.h>

#include <vector>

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

std::string environmentVariable(const std::string& name) {
    const std::optional<std::wstring> wideName = widen(name);
    if (!wideName) return std::string();
    std::vector<wchar_t> buffer(256);
    // The value can change between calls, so ask again until it fits.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD n =
            ::GetEnvironmentVariableW(wideName->c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        if (n < buffer.size()) return narrow(std::wstring(buffer.data(), n));
        buffer.resize(static_cast<std::size_t>(n) + 1);
    }
    return std::string();
}

std::string systemLanguage() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    if (n <= 1) return std::string();
    std::string code = narrow(std::wstring(name, static_cast<std::size_t>(n - 1)));
    // "de-DE" is written "de_DE" in catalogue folders.
    for (char& c : code) {
        if (c == '-') c = '_';
    }
    return code;
}

std::string executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    // A truncated result fills the buffer exactly; long paths can reach 32767 characters.
    while (buffer.size() <= 65536) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        if (n < buffer.size()) return narrow(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

}  // namespace vmc::platform

namespace vmc::platform {

// A program of the GUI subsystem starts with no standard handles and no signals to reset.
void prepareProcess() {}

void onExitWhileBusy(std::function<void()>) {}

int terminationRequests() { return -1; }

bool takeTerminationRequests() { return false; }

}  // namespace vmc::platform
