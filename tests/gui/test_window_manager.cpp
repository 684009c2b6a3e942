// Close requests that reach the real program through the window system while a batch runs: the close
// button's request from another X client, _NET_CLOSE_WINDOW and Alt+F4 through a real window manager,
// each answered both ways; and what a stop leaves of an encoder that starts processes of its own. Runs
// on a display of its own with openbox (with_window_manager.sh); the program is the real start-up routine
// in a child process, on the xcb platform.

#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>
#include <filesystem>
#include <fstream>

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
    void closeRequestWhileTheFinalBoxIsOpen();
    void aLostDisplayEndsTheEncoderAndItsReports();
    void aStopEndsEverythingTheEncoderStarted_data();
    void aStopEndsEverythingTheEncoderStarted();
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
        QVERIFY2(reportSays(tree, "box Job Completed."), reportOf(tree).c_str());
        // The request was answered: it is not carried out later, and the window stays.
        QThread::msleep(1000);
        QCOMPARE(programWindow(), window);
        QCOMPARE(tree.runs().size(), std::size_t(2));
        QCOMPARE(std::distance(fs::directory_iterator(tree.out), fs::directory_iterator()), 2);
        // Outside a batch the same request simply closes the window.
        requestClose(how, window);
        QCOMPARE(waitForChild(child, 30), 0);
    }
    checkNothingLost(before, tree.in, tree.out, {});
}

void WindowManagerTest::closeRequestWhileTheFinalBoxIsOpen() {
    Tree tree;
    ChildStart start = onTheDisplay(tree);
    start.keepOpen = true;
    start.answerAfterMs = 3000;
    writeFile(tree.root / "go", "");
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, start);
    QVERIFY(child > 0);
    const QString window = programWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY2(reportSays(tree, "box Job Completed."), reportOf(tree).c_str());
    requestClose(QStringLiteral("WM_DELETE_WINDOW"), window);
    // Once the box is answered, the program closes: the request was kept, not dropped.
    QCOMPARE(waitForChild(child, 30), 0);
    QVERIFY(reportOf(tree).find(kQuestion) == std::string::npos);
}

void WindowManagerTest::aLostDisplayEndsTheEncoderAndItsReports() {
    Tree tree;
    const fs::path temporary = tree.root / "tmp";
    fs::create_directory(temporary);
    fs::permissions(temporary, fs::perms::owner_all);
    // A display of its own, to lose while the encoder runs.
    // The server picks a free number itself and writes it once it is ready: no race with other tests.
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 60000);
    const QString number = QString::fromLatin1(server.readLine()).trimmed();
    const QString display = QLatin1Char(':') + number;
    // Killed, the server leaves its lock and socket behind; they are this test's to remove.
    const auto removeLeftovers = qScopeGuard([&number] {
        std::error_code ignored;
        fs::remove("/tmp/.X" + number.toStdString() + "-lock", ignored);
        fs::remove("/tmp/.X11-unix/X" + number.toStdString(), ignored);
    });
    ChildStart start = onTheDisplay(tree);
    start.environment.push_back("DISPLAY=" + display.toStdString());
    start.environment.push_back("TMPDIR=" + temporary.string());
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, start);
    QVERIFY(child > 0);
    QVERIFY(waitForRuns(tree, 1));
    QVERIFY2(!fs::is_empty(temporary), "no report folder was made");
    server.kill();
    server.waitForFinished();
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
    // A helper left running would write the output again by now.
    QThread::msleep(500);
    QVERIFY2(tree.outputEmpty(), "an output was written after the stop");
}

int main(int argc, char** argv) {
    if (qgetenv("VMC_TEST_CHILD") == "program") return childMain(argc, argv);
    QApplication app(argc, argv);
    WindowManagerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_manager.moc"
