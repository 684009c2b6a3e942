#include "platform/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/posix/StandardStreams.h"

extern char** environ;

namespace vmc::platform {
namespace {

// Everything the child needs between fork and exec, made beforehand: the child may only make calls that
// are safe after a fork in a program with threads, and allocates nothing.
struct ChildSetUp {
    const char* program;
    char* const* argv;
    char* const* envp;
    pid_t parent;
    int output;  // the program's own terminal for 1 and 2, or -1 for the null device
    int error;
    int report;  // where the child writes the error number when it cannot start the encoder
};

[[noreturn]] void failChild(int report, int error) {
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

int openNull(int flags) {
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    // Above the standard three, where the dup2 calls below cannot overwrite it.
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Closes the descriptors from `first` to `last` (-1: all above `first`).
bool closeRange(int first, int last) {
    if (last != -1 && last < first) return true;
    const unsigned end = last == -1 ? ~0u : static_cast<unsigned>(last);
    if (::close_range(static_cast<unsigned>(first), end, 0) == 0) return true;
    if (errno != ENOSYS) return false;
    // A kernel before 5.9.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t top = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < top && fd <= end; ++fd) ::close(static_cast<int>(fd));
    return true;
}

[[noreturn]] void startInChild(const ChildSetUp& setUp) {
    int report = setUp.report;
    if (report <= 2) {
        report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
        if (report < 0) ::_exit(127);
    }
    // Ended by the system when the program dies without a chance to end it (SIGKILL). The signal comes
    // when the thread that started the encoder ends: the batch starts it from the main thread.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failChild(report, errno);
    // The program died before the request took hold: nobody would end this encoder.
    if (::getppid() != setUp.parent) ::_exit(127);
    // A group of its own, so that a stop reaches whatever the encoder starts in turn.
    if (::setpgid(0, 0) != 0) failChild(report, errno);
    // The program's own handlers must not run here before the exec; a toolkit may ignore SIGPIPE for
    // itself, and the encoder starts with the default. Other ignored signals stay ignored for it.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &current) != 0) continue;
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (!handled && signal != SIGPIPE) continue;
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(signal, &standard, nullptr);
    }
    // The encoder must never wait for keyboard input. The program's own terminal from start-up, not
    // whatever a library has since put on 1 or 2; anything else (a pipe nobody reads, a closed pipe, a
    // file) gets nothing: it could stall or end the encoder.
    const int input = openNull(O_RDONLY);
    const int nothing = openNull(O_WRONLY);
    if (input < 0 || nothing < 0) failChild(report, errno);
    if (::dup2(input, 0) < 0 || ::dup2(setUp.output >= 0 ? setUp.output : nothing, 1) < 0 ||
        ::dup2(setUp.error >= 0 ? setUp.error : nothing, 2) < 0)
        failChild(report, errno);
    // None of the program's descriptors reach the encoder; the report pipe closes itself at the exec.
    if (!closeRange(3, report - 1) || !closeRange(report + 1, -1)) failChild(report, errno);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // execve, not a variant that searches: the program is never looked up along PATH.
    ::execve(setUp.program, setUp.argv, setUp.envp);
    failChild(report, errno);
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
#else
    (void)pid;
    return -1;
#endif
}

// The process group of the encoder that runs now, for the way out when the program ends unexpectedly.
std::atomic<pid_t> runningGroup{0};

// Ends whatever is left of the encoder's group and waits, briefly, until it is gone, so that nothing of
// it writes after this returns.
void endGroup(pid_t group) {
    if (group <= 0 || ::kill(-group, SIGKILL) != 0) return;
    for (int i = 0; i < 200 && ::kill(-group, 0) == 0; ++i) ::usleep(5000);
}

// Returns the pid on success, -1 with errno set otherwise.
pid_t waitForEnd(pid_t pid, int& status) {
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got == -1 && errno == EINTR);
    return got;
}

// The program's environment without `unset` and with `extra` set on top.
std::vector<std::string> environmentWith(const EncoderCall& call) {
    const auto& extra = call.environment;
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const auto& e) { return e.first == name; }) ||
            std::find(call.unsetEnvironment.begin(), call.unsetEnvironment.end(), name) !=
                call.unsetEnvironment.end();
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace

EncoderProcess EncoderProcess::start(const EncoderCall& call) {
    // A NUL would cut an argument short, and the encoder would run another command than the one logged.
    const auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    const auto badVariable = [&](const auto& v) {
        return v.first.empty() || v.first.find('=') != std::string::npos || hasNul(v.first) ||
               hasNul(v.second);
    };
    if (hasNul(call.program) || std::any_of(call.arguments.begin(), call.arguments.end(), hasNul) ||
        std::any_of(call.environment.begin(), call.environment.end(), badVariable))
        throw StartFailure(call.commandLine, EINVAL);
    std::vector<char*> argv;
    argv.reserve(call.arguments.size() + 2);
    argv.push_back(const_cast<char*>(call.program.c_str()));
    for (const std::string& argument : call.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (!call.environment.empty() || !call.unsetEnvironment.empty()) {
        environment = environmentWith(call);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw StartFailure(call.commandLine, errno);
    const ChildSetUp setUp{call.program.c_str(),
                           argv.data(),
                           envp.empty() ? environ : envp.data(),
                           ::getpid(),
                           encoderStandardOutput(),
                           encoderStandardError(),
                           report[1]};
    // No handler of the program's may run in the child before it has put back the defaults.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) startInChild(setUp);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        throw StartFailure(call.commandLine, forkError);
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);  // nothing arrives once the exec has closed the pipe
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        int status = 0;
        waitForEnd(pid, status);
        throw StartFailure(call.commandLine, got == sizeof error ? error : EIO);
    }

    runningGroup = pid;
    EncoderProcess process;
    process.commandLine_ = call.commandLine;
    process.pid_ = pid;
    process.notifier_ = openPidFd(pid);
    return process;
}

void endRunningEncoder() {
    const pid_t group = runningGroup.exchange(0);
    if (group > 0) ::kill(-group, SIGKILL);
}

EncoderProcess::~EncoderProcess() {
    if (notifier_ >= 0) ::close(static_cast<int>(notifier_));
    if (pid_ > 0 && !waited_) {
        int status = 0;
        waitForEnd(static_cast<pid_t>(pid_), status);
    }
}

std::intptr_t EncoderProcess::endNotifier() const { return notifier_; }

EncoderExit EncoderProcess::wait() {
    if (waited_) return exit_;
    if (pid_ <= 0) throw WaitFailure(commandLine_, ECHILD);
    int status = 0;
    if (waitForEnd(static_cast<pid_t>(pid_), status) == -1) failWait(errno);
    return ended(status);
}

std::optional<EncoderExit> EncoderProcess::tryWait() {
    if (waited_) return exit_;
    if (pid_ <= 0) throw WaitFailure(commandLine_, ECHILD);
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    } while (got == -1 && errno == EINTR);
    if (got == 0) return std::nullopt;
    if (got == -1) failWait(errno);
    return ended(status);
}

void EncoderProcess::failWait(int error) {
    // Whatever is left of the encoder's group would go on writing where the batch can no longer see it.
    // An ignored SIGCHLD, the likely cause, has reaped the encoder already, but not what it started.
    const pid_t group = static_cast<pid_t>(pid_);
    endGroup(group);
    pid_t expected = group;
    runningGroup.compare_exchange_strong(expected, 0);
    if (notifier_ >= 0) ::close(static_cast<int>(notifier_));
    notifier_ = -1;
    pid_ = -1;
    throw WaitFailure(commandLine_, error);
}

EncoderExit EncoderProcess::ended(int status) {
    waited_ = true;
    // Runs are one at a time: nothing the encoder started may go on beside the next one, or write to
    // an output after the batch has judged or removed it.
    const pid_t group = static_cast<pid_t>(pid_);
    endGroup(group);
    pid_t expected = group;
    runningGroup.compare_exchange_strong(expected, 0);
    if (WIFSIGNALED(status)) {
        exit_ = EncoderExit{128 + WTERMSIG(status), WTERMSIG(status)};
    } else {
        exit_ = EncoderExit{WEXITSTATUS(status), 0};
    }
    return exit_;
}

// Only while the encoder has not been reaped: until then its number is its group's and no one else's.
void EncoderProcess::requestEnd() {
    if (pid_ > 0 && !waited_) ::kill(-static_cast<pid_t>(pid_), SIGTERM);
}

void EncoderProcess::forceEnd() {
    if (pid_ > 0 && !waited_) ::kill(-static_cast<pid_t>(pid_), SIGKILL);
}

}  // namespace vmc::platform
