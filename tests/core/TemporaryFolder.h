#pragma once

// A fresh, empty folder for each test under the system's temporary folder, removed again afterwards,
// with the working directory put back first. Paths go in and out as UTF-8 on every system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vmc::test {

// std::filesystem reads a plain std::string in the ANSI code page on Windows; these keep UTF-8.
inline std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class TemporaryFolder : public ::testing::Test {
protected:
    // The folder's name is `prefix`, the test's suite and name and the process id: two test programs
    // running at once never share a folder.
    explicit TemporaryFolder(std::string prefix = "vmc-") : prefix_(std::move(prefix)) {}

    void SetUp() override {
        previousDirectory_ = std::filesystem::current_path();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            prefix_ + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(processId());
        // A parameterised test's names hold '/': one folder, not a tree that removal would leave behind.
        for (char& c : name) c = c == '/' ? '-' : c;
        dir_ = std::filesystem::temp_directory_path() / pathOf(name);
        wipe();
    }
    void TearDown() override {
        // Windows cannot remove a folder that is a process's working directory.
        std::error_code ignored;
        std::filesystem::current_path(previousDirectory_, ignored);
        remove();
    }

    // Empty again, for a table whose rows each need a clean folder.
    void wipe() {
        remove();
        std::filesystem::create_directories(dir_);
    }

    const std::filesystem::path& root() const { return dir_; }
    std::string directory() const { return utf8Of(dir_); }
    // Joined as text, so that a name need not be valid UTF-8 where the system takes bytes.
    std::string path(const std::string& name) const { return directory() + kSeparator + name; }

    std::string file(const std::string& name, const std::string& bytes = "x") const {
        std::ofstream(pathOf(path(name)), std::ios::binary) << bytes;
        return path(name);
    }
    std::string folder(const std::string& name) const {
        std::filesystem::create_directories(pathOf(path(name)));
        return path(name);
    }

private:
#ifdef _WIN32
    static constexpr char kSeparator = '\\';
    static unsigned long processId() { return ::GetCurrentProcessId(); }
#else
    static constexpr char kSeparator = '/';
    static long processId() { return static_cast<long>(::getpid()); }
#endif

    void remove() const {
        std::error_code error;
#ifdef _WIN32
        // Read-only files refuse to be deleted, so every flag is cleared first.
        for (auto it = std::filesystem::recursive_directory_iterator(dir_, error);
             !error && it != std::filesystem::end(it); it.increment(error)) {
            ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
#endif
        std::filesystem::remove_all(dir_, error);
    }

    std::string prefix_;
    std::filesystem::path dir_;
    std::filesystem::path previousDirectory_;
};

}  // namespace vmc::test
