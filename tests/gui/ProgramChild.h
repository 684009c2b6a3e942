#pragma once

// The real program's start-up routine in a child process of a test, with the fake encoder in a
// temporary tree: the child lists the sources, chooses the output folder, presses Start Process, answers
// the boxes and notes what it saw in a report that the test reads. A test program's main() hands over
// to childMain() when VMC_TEST_CHILD is "program".

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "app/Program.h"
#include "fake_encoder/FakeEncoder.h"
#include "gui/LogPane.h"
#include "gui/MainForm.h"

extern char** environ;

namespace vmc::test {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool processGone(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Ended, whether or not its parent has collected it yet.
inline bool processEnded(int pid) {
    if (processGone(pid)) return true;
    const std::string stat = [&] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A temporary tree: work/ is the working directory with the fake encoder as ffmpeg.exe, in/ the
// sources, out/ the output folder, runs.log the fake encoder's record.
struct Tree {
    vmc::test::ScopedWorkingDirectory dir{QStringLiteral("work")};
    fs::path root = dir.root().toStdString();
    fs::path work = root / "work";
    fs::path in = root / "in";
    fs::path out = root / "out";
    fs::path log = root / "runs.log";
    fs::path report = root / "child-report.txt";

    Tree() {
        for (const fs::path& folder : {in, out}) fs::create_directories(folder);
        fs::create_symlink(FAKE_ENCODER, work / "ffmpeg.exe");
    }
    // A failed row may have killed its child before the child could end its encoder.
    ~Tree() {
        for (const vmc::fake::Run& run : runs()) {
            ::kill(-run.pid, SIGKILL);
            ::kill(run.pid, SIGKILL);
        }
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    std::string source(const std::string& name) const {
        writeFile(in / name, "source bytes\n");
        return (in / name).string();
    }
    std::vector<vmc::fake::Run> runs() const { return vmc::fake::readRuns(log.string()); }
    bool outputEmpty() const { return fs::is_empty(out); }
};

// How the child is started: what it inherits besides the tree.
struct ChildStart {
    bool closeOutputAndError = false;
    std::string platform = "offscreen";   // "xcb" for a real display
    std::string errorFile = "/dev/null";  // where the child's standard error goes
    std::string stopAnswer;               // the button to press in the stop question; default: its default
    bool keepOpen = false;                // the window stays open after the final box
    int answerAfterMs = 0;                // how long each box stays open before it is answered; -1: never
    bool ignoreChildSignal = false;
    bool ownProcessGroup = false;
    int outputAndError = -1;               // a descriptor to put on 1 and 2 instead
    std::vector<std::string> environment;  // NAME=value on top of this process's environment
    std::vector<std::string> unset;        // names of this process's environment to leave out
};

// The real program's start-up routine in a child: it lists `sources`, chooses the tree's output folder,
// presses Start Process, answers every box with its default button and writes what it saw to the
// report. Returns the child's pid.
inline pid_t startChild(const Tree& tree, const std::vector<std::string>& sources, const ChildStart& how) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("FAKE_ENCODER_", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(how.environment.begin(), how.environment.end(),
                        [&](const std::string& wanted) { return wanted.rfind(name + "=", 0) == 0; });
        if (replaced || std::find(how.unset.begin(), how.unset.end(), name) != how.unset.end()) continue;
        env.push_back(entry);
    }
    std::string list;
    for (const std::string& s : sources) list += s + "\n";
    env.push_back("VMC_TEST_CHILD=program");
    env.push_back("VMC_CHILD_SOURCES=" + list);
    env.push_back("VMC_CHILD_OUT=" + tree.out.string());
    env.push_back("VMC_CHILD_REPORT=" + tree.report.string());
    env.push_back("QT_QPA_PLATFORM=" + how.platform);
    if (!how.stopAnswer.empty()) env.push_back("VMC_CHILD_STOP_ANSWER=" + how.stopAnswer);
    if (how.keepOpen) env.push_back("VMC_CHILD_KEEP_OPEN=1");
    env.push_back("VMC_CHILD_ANSWER_AFTER_MS=" + std::to_string(how.answerAfterMs));
    env.push_back("FAKE_ENCODER_LOG=" + tree.log.string());
    env.push_back("FAKE_ENCODER_WRITE_OUTPUT=1");
    env.insert(env.end(), how.environment.begin(), how.environment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, tree.work.c_str());
    if (how.closeOutputAndError) {
        posix_spawn_file_actions_addclose(&actions, 1);
        posix_spawn_file_actions_addclose(&actions, 2);
    } else if (how.outputAndError >= 0) {
        posix_spawn_file_actions_adddup2(&actions, how.outputAndError, 1);
        posix_spawn_file_actions_adddup2(&actions, how.outputAndError, 2);
    } else {
        // Whatever the encoder writes must not flood the test's own output.
        posix_spawn_file_actions_addopen(&actions, 2, how.errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = 0;
    if (how.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    // An ignored signal stays ignored across the start, as a launcher would leave it.
    struct sigaction previous {};
    if (how.ignoreChildSignal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGCHLD, &ignore, &previous);
    }
    std::string self = QCoreApplication::applicationFilePath().toStdString();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, self.c_str(), &actions, &attributes, argv, envp.data());
    if (how.ignoreChildSignal) ::sigaction(SIGCHLD, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// The child's exit status, or -1 when it did not end in time (it is then killed).
inline int waitForChild(pid_t pid, int seconds = 120) {
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Waits until the fake encoder has started `count` runs.
inline bool waitForRuns(const Tree& tree, std::size_t count) {
    for (int i = 0; i < 3000; ++i) {
        if (tree.runs().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Notes every close event the window itself receives, and whether the window system sent it or the
// program closed itself: a close request that a modal box made the toolkit drop never gets this far.
class CloseEventNote final : public QObject {
public:
    explicit CloseEventNote(std::function<void(const std::string&)> note, QObject* parent)
        : QObject(parent), note_(std::move(note)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            note_(event->spontaneous() ? "close event from the window system"
                                       : "close event from the program");
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const std::string&)> note_;
};

// The child half: answer every box, note what it said, and end once the batch is over.
inline int childMain(int argc, char** argv) {
    // Opened at the first note only: the program's start-up must come before any file of ours.
    const auto note = [](const std::string& line) {
        static std::ofstream report(std::getenv("VMC_CHILD_REPORT"), std::ios::app);
        report << line << '\n';
        report.flush();
    };
    const std::string sources = std::getenv("VMC_CHILD_SOURCES");
    std::vector<std::string> paths;
    for (std::size_t at = 0, end; (end = sources.find('\n', at)) != std::string::npos; at = end + 1)
        paths.push_back(sources.substr(at, end - at));
    const std::string out = std::getenv("VMC_CHILD_OUT");
    TMainForm* window = nullptr;
    const int status = vmc::runProgram(argc, argv, [&](TMainForm& form) {
        window = &form;
        auto* answer = new QTimer(&form);
        const std::string stopAnswer =
            std::getenv("VMC_CHILD_STOP_ANSWER") ? std::getenv("VMC_CHILD_STOP_ANSWER") : "";
        const bool keepOpen = std::getenv("VMC_CHILD_KEEP_OPEN") != nullptr;
        const char* after = std::getenv("VMC_CHILD_ANSWER_AFTER_MS");
        const int answerAfterMs = after != nullptr ? std::atoi(after) : 0;
        auto seen = std::make_shared<std::pair<QMessageBox*, std::chrono::steady_clock::time_point>>();
        QObject::connect(
            answer, &QTimer::timeout, &form, [&form, note, stopAnswer, keepOpen, answerAfterMs, seen] {
                auto* box = qobject_cast<QMessageBox*>(openBox());
                if (box == nullptr) return;
                if (seen->first != box) {
                    *seen = {box, std::chrono::steady_clock::now()};
                    const std::string text = box->text().toStdString();
                    note("box " + text);
                    // However it is answered: by this child, or by a key the test presses.
                    QObject::connect(box, &QDialog::finished, box,
                                     [note, text] { note("answered " + text); });
                }
                const auto open = std::chrono::steady_clock::now() - seen->second;
                if (answerAfterMs < 0 || open < std::chrono::milliseconds(answerAfterMs)) return;
                seen->first = nullptr;
                if (box->icon() == QMessageBox::Question && !stopAnswer.empty()) {
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text().toStdString() == stopAnswer) button->click();
                    }
                    return;
                }
                const bool failed = box->icon() == QMessageBox::Critical;
                box->defaultButton() ? box->defaultButton()->click() : box->accept();
                if (keepOpen) return;
                const bool ended =
                    box->icon() == QMessageBox::Information || box->icon() == QMessageBox::Warning;
                if (ended || failed) QTimer::singleShot(0, &form, &QWidget::close);
            });
        answer->start(20);
        form.installEventFilter(new CloseEventNote(note, &form));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&form, note] {
            note("log " + form.findChild<LogPane*>(QStringLiteral("logMemo"))->text().toStdString());
            std::ifstream memory("/proc/self/status");
            for (std::string line; std::getline(memory, line);)
                if (line.rfind("VmHWM:", 0) == 0) note("hwm " + line.substr(6));
        });
        QTimer::singleShot(0, &form, [&form, paths, out] {
            // As the toolkit's own messages do, whatever the program's error output is connected to.
            qWarning("the batch starts");
            form.FormDropFiles(paths);
            form.FormDropFiles({out});
            form.findChild<QPushButton*>(QStringLiteral("startProcessButton"))->click();
        });
    });
    (void)window;
    note("status " + std::to_string(status));
    return status;
}

inline std::string reportOf(const Tree& tree) { return readFile(tree.report); }

}  // namespace vmc::test
