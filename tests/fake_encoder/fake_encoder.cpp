// A stand-in for the encoder. Steered by the environment:
//   FAKE_ENCODER_LOG=path          append one record of this run (see FakeEncoder.h)
//   FAKE_ENCODER_HOLD=path         do not end before this path exists
//   FAKE_ENCODER_SLEEP_MS=n        sleep n milliseconds before ending
//   FAKE_ENCODER_WRITE_OUTPUT=1    create the last argument as a small file; exit 1 if it already exists
//   FAKE_ENCODER_SIGNAL=n          end by signal n
//   FAKE_ENCODER_EXIT=n            exit code (0 when unset)
//   FAKE_ENCODER_REPORT=text       with FFREPORT=file=path set, write the header and this text there, as
//                                  the encoder writes its error lines
//   FAKE_ENCODER_REPORT_FLOOD_KB=n with FAKE_ENCODER_REPORT, first n kibibytes of error lines
//   FAKE_ENCODER_FOREIGN=1         as if another program created the output just before: write it, then
//                                  refuse to overwrite it as the encoder does, and exit 1
//   FAKE_ENCODER_STDERR_MB=n       first write n mebibytes of messages to standard error
//   FAKE_ENCODER_IGNORE_TERM=1     go on through SIGTERM, so that only a forced end stops it
//   FAKE_ENCODER_OVERWRITE=1       with FAKE_ENCODER_WRITE_OUTPUT, write over an existing output
//   FAKE_ENCODER_CLOSE_ON=path     with FAKE_ENCODER_WRITE_OUTPUT, close the output once this path exists,
//                                  then create path.closed; FAKE_ENCODER_HOLD still holds the end
//   FAKE_ENCODER_BREAK=1           replace ffmpeg.exe in the working directory by a text file, so that
//                                  the next start fails
//   FAKE_ENCODER_FORK_WRITER=path  after the output, start a helper process that ignores SIGTERM, writes
//                                  its pid to path and, for a minute, writes the output again by name
//                                  whenever it is gone
//   FAKE_ENCODER_ESCAPE=path       after the output, start a helper that leaves the encoder's process
//                                  group and session (setsid, then a second fork), ignores SIGTERM,
//                                  writes its pid to path and, for a minute, writes the output again by
//                                  name whenever it is gone
//   FAKE_ENCODER_HELPERS=path      with FAKE_ENCODER_HOLD, start a short-lived double-forked helper every
//                                  10 ms until the hold path exists, writing to path how many were started
// The output is written before any wait, so that a stopped run leaves a partial file behind, and held
// open until the end.

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "FakeEncoder.h"

namespace {

std::int64_t wallTimeNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Read before anything of our own is opened, and without the listing's own descriptor.
std::vector<int> openDescriptors() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::string linkTarget(const char* path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path, buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

void signalStates(std::vector<int>& blocked, std::vector<int>& ignored) {
    sigset_t mask;
    sigemptyset(&mask);
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sigismember(&mask, sig) == 1) blocked.push_back(sig);
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ignored.push_back(sig);
    }
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The path in an FFREPORT setting: "file=" up to an unescaped ":", with "\x" for x and "%%" for "%".
std::string reportPath(const std::string& setting) {
    if (setting.rfind("file=", 0) != 0) return std::string();
    std::string path;
    for (std::size_t i = 5; i < setting.size() && setting[i] != ':'; ++i) {
        if (setting[i] == '\\' && i + 1 < setting.size()) {
            path += setting[++i];
        } else if (setting[i] == '%' && i + 1 < setting.size() && setting[i + 1] == '%') {
            path += setting[++i];
        } else {
            path += setting[i];
        }
    }
    return path;
}

// An argument as ffmpeg writes it into its report's header: quoted when it holds anything but plain
// characters, with every byte outside printable ASCII as \xNN, so the command stays on one line.
std::string reportArgument(const std::string& argument) {
    const auto plain = [](unsigned char c) {
        return (c >= '+' && c <= ':') || (c >= '@' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
    };
    if (std::all_of(argument.begin(), argument.end(), plain)) return argument;
    std::string out = "\"";
    for (const char signedByte : argument) {
        const auto c = static_cast<unsigned char>(signedByte);
        if (c == '\\' || c == '"' || c == '$' || c == '`') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < ' ' || c > '~') {
            static const char* const kHex = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int number(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text == nullptr || *text == '\0' ? fallback : std::atoi(text);
}

}  // namespace

int main(int argc, char** argv) {
    // Before the record, so that a caller who has seen the record knows a request will be ignored.
    if (number("FAKE_ENCODER_IGNORE_TERM", 0) == 1) std::signal(SIGTERM, SIG_IGN);
    vmc::fake::Run run;
    run.openDescriptors = openDescriptors();
    run.wallTimeNs = wallTimeNs();
    run.pid = static_cast<int>(::getpid());
    run.standardInput = linkTarget("/proc/self/fd/0");
    run.standardOutput = linkTarget("/proc/self/fd/1");
    run.standardError = linkTarget("/proc/self/fd/2");
    signalStates(run.blockedSignals, run.ignoredSignals);
    for (int i = 1; i < argc; ++i) run.arguments.push_back(argv[i]);
    if (const char* setting = std::getenv("FFREPORT")) run.report = setting;
    for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        if (const char* value = std::getenv(name)) run.environment.push_back(std::string(name) + "=" + value);

    if (const char* log = std::getenv("FAKE_ENCODER_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || !writeAll(fd, vmc::fake::formatRun(run))) return 97;
        ::close(fd);
    }
    if (const int mb = number("FAKE_ENCODER_STDERR_MB", 0); mb > 0) {
        const std::string chunk(1 << 20, 'e');
        for (int i = 0; i < mb; ++i) {
            if (!writeAll(2, chunk)) break;
        }
    }
    if (const char* setting = std::getenv("FFREPORT");
        setting != nullptr && std::getenv("FAKE_ENCODER_REPORT")) {
        const int fd = ::open(reportPath(setting).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return 96;
        std::string report = "Command line:\n" + reportArgument(argv[0]);
        for (int i = 1; i < argc; ++i) report += " " + reportArgument(argv[i]);
        report += "\n";
        std::string flood;
        while (flood.size() < static_cast<std::size_t>(number("FAKE_ENCODER_REPORT_FLOOD_KB", 0)) * 1024)
            flood += "[aac @ 0x5581d6a0c0] Input buffer exhausted before END element found\n";
        writeAll(fd, report + flood + std::getenv("FAKE_ENCODER_REPORT") + "\n");
        ::close(fd);
    }
    if (number("FAKE_ENCODER_FOREIGN", 0) == 1 && argc >= 2) {
        const int fd = ::open(argv[argc - 1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, "another program's file\n");
            ::close(fd);
        }
        if (const char* setting = std::getenv("FFREPORT")) {
            const int report =
                ::open(reportPath(setting).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (report >= 0) {
                writeAll(report, "Command line:\nffmpeg\nNot overwriting - exiting\n");
                ::close(report);
            }
        }
        return 1;
    }
    int output = -1;
    if (number("FAKE_ENCODER_WRITE_OUTPUT", 0) == 1) {
        if (argc < 2) return 1;
        // O_EXCL: like the encoder without -y, an existing output is never touched, unless told to.
        const int mode = number("FAKE_ENCODER_OVERWRITE", 0) == 1 ? O_TRUNC : O_EXCL;
        output = ::open(argv[argc - 1], O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0644);
        if (output < 0) return 1;
        // Held open to the end, as the encoder holds what it writes.
        if (!writeAll(output, "fake encoder output\n")) return 1;
    }
    if (const char* closeOn = std::getenv("FAKE_ENCODER_CLOSE_ON"); closeOn != nullptr && output >= 0) {
        while (::access(closeOn, F_OK) != 0) ::usleep(2000);
        ::close(output);
        output = -1;
        const int fd =
            ::open((std::string(closeOn) + ".closed").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return 94;
        ::close(fd);
    }
    if (const char* writer = std::getenv("FAKE_ENCODER_FORK_WRITER"); writer != nullptr && argc >= 2) {
        const pid_t helper = ::fork();
        if (helper == 0) {
            std::signal(SIGTERM, SIG_IGN);
            for (int i = 0; i < 3000; ++i) {
                ::usleep(20000);
                if (::access(argv[argc - 1], F_OK) == 0) continue;
                const int fd = ::open(argv[argc - 1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    writeAll(fd, "written again by the helper\n");
                    ::close(fd);
                }
            }
            ::_exit(0);
        }
        const int fd = ::open(writer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || helper < 0 || !writeAll(fd, std::to_string(helper) + "\n")) return 95;
        ::close(fd);
    }
    if (const char* escape = std::getenv("FAKE_ENCODER_ESCAPE"); escape != nullptr && argc >= 2) {
        const pid_t first = ::fork();
        if (first == 0) {
            ::setsid();
            if (::fork() != 0) ::_exit(0);
            std::signal(SIGTERM, SIG_IGN);
            // Whole or not at all, for a reader that waits for the file.
            const std::string part = std::string(escape) + ".part";
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || !writeAll(fd, std::to_string(::getpid()) + "\n")) ::_exit(1);
            ::close(fd);
            ::rename(part.c_str(), escape);
            for (int i = 0; i < 3000; ++i) {
                ::usleep(20000);
                if (::access(argv[argc - 1], F_OK) == 0) continue;
                const int again = ::open(argv[argc - 1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                if (again >= 0) {
                    writeAll(again, "written again by the helper\n");
                    ::close(again);
                }
            }
            ::_exit(0);
        }
        if (first < 0) return 95;
        int status = 0;
        ::waitpid(first, &status, 0);
        while (::access(escape, F_OK) != 0) ::usleep(1000);
    }
    if (number("FAKE_ENCODER_BREAK", 0) == 1) {
        ::unlink("ffmpeg.exe");
        const int fd = ::open("ffmpeg.exe", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeAll(fd, "not a program any more\n");
            ::close(fd);
        }
    }
    if (const char* helpers = std::getenv("FAKE_ENCODER_HELPERS");
        const char* hold = std::getenv("FAKE_ENCODER_HOLD")) {
        // Each helper's own child ends at once, an orphan handed to whoever takes the encoder's orphans in.
        for (long started = 1; helpers != nullptr && ::access(hold, F_OK) != 0; ++started) {
            const pid_t first = ::fork();
            if (first == 0) {
                if (::fork() != 0) ::_exit(0);
                ::usleep(1000);
                ::_exit(0);
            }
            if (first > 0) ::waitpid(first, nullptr, 0);
            const std::string part = std::string(helpers) + ".part";
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0 && writeAll(fd, std::to_string(started) + "\n")) ::rename(part.c_str(), helpers);
            if (fd >= 0) ::close(fd);
            ::usleep(10000);
        }
        while (::access(hold, F_OK) != 0) ::usleep(2000);
    }
    if (const int ms = number("FAKE_ENCODER_SLEEP_MS", 0); ms > 0) {
        timespec pause{ms / 1000, (ms % 1000) * 1000000L};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    // Even a quick failure of the encoder holds its output for tens of milliseconds (ffmpeg: some 40 ms
    // for a sound its container cannot hold); this one holds it long enough on a busy machine too. A
    // report of errors counts, as ffmpeg ends with 0 after an unfinished trailer.
    if (output >= 0 && (number("FAKE_ENCODER_SIGNAL", 0) > 0 || number("FAKE_ENCODER_EXIT", 0) != 0 ||
                        std::getenv("FAKE_ENCODER_REPORT") != nullptr)) {
        timespec pause{0, 200000000L};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    if (const int sig = number("FAKE_ENCODER_SIGNAL", 0); sig > 0) {
        std::signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(sig);
        return 98;  // the signal did not end us
    }
    return number("FAKE_ENCODER_EXIT", 0);
}
