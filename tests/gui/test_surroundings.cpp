// What the program's surroundings can do to it, and how a running batch is stopped: the real start-up
// routine in a child process (closed descriptors, an ignored SIGCHLD, termination signals to the program
// and to its process group), and the window in this process (close requests during a batch, names that
// hold markup or bidirectional controls, an encoder that breaks its successor or overwrites a file, a
// start-up note with no end). docs/hostile-input.md lists the rows and what the user sees.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ScopedEnvironment.h"
#include "SafetyChecks.h"
#include "WindowHarness.h"
#include "app/Program.h"
#include "fake_encoder/FakeEncoder.h"
#include "gui/UserPrompts.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool processGone(int pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

// Ended, whether or not its parent has collected it yet.
bool processEnded(int pid) {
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
    bool ignoreChildSignal = false;
    bool ownProcessGroup = false;
    int outputAndError = -1;               // a descriptor to put on 1 and 2 instead
    std::vector<std::string> environment;  // NAME=value on top of this process's environment
    std::vector<std::string> unset;        // names of this process's environment to leave out
};

// The real program's start-up routine in a child: it lists `sources`, chooses the tree's output folder,
// presses Start Process, answers every box with its default button and writes what it saw to the
// report. Returns the child's pid.
pid_t startChild(const Tree& tree, const std::vector<std::string>& sources, const ChildStart& how) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("FAKE_ENCODER_", 0) == 0) continue;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(how.environment.begin(), how.environment.end(),
                                          [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (replaced || std::find(how.unset.begin(), how.unset.end(), name) != how.unset.end()) continue;
        env.push_back(entry);
    }
    std::string list;
    for (const std::string& s : sources) list += s + "\n";
    env.push_back("VMC_TEST_CHILD=program");
    env.push_back("VMC_CHILD_SOURCES=" + list);
    env.push_back("VMC_CHILD_OUT=" + tree.out.string());
    env.push_back("VMC_CHILD_REPORT=" + tree.report.string());
    env.push_back("QT_QPA_PLATFORM=offscreen");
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
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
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
int waitForChild(pid_t pid, int seconds = 120) {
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
bool waitForRuns(const Tree& tree, std::size_t count) {
    for (int i = 0; i < 3000; ++i) {
        if (tree.runs().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The child half: answer every box, note what it said, and end once the batch is over.
int childMain(int argc, char** argv) {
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
        QObject::connect(answer, &QTimer::timeout, &form, [&form, note] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            note("box " + box->text().toStdString());
            const bool failed = box->icon() == QMessageBox::Critical;
            box->defaultButton() ? box->defaultButton()->click() : box->accept();
            const bool ended = box->icon() == QMessageBox::Information || box->icon() == QMessageBox::Warning;
            if (ended || failed) QTimer::singleShot(0, &form, &QWidget::close);
        });
        answer->start(20);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&form, note] {
            note("log " + form.findChild<LogPane*>(QStringLiteral("logMemo"))->text().toStdString());
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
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

std::string reportOf(const Tree& tree) { return readFile(tree.report); }

// The window in this process, shown, with the fake encoder in the tree's working directory.
struct Window : vmc::test::Window {
    vmc::test::ScopedEnvironment env;

    explicit Window(const Tree& tree) {
        env.set("FAKE_ENCODER_LOG", tree.log.string()).set("FAKE_ENCODER_WRITE_OUTPUT", "1");
        form.show();
    }
    void list(const std::vector<std::string>& sources, const Tree& tree) {
        drop(sources);
        drop({tree.out.string()});
    }
};

}  // namespace

class SurroundingsTest : public QObject {
    Q_OBJECT

private slots:
    void startedWithClosedOutputAndError();
    void startedWithChildSignalIgnored();
    void terminationSignalsStopTheBatch_data();
    void terminationSignalsStopTheBatch();
    void encoderMessagesNeverGrowTheProgram();
    void closeRequestDuringABatch_data();
    void closeRequestDuringABatch();
    void boxesShowNamesAsPlainText();
    void bidirectionalControlsAreShownNotObeyed();
    void anEncoderThatBreaksItsSuccessor();
    void anOverwrittenOutputIsReportedAsChanged();
    void aNoteWithNoEndStillOpensAFullWindow();
    void startedWithOutputToAPipe_data();
    void startedWithOutputToAPipe();
    void reportPlaces_data();
    void reportPlaces();
    void aReportFolderSwappedForALink();
};

void SurroundingsTest::startedWithClosedOutputAndError() {
    Tree tree;
    ChildStart how;
    how.closeOutputAndError = true;
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
    QVERIFY(child > 0);
    QCOMPARE(waitForChild(child), 0);
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());
    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(1));
    // Never a file the program opened for itself: the encoder's messages go nowhere.
    QCOMPARE(runs[0].standardOutput, std::string("/dev/null"));
    QCOMPARE(runs[0].standardError, std::string("/dev/null"));
}

void SurroundingsTest::startedWithChildSignalIgnored() {
    Tree tree;
    ChildStart how;
    how.ignoreChildSignal = true;
    const pid_t child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, how);
    QVERIFY(child > 0);
    QCOMPARE(waitForChild(child), 0);
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());
    QCOMPARE(tree.runs().size(), std::size_t(2));
    QVERIFY(tree.runs()[0].ignoredSignals.empty() || std::count(tree.runs()[0].ignoredSignals.begin(),
                                                                  tree.runs()[0].ignoredSignals.end(), SIGCHLD) == 0);
}

void SurroundingsTest::terminationSignalsStopTheBatch_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toTheGroup");
    QTest::addColumn<bool>("encoderIgnoresTerm");
    QTest::newRow("SIGTERM to the program") << int(SIGTERM) << false << false;
    QTest::newRow("SIGINT to the program") << int(SIGINT) << false << false;
    QTest::newRow("SIGHUP to the program") << int(SIGHUP) << false << false;
    QTest::newRow("SIGINT to the process group (Ctrl+C)") << int(SIGINT) << true << false;
    QTest::newRow("SIGTERM to the process group (logout)") << int(SIGTERM) << true << false;
    QTest::newRow("an encoder that ignores SIGTERM is ended after a grace") << int(SIGTERM) << false << true;
}

void SurroundingsTest::terminationSignalsStopTheBatch() {
    QFETCH(int, signal);
    QFETCH(bool, toTheGroup);
    QFETCH(bool, encoderIgnoresTerm);
    Tree tree;
    ChildStart how;
    how.ownProcessGroup = true;
    // The encoder writes its output, then waits for a file that never comes.
    how.environment = {"FAKE_ENCODER_HOLD=" + (tree.root / "never").string()};
    if (encoderIgnoresTerm) how.environment.push_back("FAKE_ENCODER_IGNORE_TERM=1");
    const std::vector<std::string> sources = {tree.source("a.mp4"), tree.source("b.mp4"), tree.source("c.mp4")};
    const vmc::test::Snapshot before = vmc::test::snapshot(tree.in);
    const pid_t child = startChild(tree, sources, how);
    QVERIFY(child > 0);
    QVERIFY(waitForRuns(tree, 1));
    QVERIFY(::kill(toTheGroup ? -child : child, signal) == 0);
    QCOMPARE(waitForChild(child), 0);

    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(runs[0].pid), 10000);
    QVERIFY2(tree.outputEmpty(), "a partial output was left behind");
    vmc::test::checkNothingLost(before, tree.in, tree.out, {});
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("The conversion was stopped at \"" + (tree.in / "a.mp4").string() +
                         "\"; 3 listed files were not converted.") != std::string::npos,
             report.c_str());
    QVERIFY2(report.find("box ") == std::string::npos, report.c_str());
}

void SurroundingsTest::encoderMessagesNeverGrowTheProgram() {
    // The same batch twice, once with an encoder that writes 2 GiB of messages to its standard error.
    long peaks[2] = {0, 0};
    for (int flood = 0; flood < 2; ++flood) {
        Tree tree;
        ChildStart how;
        if (flood) how.environment = {"FAKE_ENCODER_STDERR_MB=2048"};
        const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
        QVERIFY(child > 0);
        QCOMPARE(waitForChild(child, 300), 0);
        const std::string report = reportOf(tree);
        QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());
        const std::size_t at = report.find("hwm ");
        QVERIFY(at != std::string::npos);
        peaks[flood] = std::stol(report.substr(at + 4));
    }
    QVERIFY2(peaks[1] < peaks[0] + 32 * 1024, qPrintable(QStringLiteral("%1 kB against %2 kB").arg(peaks[1]).arg(peaks[0])));
}

void SurroundingsTest::closeRequestDuringABatch_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("encoderEndsWhileAsking");
    QTest::newRow("stop") << true << false;
    QTest::newRow("go on") << false << false;
    QTest::newRow("go on, the encoder ended while the question was open") << false << true;
}

void SurroundingsTest::closeRequestDuringABatch() {
    QFETCH(bool, stop);
    QFETCH(bool, encoderEndsWhileAsking);
    Tree tree;
    const fs::path hold = tree.root / "go";
    Window w(tree);
    w.env.set("FAKE_ENCODER_HOLD", hold.string());
    w.list({tree.source("a.mp4"), tree.source("b.mp4")}, tree);
    const vmc::test::Snapshot before = vmc::test::snapshot(tree.root);
    w.prompts.stopAnswer = stop;
    bool asked = false;
    QTimer request;
    QObject::connect(&request, &QTimer::timeout, [&] {
        if (asked || tree.runs().empty()) return;
        asked = true;
        w.form.close();  // the close button, Alt+F4 or a logout
        if (!stop && !encoderEndsWhileAsking) writeFile(hold, "");
    });
    w.prompts.whileOpen = [&] {
        if (!encoderEndsWhileAsking || w.prompts.asked.last().kind != QLatin1String("stop")) return;
        // The encoder ends while the question is open; it is handled once the question is answered.
        writeFile(hold, "");
        const int pid = tree.runs().front().pid;
        for (int i = 0; i < 1000 && !processEnded(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    request.start(20);
    QVERIFY(w.start());
    request.stop();

    QVERIFY(asked);
    vmc::test::checkNothingLost(before, tree.root, tree.out, {tree.log.string(), hold.string()});
    vmc::test::checkLoggedFirst(tree.log, w);
    const QStringList lines = w.logLines();
    if (stop) {
        QVERIFY(!w.form.isVisible());
        QCOMPARE(tree.runs().size(), std::size_t(1));
        QVERIFY(processGone(tree.runs()[0].pid));
        QVERIFY2(tree.outputEmpty(), "the partial output was left behind");
        QCOMPARE(lines.last(), QStringLiteral("The conversion was stopped at \"%1\"; 2 listed files were not converted.")
                                   .arg(QString::fromStdString((tree.in / "a.mp4").string())));
        for (const auto& a : w.prompts.asked) QVERIFY(a.kind != QLatin1String("inform"));
    } else {
        QVERIFY(w.form.isVisible());
        QCOMPARE(tree.runs().size(), std::size_t(2));
        QCOMPARE(w.prompts.asked.last().text, QStringLiteral("Job Completed."));
        QCOMPARE(lines.size(), 2);
        vmc::test::checkStillUsable(w);
    }
}

void SurroundingsTest::boxesShowNamesAsPlainText() {
    const QString name = QStringLiteral("/in/<h1>clip.mp4 a<b><!--.mp4 &amp;");
    vmc::QtPrompts prompts;
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        shownText = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        box->defaultButton()->click();
    });
    prompts.reportError(nullptr, QStringLiteral("title"), name + QStringLiteral("\n\nPress OK"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shownText, name + QStringLiteral("\n\nPress OK"));
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        format = box->textFormat();
        box->defaultButton() ? box->defaultButton()->click() : box->accept();
    });
    prompts.inform(nullptr, QStringLiteral("title"), name, vmc::BoxIcon::Warning);
    QCOMPARE(format, Qt::PlainText);
}

void SurroundingsTest::bidirectionalControlsAreShownNotObeyed() {
    Tree tree;
    Window w(tree);
    const std::string name = "clip\u202Egpm.\u2066x\u2069.mp4";
    w.list({tree.source(name)}, tree);
    const vmc::test::Snapshot before = vmc::test::snapshot(tree.root);
    QVERIFY(w.start());
    vmc::test::checkNothingLost(before, tree.root, tree.out, {tree.log.string()});
    vmc::test::checkLoggedFirst(tree.log, w);
    vmc::test::checkStillUsable(w);
    QCOMPARE(tree.runs().size(), std::size_t(1));
    QCOMPARE(tree.runs()[0].arguments.at(1), (tree.in / name).string());  // the name as it is
    const QString line = w.logLines().first();
    QVERIFY2(line.contains(QStringLiteral("clip⟨RLO⟩gpm.⟨LRI⟩x⟨PDI⟩.mp4")), qPrintable(line));
    for (const QChar c : line) QVERIFY(c != QChar(0x202E) && c != QChar(0x2066) && c != QChar(0x2069));
}

void SurroundingsTest::anEncoderThatBreaksItsSuccessor() {
    Tree tree;
    Window w(tree);
    w.env.set("FAKE_ENCODER_BREAK", "1");
    const std::string a = tree.source("a.mp4"), b = tree.source("b.mp4"), c = tree.source("c.mp4");
    w.list({a, b, c}, tree);
    QStringList linesWhenReported;
    w.prompts.whileOpen = [&] { linesWhenReported = w.logLines(); };
    // The broken encoder is the row's own doing; the sources and everything else must stay.
    const vmc::test::Snapshot before = vmc::test::snapshot(tree.in);
    QVERIFY(w.start());
    vmc::test::checkNothingLost(before, tree.in, tree.out, {});
    vmc::test::checkLoggedFirst(tree.log, w);
    vmc::test::checkStillUsable(w);
    QCOMPARE(w.prompts.asked.last().kind, QStringLiteral("error"));
    // Before the report opens, the log says which file could not be started and what was not converted.
    QCOMPARE(linesWhenReported.size(), 3);
    QCOMPARE(linesWhenReported[2], QStringLiteral("The encoder could not be started for \"%1\"; 2 listed files were "
                                                  "not converted.")
                                       .arg(QString::fromStdString(b)));
    QCOMPARE(tree.runs().size(), std::size_t(1));
}

void SurroundingsTest::anOverwrittenOutputIsReportedAsChanged() {
    Tree tree;
    Window w(tree);
    w.env.set("FAKE_ENCODER_OVERWRITE", "1");
    // Every name the next seconds can give is taken, so the file's name stays taken.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = -1; s < 30; ++s)
        writeFile(tree.out / ("a_2048x1080_H.264_CRF10_ULTRAFAST_" +
                              now.addSecs(s).toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString() + ".mp4"),
                  "precious");
    w.list({tree.source("a.mp4")}, tree);
    // The overwriting encoder is the row's own doing; the source must stay.
    const vmc::test::Snapshot before = vmc::test::snapshot(tree.in);
    QVERIFY(w.start());
    vmc::test::checkNothingLost(before, tree.in, tree.out, {});
    vmc::test::checkLoggedFirst(tree.log, w);
    vmc::test::checkStillUsable(w);
    const QString line = w.logLines().last();
    QVERIFY2(line.endsWith(QStringLiteral("the output file existed before and was changed by the encoder.")),
             qPrintable(line));
}

void SurroundingsTest::aNoteWithNoEndStillOpensAFullWindow() {
    Tree tree;
    {
        std::ofstream(tree.work / "summary.txt") << "";
        fs::resize_file(tree.work / "summary.txt", 100ull << 30);  // sparse: no disk space taken
    }
    Window w(tree);
    QVERIFY(w.prompts.asked.isEmpty());
    QCOMPARE(w.child<QComboBox>("crfComboBox")->count(), 16);
    QCOMPARE(w.child<QComboBox>("outResComboBox")->currentText(), QStringLiteral("2048x1080"));
    QCOMPARE(w.child<QComboBox>("presetComboBox")->currentText(), QStringLiteral("ultrafast"));
    QCOMPARE(w.logLines().last(), QStringLiteral("The rest of summary.txt is not shown: only its first 8 MiB are read."));
    vmc::test::checkStillUsable(w);
}

void SurroundingsTest::startedWithOutputToAPipe_data() {
    QTest::addColumn<bool>("readerGone");
    QTest::newRow("a pipe nobody reads (prog 2>&1 | sleep 1000)") << false;
    QTest::newRow("a pipe whose reader has gone (prog 2>&1 | head -c 0)") << true;
}

void SurroundingsTest::startedWithOutputToAPipe() {
    QFETCH(bool, readerGone);
    Tree tree;
    int pipe[2];
    QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    ChildStart how;
    how.outputAndError = pipe[1];
    // More than a pipe holds: an encoder writing into the unread pipe would wait for ever.
    how.environment = {"FAKE_ENCODER_STDERR_MB=1"};
    const pid_t child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, how);
    ::close(pipe[1]);
    if (readerGone) ::close(pipe[0]);
    QVERIFY(child > 0);
    const int status = waitForChild(child);
    if (!readerGone) ::close(pipe[0]);
    QCOMPARE(status, 0);
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());
    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(2));
    for (const auto& run : runs) {
        QCOMPARE(run.standardOutput, std::string("/dev/null"));
        QCOMPARE(run.standardError, std::string("/dev/null"));
    }
    QCOMPARE(std::distance(fs::directory_iterator(tree.out), fs::directory_iterator()), 2);
}

void SurroundingsTest::reportPlaces_data() {
    QTest::addColumn<QString>("tmpdir");  // "unset", or a value; "FILE" and "READONLY" name places made here
    QTest::newRow("TMPDIR unset") << "unset";
    QTest::newRow("TMPDIR nonexistent") << "/nonexistent";
    QTest::newRow("TMPDIR .") << ".";
    QTest::newRow("TMPDIR a file") << "FILE";
    QTest::newRow("TMPDIR read-only") << "READONLY";
}

void SurroundingsTest::reportPlaces() {
    QFETCH(QString, tmpdir);
    Tree tree;
    const fs::path home = tree.root / "home";
    fs::create_directory(home);
    ChildStart how;
    how.unset = {"TMPDIR", "XDG_CACHE_HOME", "FFREPORT"};
    // The user's own report setting, which would make ffmpeg write into the working directory.
    how.environment = {"HOME=" + home.string(), "FFREPORT=1", "FAKE_ENCODER_REPORT=damaged frame"};
    if (tmpdir == QLatin1String("FILE")) {
        writeFile(tree.root / "a-file", "x");
        how.environment.push_back("TMPDIR=" + (tree.root / "a-file").string());
    } else if (tmpdir == QLatin1String("READONLY")) {
        fs::create_directory(tree.root / "read-only");
        fs::permissions(tree.root / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
        how.environment.push_back("TMPDIR=" + (tree.root / "read-only").string());
    } else if (tmpdir != QLatin1String("unset")) {
        how.environment.push_back("TMPDIR=" + tmpdir.toStdString());
    }
    const auto rootEntries = [] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("/")) names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> rootBefore = rootEntries();
    const vmc::test::Snapshot workBefore = vmc::test::snapshot(tree.work);
    const pid_t child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, how);
    QVERIFY(child > 0);
    QCOMPARE(waitForChild(child), 0);
    if (fs::exists(tree.root / "read-only")) fs::permissions(tree.root / "read-only", fs::perms::owner_all);

    // Converted either way; the encoder's words arrive wherever the report could be made.
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());
    QCOMPARE(std::distance(fs::directory_iterator(tree.out), fs::directory_iterator()), 2);
    for (const auto& run : tree.runs())
        QVERIFY2(run.report.empty() || run.report.rfind("file=", 0) == 0, run.report.c_str());
    vmc::test::checkNothingLost(workBefore, tree.work, tree.out, {});
    QCOMPARE(rootEntries(), rootBefore);
    // Nothing of the report folder is left behind.
    for (const auto& entry : fs::recursive_directory_iterator(tree.root))
        QVERIFY2(entry.path().filename().string().rfind("vellmoor-movie-converter-", 0) != 0, entry.path().c_str());
}

void SurroundingsTest::aReportFolderSwappedForALink() {
    Tree tree;
    const fs::path tmp = tree.root / "tmp", target = tree.root / "target";
    fs::create_directories(target / "sub");
    writeFile(target / "keep.txt", "keep");
    writeFile(target / "sub" / "deep.txt", "deep");
    writeFile(target / "victim.txt", "victim");
    fs::create_directory(tmp);
    Window w(tree);
    const fs::path hold = tree.root / "go";
    w.env.set("TMPDIR", tmp.string())
        .set("FAKE_ENCODER_HOLD", hold.string())
        .set("FAKE_ENCODER_REPORT", "the cause")
        .set("FAKE_ENCODER_EXIT", "1")
        .unset("FAKE_ENCODER_WRITE_OUTPUT");
    w.list({tree.source("a.mp4"), tree.source("b.mp4"), tree.source("c.mp4")}, tree);
    const vmc::test::Snapshot targetBefore = vmc::test::snapshot(target);
    fs::path moved;
    QTimer swap;
    QObject::connect(&swap, &QTimer::timeout, [&] {
        if (!moved.empty() || tree.runs().empty()) return;
        // While the first encoder runs: the folder goes elsewhere, a link to the target takes its name,
        // and a link to a file of the target waits under the next report's name.
        for (const auto& entry : fs::directory_iterator(tmp)) {
            moved = tree.root / "moved";
            fs::rename(entry.path(), moved);
            fs::create_directory_symlink(target, entry.path());
            fs::create_symlink(target / "victim.txt", moved / "encoder-2.log");
        }
        writeFile(hold, "");
    });
    swap.start(10);
    QVERIFY(w.start());
    swap.stop();

    QVERIFY(!moved.empty());
    QCOMPARE(vmc::test::snapshot(target), targetBefore);
    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(3));
    // The first encoder's report was made before the swap, and is read through the folder's descriptor.
    const QStringList lines = w.logLines();
    QVERIFY2(lines[1].endsWith(QStringLiteral("exit code 1 (the encoder said: the cause).")), qPrintable(lines[1]));
    // Afterwards the path leads elsewhere: no report, and no setting of ours for the encoder.
    QCOMPARE(runs[1].report, std::string());
    QCOMPARE(runs[2].report, std::string());
    QCOMPARE(lines[3], QStringLiteral("Conversion failed for \"%1\": the encoder ended with exit code 1.")
                           .arg(QString::fromStdString((tree.in / "b.mp4").string())));
    // Of the moved folder, only what was planted is left.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(moved)) left.push_back(entry.path().filename().string());
    QCOMPARE(left, std::vector<std::string>{"encoder-2.log"});
    vmc::test::checkStillUsable(w);
}

int main(int argc, char** argv) {
    if (qgetenv("VMC_TEST_CHILD") == "program") return childMain(argc, argv);
    QApplication app(argc, argv);
    SurroundingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_surroundings.moc"
