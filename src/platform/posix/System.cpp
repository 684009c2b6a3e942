#include "platform/System.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace vmc::platform {

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

LocalTime localTimeNow() {
    const std::time_t now = std::time(nullptr);  // whole seconds: milliseconds are never rounded up
    std::tm tm {};
    ::localtime_r(&now, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}

std::string systemLanguage() {
    // The order in which the C library itself picks the messages locale.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = environmentVariable(name);
        if (value.empty()) continue;
        if (value == "C" || value == "POSIX" || value.rfind("C.", 0) == 0) return std::string();
        return value;
    }
    return std::string();
}

std::string executablePath() {
    std::vector<char> buffer(1024);
    // readlink does not say when it truncates, so grow until the result leaves room to spare.
    while (buffer.size() <= (1u << 20)) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

}  // namespace vmc::platform
