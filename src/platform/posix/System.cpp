#include "platform/System.h"

#include <cerrno>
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

}  // namespace vmc::platform
