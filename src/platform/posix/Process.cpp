#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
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
        // The program's own terminal from start-up, not whatever a library has since put on 1 or 2. Anything
        // else (a pipe nobody reads, a closed pipe, a file) gets nothing: it could stall or end the encoder.
        for (const auto& [kept, target] :
             {std::pair{encoderStandardOutput(), 1}, std::pair{encoderStandardError(), 2}}) {
            const int error =
                kept >= 0 ? ::posix_spawn_file_actions_adddup2(&actions_, kept, target)
                          : ::posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0);
            if (error != 0) return error;
        }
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
        // A group of its own, so that a stop reaches whatever the encoder starts in turn.
        if (const int error = ::posix_spawnattr_setpgroup(&attributes_, 0)) return error;
        return ::posix_spawnattr_setflags(
            &attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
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

    SpawnSettings settings;
    if (const int error = settings.prepare()) throw StartFailure(call.commandLine, error);
    // posix_spawn, not posix_spawnp: the program is never looked up along PATH.
    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, call.program.c_str(), settings.actions(), settings.attributes(),
                                        argv.data(), envp.empty() ? environ : envp.data())) {
        throw StartFailure(call.commandLine, error);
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
        // Left before its wait, by an error on the way: nothing of it may go on writing unobserved, and
        // the program must not hang on an encode no one waits for.
        forceEnd();
        int status = 0;
        if (waitForEnd(static_cast<pid_t>(pid_), status) != -1) ended(status);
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
