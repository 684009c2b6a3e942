// Close requests that reach the real program through the window system while a batch runs: the close
// button's request from another X client, _NET_CLOSE_WINDOW and Alt+F4 through a real window manager,
// each answered both ways; what a stop leaves of an encoder that starts processes of its own; and the
// end of a batch behind another program's window. Runs on a display of its own with openbox
// (with_window_manager.sh); the program is the real start-up routine in a child process, on the xcb
// platform.

#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include "ProgramChild.h"
#include "SafetyChecks.h"

using namespace vmc::test;

namespace {

namespace fs = std::filesystem;

const QString kTitle = QStringLiteral("^Vellmoor Movie Converter$");
const std::string kQuestion = "box A conversion is running. Stop it and close the program?";

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(20000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The program's main window, once it is on the screen; empty when it never came.
QString programWindow() {
    for (int i = 0; i < 200; ++i) {
        const QString ids = runTool(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), kTitle});
        if (!ids.isEmpty()) return ids.split(QLatin1Char('\n')).first();
        QThread::msleep(50);
    }
    return QString();
}

// A close request as each path of the window system delivers it.
void requestClose(const QString& how, const QString& window) {
    if (how == QLatin1String("WM_DELETE_WINDOW")) {
        runTool(QStringLiteral(SEND_CLOSE_REQUEST), {window});
    } else if (how == QLatin1String("_NET_CLOSE_WINDOW")) {
        runTool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), window});
    } else {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
    }
}

// A user's click into the main window (on the log pane, away from any box centred over it), then a key
// pressed as a keyboard does: to whichever window has the keyboard now.
void clickTheWindowThenPress(const QString& window, const QString& key) {
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("12"),
             QStringLiteral("460"), QStringLiteral("click"), QStringLiteral("1")});
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
}

// An X server of the test's own, without a window manager, or killed to lose the display.
class OwnDisplay {
public:
    OwnDisplay() {
        // The server picks a free number itself and writes it once it is ready: no race with other tests.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        if (!server_.waitForStarted()) return;
        for (int i = 0; i < 600 && !server_.canReadLine(); ++i) server_.waitForReadyRead(100);
        number_ = QString::fromLatin1(server_.readLine()).trimmed();
    }
    ~OwnDisplay() {
        kill();
        // Killed, the server leaves its lock and socket behind; they are this test's to remove.
        std::error_code ignored;
        fs::remove("/tmp/.X" + number_.toStdString() + "-lock", ignored);
        fs::remove("/tmp/.X11-unix/X" + number_.toStdString(), ignored);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    bool ready() const { return !number_.isEmpty(); }
    std::string name() const { return ":" + number_.toStdString(); }
    void kill() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished();
    }

private:
    QProcess server_;
    QString number_;
};

int closeEvents(const std::string& report) {
    int count = 0;
    for (std::size_t at = report.find("close event"); at != std::string::npos;
         at = report.find("close event", at + 1))
        ++count;
    return count;
}

bool reportSays(const Tree& tree, const std::string& text, int seconds = 60) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (reportOf(tree).find(text) != std::string::npos) return true;
        QThread::msleep(20);
    }
    return false;
}

int pidIn(const fs::path& file) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        int pid = 0;
        if (in >> pid) return pid;
        QThread::msleep(20);
    }
    return 0;
}

ChildStart onTheDisplay(const Tree& tree) {
    ChildStart how;
    how.platform = "xcb";
    how.errorFile = (tree.root / "stderr.txt").string();
    how.environment = {"FAKE_ENCODER_HOLD=" + (tree.root / "go").string()};
    return how;
}

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void closeRequestDuringABatch_data();
    void closeRequestDuringABatch();
    void aBoxKeepsTheKeyboard_data();
    void aBoxKeepsTheKeyboard();
    void aLostDisplayEndsTheEncoderAndItsReports();
    void aStopEndsEverythingTheEncoderStarted_data();
    void aStopEndsEverythingTheEncoderStarted();
    void theEndOfABatchAsksForAttention_data();
    void theEndOfABatchAsksForAttention();
};

void WindowManagerTest::closeRequestDuringABatch_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("stop");
    for (const char* how : {"WM_DELETE_WINDOW", "_NET_CLOSE_WINDOW", "Alt+F4"}) {
        QTest::addRow("%s, stop and close", how) << QString::fromLatin1(how) << true;
        QTest::addRow("%s, go on", how) << QString::fromLatin1(how) << false;
    }
}

void WindowManagerTest::closeRequestDuringABatch() {
    QFETCH(QString, how);
    QFETCH(bool, stop);
    Tree tree;
    ChildStart start = onTheDisplay(tree);
    start.stopAnswer = stop ? "Stop and close" : "Go on";
    start.keepOpen = true;
    const std::string a = tree.source("a.mp4"), b = tree.source("b.mp4");
    const Snapshot before = snapshot(tree.in);
    const pid_t child = startChild(tree, {a, b}, start);
    QVERIFY(child > 0);
    const QString window = programWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY(waitForRuns(tree, 1));

    requestClose(how, window);
    QVERIFY2(reportSays(tree, kQuestion, 20), reportOf(tree).c_str());
    if (stop) {
        QCOMPARE(waitForChild(child, 30), 0);
        const auto runs = tree.runs();
        QCOMPARE(runs.size(), std::size_t(1));
        QVERIFY(processGone(runs[0].pid));
        QVERIFY2(tree.outputEmpty(), "the partial output was left behind");
        const std::string line =
            "The conversion was stopped at \"" + a + "\"; 2 listed files were not converted.";
        QVERIFY2(readFile(tree.root / "stderr.txt").find(line + "\n") != std::string::npos,
                 readFile(tree.root / "stderr.txt").c_str());
        QVERIFY(reportOf(tree).find("box Job Completed.") == std::string::npos);
    } else {
        writeFile(tree.root / "go", "");
        QVERIFY2(reportSays(tree, "answered Job Completed."), reportOf(tree).c_str());
        QCOMPARE(tree.runs().size(), std::size_t(2));
        QCOMPARE(std::distance(fs::directory_iterator(tree.out), fs::directory_iterator()), 2);
        // Outside a batch the same request simply closes the window.
        requestClose(how, window);
        QCOMPARE(waitForChild(child, 30), 0);
        // The request answered "Go on" was not carried out later by the program itself: the window
        // closed on the second one.
        const std::string report = reportOf(tree);
        QVERIFY2(report.find("close event from the program") == std::string::npos, report.c_str());
        QCOMPARE(closeEvents(report.substr(report.find("answered Job Completed."))), 1);
    }
    checkNothingLost(before, tree.in, tree.out, {});
}

void WindowManagerTest::aBoxKeepsTheKeyboard_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("windowManager");
    for (const char* box : {"the final box", "the error report", "the stop question"}) {
        QTest::addRow("%s, with a window manager", box) << QString::fromLatin1(box) << true;
        QTest::addRow("%s, on a bare X server", box) << QString::fromLatin1(box) << false;
    }
}

// Each box over the window is modal: a click into the window behind it leaves the keyboard with the box,
// so that Return answers it with its default button; and the window ignores a close request meanwhile,
// as the owner of a modal box does.
void WindowManagerTest::aBoxKeepsTheKeyboard() {
    QFETCH(QString, box);
    QFETCH(bool, windowManager);
    Tree tree;
    ChildStart start = onTheDisplay(tree);
    start.keepOpen = true;
    start.answerAfterMs = -1;  // only the keys below answer
    std::optional<OwnDisplay> bare;
    if (!windowManager) {
        bare.emplace();
        QVERIFY(bare->ready());
        start.environment.push_back("DISPLAY=" + bare->name());
    }
    // Every tool below talks to the child's display.
    ScopedEnvironment display;
    if (bare) display.set("DISPLAY", bare->name());
    std::vector<std::string> sources = {tree.source("a.mp4")};
    std::string text = "Job Completed.";
    if (box == QLatin1String("the error report")) {
        fs::remove(tree.work / "ffmpeg.exe");
        text = "Failed to execute";
    } else if (box == QLatin1String("the stop question")) {
        sources.push_back(tree.source("b.mp4"));
        text = "A conversion is running. Stop it and close the program?";
    } else {
        writeFile(tree.root / "go", "");
    }
    const pid_t child = startChild(tree, sources, start);
    QVERIFY(child > 0);
    // A failed row must not leave its window on the display, where the next row would find it.
    const auto endTheChild = qScopeGuard([child] {
        if (::waitpid(child, nullptr, WNOHANG) != 0) return;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    const QString window = programWindow();
    QVERIFY(!window.isEmpty());
    if (box == QLatin1String("the stop question")) {
        QVERIFY(waitForRuns(tree, 1));
        requestClose(QStringLiteral("WM_DELETE_WINDOW"), window);
    }
    QVERIFY2(reportSays(tree, "box " + text), reportOf(tree).c_str());
    // Ignored now; one the window had kept would close it as soon as the box is answered.
    requestClose(QStringLiteral("WM_DELETE_WINDOW"), window);
    clickTheWindowThenPress(window, QStringLiteral("Return"));
    QVERIFY2(reportSays(tree, "answered " + text, 30), reportOf(tree).c_str());
    if (box == QLatin1String("the stop question")) {
        // Return is "Go on": the batch goes on to its end, and its box keeps the keyboard too.
        writeFile(tree.root / "go", "");
        QVERIFY2(reportSays(tree, "box Job Completed."), reportOf(tree).c_str());
        clickTheWindowThenPress(window, QStringLiteral("Return"));
        QVERIFY2(reportSays(tree, "answered Job Completed.", 30), reportOf(tree).c_str());
        QCOMPARE(tree.runs().size(), std::size_t(2));
    }
    // The window is the user's again: the next request closes it, and the one sent while the box was
    // open never got through.
    requestClose(QStringLiteral("WM_DELETE_WINDOW"), window);
    QCOMPARE(waitForChild(child, 30), 0);
    const std::string report = reportOf(tree);
    const std::string whileOpen = report.substr(report.find("box " + text),
                                                report.find("answered " + text) - report.find("box " + text));
    QVERIFY2(whileOpen.find("close event") == std::string::npos, report.c_str());
    const std::string afterwards = report.substr(report.rfind("answered "));
    QCOMPARE(closeEvents(afterwards), 1);
    QVERIFY2(report.find("close event from the program") == std::string::npos, report.c_str());
}

void WindowManagerTest::aLostDisplayEndsTheEncoderAndItsReports() {
    Tree tree;
    const fs::path temporary = tree.root / "tmp";
    fs::create_directory(temporary);
    fs::permissions(temporary, fs::perms::owner_all);
    // A display of its own, to lose while the encoder runs.
    OwnDisplay display;
    QVERIFY(display.ready());
    ChildStart start = onTheDisplay(tree);
    start.environment.push_back("DISPLAY=" + display.name());
    start.environment.push_back("TMPDIR=" + temporary.string());
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, start);
    QVERIFY(child > 0);
    QVERIFY(waitForRuns(tree, 1));
    QVERIFY2(!fs::is_empty(temporary), "no report folder was made");
    display.kill();
    QVERIFY(waitForChild(child, 30) != -1);
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(tree.runs()[0].pid), 5000);
    std::string left;
    // The toolkit's own runtime folder is not the program's to remove.
    for (const auto& entry : fs::recursive_directory_iterator(temporary)) {
        if (entry.path().filename().string().rfind("vellmoor-movie-converter", 0) == 0)
            left += entry.path().string() + " ";
    }
    QVERIFY2(left.empty(), ("left behind: " + left + readFile(tree.root / "stderr.txt")).c_str());
}

void WindowManagerTest::aStopEndsEverythingTheEncoderStarted_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<bool>("bySignal");
    for (const char* encoder :
         {"a script that runs the encoder", "an encoder with a helper that ignores SIGTERM"}) {
        QTest::addRow("%s, stopped from the window", encoder) << QString::fromLatin1(encoder) << false;
        QTest::addRow("%s, stopped by SIGTERM", encoder) << QString::fromLatin1(encoder) << true;
    }
}

void WindowManagerTest::aStopEndsEverythingTheEncoderStarted() {
    QFETCH(QString, encoder);
    QFETCH(bool, bySignal);
    Tree tree;
    ChildStart start = onTheDisplay(tree);
    start.stopAnswer = "Stop and close";
    const fs::path extraPid = tree.root / "extra.pid";
    if (encoder.startsWith(QLatin1String("a script"))) {
        // No exec: the shell stays as the encoder's parent, and only the shell is the program's child.
        fs::remove(tree.work / "ffmpeg.exe");
        writeFile(tree.work / "ffmpeg.exe",
                  "#!/bin/sh\necho $$ > '" + extraPid.string() + "'\n'" + FAKE_ENCODER + "' \"$@\"\n");
        fs::permissions(tree.work / "ffmpeg.exe", fs::perms::owner_all);
    } else {
        start.environment.push_back("FAKE_ENCODER_FORK_WRITER=" + extraPid.string());
    }
    const pid_t child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, start);
    QVERIFY(child > 0);
    const QString window = programWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY(waitForRuns(tree, 1));
    const int extra = pidIn(extraPid);
    QVERIFY(extra > 0);
    if (bySignal) {
        QVERIFY(::kill(child, SIGTERM) == 0);
    } else {
        requestClose(QStringLiteral("WM_DELETE_WINDOW"), window);
    }
    QCOMPARE(waitForChild(child, 30), 0);
    QVERIFY(processEnded(tree.runs()[0].pid));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(extra), 2000);
    // Nothing of the encoder is left that could write, and it wrote nothing after the partial output went.
    QVERIFY2(tree.outputEmpty(), "an output was written after the stop");
}

void WindowManagerTest::theEndOfABatchAsksForAttention_data() {
    QTest::addColumn<bool>("behindAnother");
    QTest::newRow("another program's window is active") << true;
    QTest::newRow("the program's window is active") << false;
}

// A batch that ends behind other windows asks for attention, as the window manager shows it; one that
// ends in the active window does not.
void WindowManagerTest::theEndOfABatchAsksForAttention() {
    QFETCH(bool, behindAnother);
    Tree tree;
    ChildStart start = onTheDisplay(tree);
    start.keepOpen = true;
    start.answerAfterMs = -1;
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, start);
    QVERIFY(child > 0);
    const auto end = qScopeGuard([child] {
        ::kill(child, SIGTERM);
        waitForChild(child, 30);
    });
    const QString window = programWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY(waitForRuns(tree, 1));
    QProcess other;
    QString active = window;
    if (behindAnother) {
        other.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("Another program"),
                                                 QStringLiteral("another program")});
        for (int i = 0; i < 200 && (active == window || active.isEmpty()); ++i) {
            active = runTool(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^Another program$")});
            if (active.isEmpty()) QThread::msleep(50);
        }
        QVERIFY(!active.isEmpty());
    }
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), active});
    // Every change of the window's state as the window manager makes it: openbox gives the focus to the
    // final box at once, and then takes the request for attention back.
    QProcess spy;
    spy.start(QStringLiteral("xprop"),
              {QStringLiteral("-id"), window, QStringLiteral("-spy"), QStringLiteral("_NET_WM_STATE")});
    QVERIFY(spy.waitForStarted());
    QString states;
    const auto seen = [&spy, &states] {
        spy.waitForReadyRead(50);
        states += QString::fromUtf8(spy.readAllStandardOutput());
        return states;
    };
    const QString attention = QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION");
    // xprop first prints the state as it finds it.
    QTRY_VERIFY_WITH_TIMEOUT(!seen().isEmpty(), 10000);
    QVERIFY2(!states.contains(attention), qPrintable(states));

    writeFile(tree.root / "go", "");
    QVERIFY2(reportSays(tree, "box Job Completed."), reportOf(tree).c_str());
    if (behindAnother) {
        QTRY_VERIFY_WITH_TIMEOUT(seen().contains(attention), 10000);
    } else {
        // The request would come before the box; once the window manager has mapped the box, it has
        // seen the request too.
        QTRY_VERIFY_WITH_TIMEOUT(
            runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--pid"), QString::number(child)})
                    .split(QLatin1Char('\n'))
                    .size() >= 2,
            10000);
        QVERIFY2(!seen().contains(attention), qPrintable(states));
    }
    spy.kill();
    spy.waitForFinished();
    other.kill();
    other.waitForFinished();
}

int main(int argc, char** argv) {
    if (qgetenv("VMC_TEST_CHILD") == "program") return childMain(argc, argv);
    QApplication app(argc, argv);
    WindowManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_manager.moc"
