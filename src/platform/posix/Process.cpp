#include "platform/Process.h"

#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace vmc::platform {
namespace {

// The child's set-up, done by posix_spawn between fork and exec.
class SpawnSettings {
public:
    SpawnSettings() = default;
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        if (actionsReady_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attributesReady_) ::posix_spawnattr_destroy(&attributes_);
    }

    // Returns 0 or an error number.
    int prepare() {
        if (const int error = ::posix_spawn_file_actions_init(&actions_)) return error;
        actionsReady_ = true;
        // The encoder must never wait for keyboard input, and sees none of our descriptors.
        if (const int error = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0))
            return error;
        if (const int error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return error;

        if (const int error = ::posix_spawnattr_init(&attributes_)) return error;
        attributesReady_ = true;
        // A toolkit may block signals or ignore SIGPIPE for itself; the encoder starts with the defaults.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (const int error = ::posix_spawnattr_setsigmask(&attributes_, &none)) return error;
        if (const int error = ::posix_spawnattr_setsigdefault(&attributes_, &defaults)) return error;
        return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
#else
    (void)pid;
    return -1;
#endif
}

// Returns the pid on success, -1 with errno set otherwise.
pid_t waitForEnd(pid_t pid, int& status) {
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got == -1 && errno == EINTR);
    return got;
}

}  // namespace

EncoderProcess EncoderProcess::start(const EncoderCall& call) {
    // A NUL would cut an argument short, and the encoder would run another command than the one logged.
    const auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    if (hasNul(call.program) || std::any_of(call.arguments.begin(), call.arguments.end(), hasNul))
        throw StartFailure(call.commandLine, EINVAL);
    std::vector<char*> argv;
    argv.reserve(call.arguments.size() + 2);
    argv.push_back(const_cast<char*>(call.program.c_str()));
    for (const std::string& argument : call.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSettings settings;
    if (const int error = settings.prepare()) throw StartFailure(call.commandLine, error);
    // posix_spawn, not posix_spawnp: the program is never looked up along PATH.
    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, call.program.c_str(), settings.actions(), settings.attributes(),
                                        argv.data(), environ)) {
        throw StartFailure(call.commandLine, error);
    }

    EncoderProcess process;
    process.commandLine_ = call.commandLine;
    process.pid_ = pid;
    process.notifier_ = openPidFd(pid);
    return process;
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
    if (pid_ <= 0) throw StartFailure(commandLine_, ECHILD);
    int status = 0;
    if (waitForEnd(static_cast<pid_t>(pid_), status) == -1) {
        const int error = errno;
        if (notifier_ >= 0) ::close(static_cast<int>(notifier_));
        notifier_ = -1;
        pid_ = -1;
        throw StartFailure(commandLine_, error);
    }
    waited_ = true;
    if (WIFSIGNALED(status)) {
        exit_ = EncoderExit{128 + WTERMSIG(status), WTERMSIG(status)};
    } else {
        exit_ = EncoderExit{WEXITSTATUS(status), 0};
    }
    return exit_;
}

}  // namespace vmc::platform
