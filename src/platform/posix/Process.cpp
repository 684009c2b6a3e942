#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/posix/StandardStreams.h"

extern char** environ;

namespace vmc::platform {
namespace {

// Everything the child needs between its start and exec, made beforehand: the child may only make calls
// that are safe there (it shares the program's memory), and allocates nothing.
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

// Started without copying the program's memory: the child borrows it until its exec, while the thread
// that starts it waits, so that a large window starts an encoder as cheaply as a small program. The
// child writes nothing but its own stack frames and makes only system calls, as startInChild does.
__attribute__((noinline)) pid_t startChild(const ChildSetUp& setUp) {
    const pid_t pid = ::vfork();
    if (pid == 0) startInChild(setUp);
    return pid;
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
#else
    (void)pid;
    return -1;
#endif
}

// The encoder that runs now, for the way out when the program ends unexpectedly: its pid, which is also
// its process group, and its start time.
std::atomic<pid_t> runningGroup{0};
std::atomic<unsigned long long> runningSince{0};

// What follows reads /proc and runs inside signal handlers too: no allocation, no stdio, only calls
// that are safe there.

char* appendNumber(char* out, unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return out;
}

char* appendText(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    *out = '\0';
    return out;
}

// "/proc/<pid>" followed by `rest`.
void procPath(char* out, pid_t pid, const char* rest) {
    appendText(appendNumber(appendText(out, "/proc/"), static_cast<unsigned long long>(pid)), rest);
}

struct ProcessState {
    char state = 0;                  // 0: no such process
    unsigned long long started = 0;  // clock ticks since boot
};

ProcessState processState(pid_t pid) {
    char path[64];
    procPath(path, pid, "/stat");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[1024];
    ssize_t got;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return {};
    text[got] = '\0';
    // The name in brackets may hold anything, brackets and spaces included: the fields follow the last ')'.
    const char* at = nullptr;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c == ')') at = c;
    if (at == nullptr || at[1] != ' ' || at[2] == '\0') return {};
    ProcessState result;
    result.state = at[2];
    // The start time is the 20th field after the state.
    at += 3;
    for (int field = 0; field < 19 && *at != '\0'; ++at)
        if (*at == ' ') ++field;
    while (*at >= '0' && *at <= '9')
        result.started = result.started * 10 + static_cast<unsigned>(*at++ - '0');
    return result;
}

bool alive(const ProcessState& s) { return s.state != 0 && s.state != 'Z' && s.state != 'X'; }

constexpr int kMostProcesses = 1024;

struct ProcessList {
    pid_t pids[kMostProcesses];
    int count = 0;
    void add(pid_t pid) {
        for (int i = 0; i < count; ++i)
            if (pids[i] == pid) return;
        if (count < kMostProcesses) pids[count++] = pid;
    }
};

// The children of every thread of `pid`: each thread has its own list, and a subreaper takes orphans
// in on any of its threads.
void addChildren(pid_t pid, ProcessList& list) {
    char path[64];
    procPath(path, pid, "/task");
    const int tasks = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return;
    alignas(8) char entries[1024];
    for (;;) {
        const ssize_t got = ::getdents64(tasks, entries, sizeof entries);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            unsigned short length = 0;
            std::memcpy(&length, entries + at + offsetof(struct dirent64, d_reclen), sizeof length);
            const char* name = entries + at + offsetof(struct dirent64, d_name);
            at += length;
            if (length == 0) break;
            if (*name < '0' || *name > '9') continue;
            char childrenPath[96];
            appendText(appendText(appendText(childrenPath, path), "/"), name);
            appendText(childrenPath + std::strlen(childrenPath), "/children");
            const int fd = ::open(childrenPath, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char text[512];
            unsigned long long number = 0;
            bool inNumber = false;
            for (;;) {
                const ssize_t n = ::read(fd, text, sizeof text);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                for (ssize_t i = 0; i < n; ++i) {
                    if (text[i] >= '0' && text[i] <= '9') {
                        number = number * 10 + static_cast<unsigned>(text[i] - '0');
                        inNumber = true;
                    } else if (inNumber) {
                        list.add(static_cast<pid_t>(number));
                        number = 0;
                        inNumber = false;
                    }
                }
            }
            if (inNumber) list.add(static_cast<pid_t>(number));
            ::close(fd);
        }
    }
    ::close(tasks);
}

// Children of the program's own that started in the same clock tick as an encoder, before it: the
// start time cannot tell them from the encoder's orphans. Rarely more than none.
struct OlderChild {
    std::atomic<pid_t> pid{0};
    std::atomic<unsigned long long> started{0};
};
OlderChild olderChildren[16];
std::atomic<unsigned> olderCount{0};

bool olderChild(pid_t pid, unsigned long long started) {
    for (const OlderChild& older : olderChildren)
        if (older.pid == pid && older.started == started) return true;
    return false;
}

void rememberOlderChildren(const ProcessList& before, unsigned long long since) {
    for (int i = 0; i < before.count; ++i) {
        const ProcessState state = processState(before.pids[i]);
        if (state.state == 0 || state.started < since || olderChild(before.pids[i], state.started)) continue;
        OlderChild& slot = olderChildren[olderCount++ % std::size(olderChildren)];
        slot.pid = before.pids[i];
        slot.started = state.started;
    }
}

// The children this program has taken in as the subreaper since the encoder started: whatever the
// encoder's tree left orphaned, running or not yet reaped.
void collectTaken(pid_t encoder, unsigned long long since, ProcessList& taken) {
    ProcessList own;
    addChildren(::getpid(), own);
    for (int i = 0; i < own.count; ++i) {
        const pid_t child = own.pids[i];
        if (child == encoder) continue;
        const ProcessState state = processState(child);
        if (state.state == 0 || state.started < since || olderChild(child, state.started)) continue;
        taken.add(child);
    }
}

// The encoder's tree: the encoder itself while it is not reaped (`encoder` > 0), what this program has
// taken in, and every descendant of those, whether or not it left the encoder's process group.
void collectTree(pid_t encoder, unsigned long long since, ProcessList& tree, ProcessList& taken) {
    if (encoder > 0) tree.add(encoder);
    collectTaken(encoder, since, taken);
    for (int i = 0; i < taken.count; ++i) tree.add(taken.pids[i]);
    for (int i = 0; i < tree.count; ++i) addChildren(tree.pids[i], tree);
}

// Ends the encoder's whole tree with SIGKILL and reaps what of it this program has taken in, round
// after round: a process that forks while it is being ended leaves an orphan, which comes to this
// program and is taken by the next round. `encoder` > 0 is a started encoder that has not been reaped;
// its children come here once it is gone, so the rounds go on until it is. Gives up after two seconds
// (a process stuck in the kernel).
void endTree(pid_t encoder, unsigned long long since) {
    for (int round = 0; round < 400; ++round) {
        ProcessList tree, taken;
        collectTree(encoder, since, tree, taken);
        bool left = false;
        for (int i = 0; i < tree.count; ++i) {
            const ProcessState state = processState(tree.pids[i]);
            if (!alive(state)) continue;
            ::kill(tree.pids[i], SIGKILL);
            left = true;
        }
        for (int i = 0; i < taken.count; ++i) {
            int status = 0;
            if (::waitpid(taken.pids[i], &status, WNOHANG) == 0) left = true;
        }
        if (encoder > 0 && alive(processState(encoder))) left = true;
        // A process that ended between the reading of this program's children and that of its own has
        // handed its children to this program unseen: they show only in a reading made after its end.
        if (!left) {
            ProcessList arrived;
            collectTaken(encoder, since, arrived);
            left = arrived.count > 0;
        }
        if (!left) return;
        timespec pause{0, 5000000};
        ::nanosleep(&pause, nullptr);
    }
}

// Ends whatever is left of the encoder's group and tree and waits, briefly, until it is gone, so that
// nothing of it writes after this returns.
void endGroup(pid_t group, unsigned long long since) {
    if (group <= 0) return;
    ::kill(-group, SIGKILL);
    endTree(0, since);
    for (int i = 0; i < 200 && ::kill(-group, 0) == 0; ++i) ::usleep(5000);
}

}  // namespace

// Looks for the file at the output path among the files the encoder's tree holds open: on every change
// of that name the folder reports, and now and then besides (a folder on a network share may report
// nothing): every 50 ms where the folder cannot be watched, every 250 ms where it can. ffmpeg holds its
// output open for as long as it writes, yet a quick failure closes it within tens of milliseconds, so
// the looks are woken by the folder itself rather than by a clock.
constexpr int kLookMs = 50;
constexpr int kLookMsWatched = 250;

class OutputWatch {
public:
    explicit OutputWatch(const std::string& path) : path_(path) {
        const std::size_t slash = path.find_last_of('/');
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        // Set before the encoder starts, so that its creating the file is seen however soon it comes.
        notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (notify_ >= 0 && ::inotify_add_watch(notify_, folder.c_str(),
                                                IN_CREATE | IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            ::close(notify_);
            notify_ = -1;
        }
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    }
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;
    ~OutputWatch() {
        stop();
        for (const int fd : {notify_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }

    void follow(pid_t encoder, unsigned long long since) {
        encoder_ = encoder;
        since_ = since;
        if (wake_[0] < 0) return;
        // The program's signals are handled by its other threads.
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread: the looks before an end still give what proof there is.
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    // One look, now: while the encoder is alive it still holds what it writes.
    void look() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (held_ || encoder_ <= 0) return;
        struct stat at {};
        if (::lstat(path_.c_str(), &at) != 0 || !S_ISREG(at.st_mode)) return;
        ProcessList tree, taken;
        collectTree(encoder_, since_, tree, taken);
        for (int i = 0; i < tree.count; ++i) {
            const int own = openHeld(tree.pids[i], at);
            if (own < 0) continue;
            HeldFile file(own,
                          {static_cast<std::uint64_t>(at.st_dev), static_cast<std::uint64_t>(at.st_ino)});
            try {
                held_ = std::make_shared<const HeldFile>(std::move(file));
            } catch (const std::bad_alloc&) {
                // No proof, and so nothing is removed.
            }
            return;
        }
    }

    // Ends the looks; what was seen stays.
    void stop() {
        if (!thread_.joinable()) return;
        const char byte = 0;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
    }

    HeldOutput held() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

    // Ends the looks and says what they saw.
    HeldOutput finish() {
        stop();
        return held();
    }

private:
    // A descriptor of this program's own on `file` when `pid` holds it open, -1 otherwise. Opened through
    // the process's descriptor, it is that very file whatever its name leads to by now, and it keeps the
    // file's number from passing to another file for as long as the batch may act on it.
    static int openHeld(pid_t pid, const struct stat& file) {
        char path[64];
        procPath(path, pid, "/fd");
        DIR* fds = ::opendir(path);
        if (fds == nullptr) return -1;
        int own = -1;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            struct stat opened {};
            if (::fstatat(::dirfd(fds), entry->d_name, &opened, 0) != 0 || opened.st_dev != file.st_dev ||
                opened.st_ino != file.st_ino)
                continue;
            // O_PATH: no read permission needed, and nothing the file's system could block on.
            own = ::openat(::dirfd(fds), entry->d_name, O_PATH | O_CLOEXEC);
            struct stat kept {};
            // The number may have been closed and reused for another file since the look.
            if (own >= 0 &&
                (::fstat(own, &kept) != 0 || kept.st_dev != file.st_dev || kept.st_ino != file.st_ino)) {
                ::close(own);
                own = -1;
            }
            if (own >= 0) break;
        }
        ::closedir(fds);
        return own;
    }

    void run() {
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd watched[2] = {{wake_[0], POLLIN, 0}, {notify_, POLLIN, 0}};
            const int ready = ::poll(watched, notify_ >= 0 ? 2 : 1, notify_ >= 0 ? kLookMsWatched : kLookMs);
            if (ready < 0 && errno != EINTR) return;
            if (watched[0].revents != 0) return;
            if (notify_ >= 0 && watched[1].revents != 0) {
                bool named = false;
                ssize_t got;
                while ((got = ::read(notify_, events, sizeof events)) > 0) {
                    for (ssize_t at = 0; at < got;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                        if (event->len > 0 && name_ == event->name) named = true;
                        if (event->mask & IN_Q_OVERFLOW) named = true;
                        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    }
                }
                if (!named) continue;
            }
            look();
            if (held()) return;
        }
    }

    std::string path_;
    std::string name_;
    int notify_ = -1;
    int wake_[2] = {-1, -1};
    pid_t encoder_ = 0;
    unsigned long long since_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    HeldOutput held_;
};

namespace {

// Once per program: orphans of the encoder's tree come to this program rather than to init, where they
// can still be found and ended.
void becomeSubreaper() {
    static const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)done;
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

    becomeSubreaper();
    std::shared_ptr<OutputWatch> watch;
    if (!call.output.empty() && !hasNul(call.output)) watch = std::make_shared<OutputWatch>(call.output);
    ProcessList before;
    addChildren(::getpid(), before);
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
    const pid_t pid = startChild(setUp);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        throw StartFailure(call.commandLine, forkError);
    }
    // Read before the child can be reaped: the time that tells the encoder's orphans from older children.
    const unsigned long long started = processState(pid).started;
    rememberOlderChildren(before, started);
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

    runningSince = started;
    runningGroup = pid;
    EncoderProcess process;
    process.commandLine_ = call.commandLine;
    process.pid_ = pid;
    process.started_ = started;
    process.notifier_ = openPidFd(pid);
    if (watch) {
        watch->follow(pid, started);
        process.watch_ = std::move(watch);
    }
    return process;
}

void endRunningEncoder() {
    const pid_t group = runningGroup.exchange(0);
    if (group <= 0) return;
    ::kill(-group, SIGKILL);
    endTree(group, runningSince);
}

EncoderProcess::~EncoderProcess() {
    if (watch_) watch_->stop();
    if (notifier_ >= 0) ::close(static_cast<int>(notifier_));
    if (pid_ > 0 && !waited_) {
        // Left before its wait, by an error on the way: nothing of it may go on writing unobserved, and
        // the program must not hang on an encode no one waits for.
        forceEnd();
        int status = 0;
        waitForEnd(static_cast<pid_t>(pid_), status);
        endGroup(static_cast<pid_t>(pid_), started_);
        pid_t expected = static_cast<pid_t>(pid_);
        runningGroup.compare_exchange_strong(expected, 0);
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
    // Whatever is left of the encoder's tree would go on writing where the batch can no longer see it.
    // An ignored SIGCHLD, the likely cause, has reaped the encoder already, but not what it started.
    const pid_t group = static_cast<pid_t>(pid_);
    endGroup(group, started_);
    pid_t expected = group;
    runningGroup.compare_exchange_strong(expected, 0);
    const HeldOutput held = watch_ ? watch_->finish() : nullptr;
    if (notifier_ >= 0) ::close(static_cast<int>(notifier_));
    notifier_ = -1;
    pid_ = -1;
    throw WaitFailure(commandLine_, error, held);
}

EncoderExit EncoderProcess::ended(int status) {
    waited_ = true;
    // Runs are one at a time: nothing the encoder started may go on beside the next one, or write to
    // an output after the batch has judged or removed it, not even a helper that left its group.
    const pid_t group = static_cast<pid_t>(pid_);
    endGroup(group, started_);
    pid_t expected = group;
    runningGroup.compare_exchange_strong(expected, 0);
    const HeldOutput held = watch_ ? watch_->finish() : nullptr;
    if (WIFSIGNALED(status)) {
        exit_ = EncoderExit{128 + WTERMSIG(status), WTERMSIG(status), held};
    } else {
        exit_ = EncoderExit{WEXITSTATUS(status), 0, held};
    }
    return exit_;
}

// Only while the encoder has not been reaped: until then its number is its group's and no one else's.
void EncoderProcess::requestEnd() {
    if (pid_ <= 0 || waited_) return;
    if (watch_) watch_->look();  // the last moment the encoder surely still holds its output
    const pid_t group = static_cast<pid_t>(pid_);
    ::kill(-group, SIGTERM);
    // A helper that left the group gets the same request, so that it too can close its files.
    ProcessList tree, taken;
    collectTree(group, started_, tree, taken);
    for (int i = 0; i < tree.count; ++i)
        if (::getpgid(tree.pids[i]) != group) ::kill(tree.pids[i], SIGTERM);
}

void EncoderProcess::collectEndedOrphans() {
    if (pid_ <= 0 || waited_) return;
    ProcessList taken;
    collectTaken(static_cast<pid_t>(pid_), started_, taken);
    for (int i = 0; i < taken.count; ++i) {
        if (processState(taken.pids[i]).state != 'Z') continue;
        int status = 0;
        ::waitpid(taken.pids[i], &status, WNOHANG);
    }
}

void EncoderProcess::forceEnd() {
    if (pid_ <= 0 || waited_) return;
    if (watch_) watch_->look();
    ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    endTree(static_cast<pid_t>(pid_), started_);
}

}  // namespace vmc::platform
