#include "platform/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/PrivateFiles.h"
#include "platform/Process.h"
#include "platform/posix/StandardStreams.h"

namespace vmc::platform {
namespace {

int savedOutput = -1;
int savedError = -1;
int requestPipe[2] = {-1, -1};

// Above the standard three and whatever a library opens early, out of the way of both.
int keepCopy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 10); }

void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(requestPipe[1], &byte, 1);
    errno = saved;
}

// Signals of a crash. Whatever handled them before (a sanitizer, say) still gets them afterwards.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every other signal whose default action ends the program. SIGTERM, SIGINT and SIGHUP are not among
// them: they stop the batch through the window. SIGKILL and SIGSTOP cannot be caught.
constexpr int kEndingSignals[] = {
    SIGQUIT,   SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
struct sigaction previousAction[NSIG];

// No end of the program may leave an encoder writing on unwatched; then the signal does what it did
// before.
void onEndingSignal(int signal) {
    endRunningEncoder();
    removePrivateFoldersOnTheWayOut();
    removeHeldClaimOnTheWayOut();
    ::sigaction(signal, &previousAction[signal], nullptr);
    ::raise(signal);
}

void catchOnTheWayOut(int signal, bool onlyWhenDefault) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) return;
    // An ignored signal ends nothing; one a library already handles is its own.
    const bool standard = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    if (onlyWhenDefault && !standard) return;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    ::sigaction(signal, &action, &previousAction[signal]);
}

// Never destroyed: the way out at exit() runs after static destructors.
std::function<void()>& exitHook() {
    static auto* hook = new std::function<void()>();
    return *hook;
}

void endEncoderOnTheWayOut() {
    // The toolkit ends the program with exit() when it loses the display, among other ways.
    std::atexit([] {
        if (const std::function<void()> hook = std::exchange(exitHook(), nullptr)) {
            try {
                hook();
            } catch (...) {
                // Whatever it could not do, the encoder still ends below.
            }
        }
        endRunningEncoder();
        removePrivateFoldersOnTheWayOut();
        removeHeldClaimOnTheWayOut();
    });
    for (const int signal : kCrashSignals) catchOnTheWayOut(signal, false);
    for (const int signal : kEndingSignals) catchOnTheWayOut(signal, true);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catchOnTheWayOut(signal, true);
}

// An absolute path to a folder that is neither the root nor the working directory.
bool fitForTemporaryFiles(const char* path) {
    struct stat st {
    }, root{}, here{};
    const auto same = [](const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    };
    return path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::stat("/", &root) == 0 &&
           !same(st, root) && (::stat(".", &here) != 0 || !same(st, here));
}

}  // namespace

int encoderStandardOutput() { return savedOutput; }
int encoderStandardError() { return savedError; }

void prepareProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) ::close(opened);
    }
    // Only a terminal is handed on to the encoder.
    if (savedOutput < 0 && ::isatty(1) == 1) savedOutput = keepCopy(1);
    if (savedError < 0 && ::isatty(2) == 1) savedError = keepCopy(2);
    // A closed pipe on 1 or 2 must not end the program at its next message; the encoder gets the default.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    // The toolkit puts files of its own into TMPDIR, even one that is relative or missing: without it,
    // they go to the system's temporary folder instead of the working directory or the root.
    if (const char* temporary = std::getenv("TMPDIR");
        temporary != nullptr && !fitForTemporaryFiles(temporary))
        ::unsetenv("TMPDIR");

    settleRuntimeFolder();
    // Without a session bus, the bus library would start one of its own for the display (dbus-launch)
    // that outlives the program by hours; an address it cannot use makes it do without.
    if (const std::string runtime = environmentVariable("XDG_RUNTIME_DIR");
        environmentVariable("DBUS_SESSION_BUS_ADDRESS").empty()) {
        struct stat bus {};
        if (runtime.empty() || ::lstat((runtime + "/bus").c_str(), &bus) != 0 || !S_ISSOCK(bus.st_mode))
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }

    sigset_t relied;
    sigemptyset(&relied);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&relied, signal);
        // An ignored SIGCHLD makes the system reap the encoder itself, and the wait then fails.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    ::sigprocmask(SIG_UNBLOCK, &relied, nullptr);

    // The encoder runs in a process group of its own, which a terminal counts as in the background: with
    // "stty tostop" its first message would stop it for good. Ignored signals stay ignored for it.
    for (const int signal : {SIGTTOU, SIGTTIN}) {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    static bool once = false;
    if (!once) endEncoderOnTheWayOut();
    once = true;
}

void onExitWhileBusy(std::function<void()> hook) { exitHook() = std::move(hook); }

int terminationRequests() {
    if (requestPipe[0] >= 0) return requestPipe[0];
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
    return requestPipe[0];
}

bool takeTerminationRequests() {
    if (requestPipe[0] < 0) return false;
    bool any = false;
    char buffer[64];
    while (::read(requestPipe[0], buffer, sizeof buffer) > 0) any = true;
    return any;
}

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
    std::tm tm{};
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
