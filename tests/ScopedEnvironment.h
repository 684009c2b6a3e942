#pragma once

// Sets and unsets environment variables for one scope and puts back what was there before, also when a
// check fails part-way: a variable that steers the fake encoder must never leak into the next test.
// Plain C++, for gtest and QtTest alike. On Windows it works on the process environment that
// GetEnvironmentVariableW reads and that started programs inherit.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace vmc::test {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // Backwards, so that a variable touched twice ends with its value from before the first touch.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) write(it->first, it->second);
    }

    ScopedEnvironment& set(const std::string& name, const std::string& value) {
        remember(name);
        write(name, value);
        return *this;
    }
    ScopedEnvironment& unset(const std::string& name) {
        remember(name);
        write(name, std::nullopt);
        return *this;
    }

    // The value now; nullopt when the variable is not set.
    static std::optional<std::string> get(const std::string& name) {
#ifdef _WIN32
        const std::wstring wideName = wide(name);
        const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
        if (needed == 0) return std::nullopt;
        std::wstring value(needed, L'\0');
        value.resize(::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed));
        return utf8(value);
#else
        const char* value = std::getenv(name.c_str());
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
#endif
    }

private:
    void remember(const std::string& name) { saved_.emplace_back(name, get(name)); }

    static void write(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
        ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
#else
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
#endif
    }

#ifdef _WIN32
    static std::wstring wide(const std::string& text) {
        const int n =
            ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring out(static_cast<std::size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
        return out;
    }
    static std::string utf8(const std::wstring& text) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                            0, nullptr, nullptr);
        std::string out(static_cast<std::size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                              nullptr);
        return out;
    }
#endif

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vmc::test
