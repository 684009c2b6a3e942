// What the program's surroundings can do to it, and how a running batch is stopped: the real start-up
// routine in a child process (closed descriptors, an ignored SIGCHLD, termination signals to the program
// and to its process group), and the window in this process (close requests during a batch, names that
// hold markup or bidirectional controls, an encoder that breaks its successor or overwrites a file, a
// start-up note with no end). docs/hostile-input.md lists the rows and what the user sees.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ProgramChild.h"
#include "SafetyChecks.h"
#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "app/Program.h"
#include "fake_encoder/FakeEncoder.h"
#include "gui/UserPrompts.h"

extern char** environ;

namespace {

using namespace vmc::test;

// The window in this process, shown, with the fake encoder in the tree's working directory.
struct TreeWindow : vmc::test::Window {
    vmc::test::ScopedEnvironment env;

    explicit TreeWindow(const Tree& tree) {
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
    void repeatedSignalsDoNotPutOffTheForcedEnd();
    void aSignalClosesAnOpenBox_data();
    void aSignalClosesAnOpenBox();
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
    void aHelperThatLeavesTheGroupIsEnded_data();
    void aHelperThatLeavesTheGroupIsEnded();
    void everyEndOfTheProgramEndsTheEncoder_data();
    void everyEndOfTheProgramEndsTheEncoder();
    void noReportFolderWhereAnotherUserCanSwapIt_data();
    void noReportFolderWhereAnotherUserCanSwapIt();
    void aRuntimeFolderThatIsNotTheUsersOwn_data();
    void aRuntimeFolderThatIsNotTheUsersOwn();
    void helpersThatEndAreCollected();
    void theDisplayGoesAwayDuringABatch();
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
    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(2));
    const std::vector<int>& ignored = runs[0].ignoredSignals;
    QCOMPARE(std::count(ignored.begin(), ignored.end(), SIGCHLD), 0);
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
    QTest::newRow("an encoder that ignores SIGTERM is ended all the same") << int(SIGTERM) << false << true;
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
    const std::vector<std::string> sources = {tree.source("a.mp4"), tree.source("b.mp4"),
                                              tree.source("c.mp4")};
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
    const std::size_t stopped =
        report.find("The conversion was stopped at \"" + (tree.in / "a.mp4").string() +
                    "\"; 3 listed files were not converted.");
    QVERIFY2(stopped != std::string::npos, report.c_str());
    // Said the moment the stop came, before the encoder's end.
    QVERIFY2(report.find("Stopping the conversion of \"" + (tree.in / "a.mp4").string() + "\"…") < stopped,
             report.c_str());
    QVERIFY2(report.find("box ") == std::string::npos, report.c_str());
}

void SurroundingsTest::repeatedSignalsDoNotPutOffTheForcedEnd() {
    Tree tree;
    ChildStart how;
    // Only the forced end stops this encoder: it ignores the request and waits for a file that never comes.
    how.environment = {"FAKE_ENCODER_HOLD=" + (tree.root / "never").string(), "FAKE_ENCODER_IGNORE_TERM=1"};
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
    QVERIFY(child > 0);
    QVERIFY(waitForRuns(tree, 1));
    const int encoder = tree.runs()[0].pid;
    // A request every second: the first already ends the encoder, and the later ones change nothing.
    // How long the stop takes is measured by bench/run.sh (--only stop).
    int requests = 0;
    while (!processEnded(encoder) && requests < 120) {
        QVERIFY(::kill(child, SIGTERM) == 0);
        ++requests;
        for (int i = 0; i < 100 && !processEnded(encoder); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QVERIFY2(processEnded(encoder),
             qPrintable(QStringLiteral("still running after %1 requests").arg(requests)));
    // It is never asked, so it cannot refuse: the first request ends it.
    QCOMPARE(requests, 1);
    QCOMPARE(waitForChild(child), 0);
    QVERIFY(processGone(encoder));
    QVERIFY(tree.outputEmpty());
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("The conversion was stopped at \"" + (tree.in / "a.mp4").string() +
                         "\"; 1 listed file was not converted.") != std::string::npos,
             report.c_str());
}

void SurroundingsTest::aSignalClosesAnOpenBox_data() {
    QTest::addColumn<bool>("encoderMissing");
    QTest::addColumn<QString>("box");
    QTest::newRow("the final box") << false << QStringLiteral("box Job Completed.");
    QTest::newRow("the error box") << true << QStringLiteral("box Failed to execute");
}

void SurroundingsTest::aSignalClosesAnOpenBox() {
    QFETCH(bool, encoderMissing);
    QFETCH(QString, box);
    Tree tree;
    if (encoderMissing) fs::remove(tree.work / "ffmpeg.exe");
    ChildStart how;
    how.answerAfterMs = -1;  // nobody answers
    how.keepOpen = true;
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
    QVERIFY(child > 0);
    QTRY_VERIFY_WITH_TIMEOUT(reportOf(tree).find(box.toStdString()) != std::string::npos, 60000);
    QVERIFY(::kill(child, SIGTERM) == 0);
    QCOMPARE(waitForChild(child, 10), 0);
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
    QVERIFY2(peaks[1] < peaks[0] + 32 * 1024,
             qPrintable(QStringLiteral("%1 kB against %2 kB").arg(peaks[1]).arg(peaks[0])));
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
    TreeWindow w(tree);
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
        for (int i = 0; i < 1000 && !processEnded(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
        QCOMPARE(lines.last(),
                 QStringLiteral("The conversion was stopped at \"%1\"; 2 listed files were not converted.")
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
        auto* box = qobject_cast<QMessageBox*>(openBox());
        QVERIFY(box);
        format = box->textFormat();
        shownText = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
        box->defaultButton()->click();
    });
    prompts.reportError(nullptr, QStringLiteral("title"), name + QStringLiteral("\n\nPress OK"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shownText, name + QStringLiteral("\n\nPress OK"));
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(openBox());
        QVERIFY(box);
        format = box->textFormat();
        box->defaultButton() ? box->defaultButton()->click() : box->accept();
    });
    prompts.inform(nullptr, QStringLiteral("title"), name, vmc::BoxIcon::Warning);
    QCOMPARE(format, Qt::PlainText);
}

void SurroundingsTest::bidirectionalControlsAreShownNotObeyed() {
    Tree tree;
    TreeWindow w(tree);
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
    TreeWindow w(tree);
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
    QCOMPARE(
        linesWhenReported[2],
        QStringLiteral("The encoder could not be started for \"%1\"; 2 listed files were "
                       "not converted. The system said: permission denied. The program looked for "
                       "ffmpeg.exe at \"%2\": start the program "
                       "from its menu entry, or put ffmpeg.exe in that folder.")
            .arg(QString::fromStdString(b), QString::fromStdString((tree.work / "ffmpeg.exe").string())));
    QCOMPARE(tree.runs().size(), std::size_t(1));
}

void SurroundingsTest::anOverwrittenOutputIsReportedAsChanged() {
    Tree tree;
    TreeWindow w(tree);
    w.env.set("FAKE_ENCODER_OVERWRITE", "1");
    // Every name the next seconds can give is taken, so the file's name stays taken.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = -1; s < 30; ++s)
        writeFile(
            tree.out / ("a_2048x1080_H.264_CRF10_ULTRAFAST_" +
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
    TreeWindow w(tree);
    QVERIFY(w.prompts.asked.isEmpty());
    QCOMPARE(w.child<QComboBox>("crfComboBox")->count(), 16);
    QCOMPARE(w.child<QComboBox>("outResComboBox")->currentText(), QStringLiteral("2048x1080"));
    QCOMPARE(w.child<QComboBox>("presetComboBox")->currentText(), QStringLiteral("ultrafast"));
    QCOMPARE(w.logLines().last(),
             QStringLiteral("The rest of summary.txt is not shown: only its first 8 MiB are read."));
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
        QVERIFY2(entry.path().filename().string().rfind("vellmoor-movie-converter-", 0) != 0,
                 entry.path().c_str());
}

void SurroundingsTest::aReportFolderSwappedForALink() {
    Tree tree;
    const fs::path tmp = tree.root / "tmp", target = tree.root / "target";
    fs::create_directories(target / "sub");
    writeFile(target / "keep.txt", "keep");
    writeFile(target / "sub" / "deep.txt", "deep");
    writeFile(target / "victim.txt", "victim");
    fs::create_directory(tmp);
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::replace);
    TreeWindow w(tree);
    const fs::path hold = tree.root / "go";
    w.env.set("TMPDIR", tmp.string())
        .unset("XDG_RUNTIME_DIR")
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
    QVERIFY2(lines[1].endsWith(QStringLiteral("exit code 1 (the encoder said: the cause).")),
             qPrintable(lines[1]));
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

namespace {

// A report folder of the program's own in a TMPDIR of the test's, which the test can see emptied.
fs::path privateTemporaryFolder(const Tree& tree) {
    const fs::path tmp = tree.root / "tmp";
    fs::create_directory(tmp);
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::replace);
    return tmp;
}

// The names of what the program made there; the toolkit's own runtime folder does not count.
std::string reportFoldersIn(const fs::path& folder) {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("vellmoor-movie-converter", 0) == 0)
            names += entry.path().filename().string() + " ";
    return names;
}

pid_t pidIn(const fs::path& file) {
    const std::string text = readFile(file);
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

// The rows' programs die of their signals: no core files from them.
class NoCoreFiles {
public:
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &before_);
        const rlimit none{0, before_.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &before_); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit before_{};
};

}  // namespace

void SurroundingsTest::aHelperThatLeavesTheGroupIsEnded_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("the encoder ends") << false;
    QTest::newRow("SIGTERM stops the batch") << true;
}

void SurroundingsTest::aHelperThatLeavesTheGroupIsEnded() {
    QFETCH(bool, stop);
    Tree tree;
    const fs::path tmp = privateTemporaryFolder(tree), helperFile = tree.root / "helper";
    ChildStart how;
    how.environment = {"TMPDIR=" + tmp.string(), "FAKE_ENCODER_ESCAPE=" + helperFile.string()};
    if (stop) how.environment.push_back("FAKE_ENCODER_HOLD=" + (tree.root / "never").string());
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
    QVERIFY(child > 0);
    if (stop) {
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(helperFile), 60000);
        QVERIFY(::kill(child, SIGTERM) == 0);
    }
    QCOMPARE(waitForChild(child), 0);
    const pid_t helper = pidIn(helperFile);
    QVERIFY(helper > 0);
    const bool ended = processEnded(helper);
    if (!ended) ::kill(helper, SIGKILL);
    QVERIFY2(ended, "the helper that left the encoder's group still runs");
    // It wrote nothing after the batch: a stopped file's output stays removed.
    QCOMPARE(std::distance(fs::directory_iterator(tree.out), fs::directory_iterator()), stop ? 0 : 1);
    QCOMPARE(reportFoldersIn(tmp), std::string());
}

void SurroundingsTest::everyEndOfTheProgramEndsTheEncoder_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("caught");
    const std::pair<const char*, int> caught[] = {
        {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
        {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},     {"SIGIO", SIGIO},
        {"SIGSYS", SIGSYS},       {"SIGTRAP", SIGTRAP},     {"SIGPWR", SIGPWR},
        {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN},   {"SIGRTMIN+5", SIGRTMIN + 5},
        {"SIGRTMAX", SIGRTMAX},   {"SIGSEGV", SIGSEGV},     {"SIGBUS", SIGBUS},
        {"SIGFPE", SIGFPE},       {"SIGILL", SIGILL},       {"SIGABRT", SIGABRT}};
    for (const auto& [name, signal] : caught) QTest::newRow(name) << signal << true;
    // Nothing of the program runs: the system ends the encoder, but not what it started.
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
}

void SurroundingsTest::everyEndOfTheProgramEndsTheEncoder() {
    QFETCH(int, signal);
    QFETCH(bool, caught);
    Tree tree;
    const fs::path tmp = privateTemporaryFolder(tree), helperFile = tree.root / "helper";
    ChildStart how;
    how.environment = {"TMPDIR=" + tmp.string(), "FAKE_ENCODER_HOLD=" + (tree.root / "never").string()};
    if (caught) how.environment.push_back("FAKE_ENCODER_ESCAPE=" + helperFile.string());
    pid_t child = -1;
    {
        const NoCoreFiles noCores;
        child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, how);
    }
    QVERIFY(child > 0);
    QVERIFY(waitForRuns(tree, 1));
    if (caught) QTRY_VERIFY_WITH_TIMEOUT(fs::exists(helperFile), 60000);
    QVERIFY(::kill(child, signal) == 0);
    const int status = waitForChild(child);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's own handler, to which the program hands the crash signals on, ends it its own way
    // (abort() or exit status 1, as ASAN_OPTIONS say).
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE) {
        QVERIFY(status != -1);
    } else {
        QCOMPARE(status, 128 + signal);
    }
#else
    QCOMPARE(status, 128 + signal);
#endif

    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(runs[0].pid), 10000);
    if (!caught) return;  // the report folder stays: nothing could remove it
    // Ended before the signal took its course, not at some point afterwards.
    const pid_t helper = pidIn(helperFile);
    QVERIFY(helper > 0);
    const bool ended = processEnded(helper);
    if (!ended) ::kill(helper, SIGKILL);
    QVERIFY2(ended, "the helper that left the encoder's group still runs");
    QCOMPARE(reportFoldersIn(tmp), std::string());
}

void SurroundingsTest::noReportFolderWhereAnotherUserCanSwapIt_data() {
    QTest::addColumn<QString>(
        "place");  // under the test's folder: "<owner> <mode>" per folder, outermost first
    QTest::addColumn<bool>("safe");
    QTest::newRow("sticky and open to all, of another user") << "other 1777" << false;
    QTest::newRow("ours, in a sticky folder of another user") << "other 1777/ours 0700" << false;
    QTest::newRow("of another user, closed to others") << "other 0755" << false;
    QTest::newRow("ours, open to others, not sticky") << "ours 0777" << false;
    QTest::newRow("ours, sticky and open to all") << "ours 1777" << true;
    QTest::newRow("ours, in a sticky folder of ours") << "ours 1777/ours 0700" << true;
}

// Another user who can rename the report folder, or a folder on its path, can swap in links named like
// the reports while the encoder runs, and the encoder would write its report through them.
void SurroundingsTest::noReportFolderWhereAnotherUserCanSwapIt() {
    QFETCH(QString, place);
    QFETCH(bool, safe);
    const uid_t other = 65534;  // nobody
    if (place.contains(QLatin1String("other")) && ::geteuid() != 0)
        QSKIP("only root can make a folder of another user: run as root to check this row");
    Tree tree;
    fs::path tmpdir = tree.root;
    for (const QString& folder : place.split(QLatin1Char('/'))) {
        const QStringList parts = folder.split(QLatin1Char(' '));
        tmpdir /= parts[0].toStdString() + "-" + parts[1].toStdString();
        fs::create_directory(tmpdir);
        QCOMPARE(::chmod(tmpdir.c_str(), static_cast<mode_t>(parts[1].toUInt(nullptr, 8))), 0);
        if (parts[0] == QLatin1String("other")) QCOMPARE(::chown(tmpdir.c_str(), other, other), 0);
    }
    ChildStart how;
    how.unset = {"FFREPORT"};
    how.environment = {"TMPDIR=" + tmpdir.string(), "FAKE_ENCODER_REPORT=damaged frame"};
    const pid_t child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, how);
    QVERIFY(child > 0);
    QCOMPARE(waitForChild(child), 0);

    // Converted either way; the encoder's words arrive only from a folder no one else can swap.
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());
    QCOMPARE(std::distance(fs::directory_iterator(tree.out), fs::directory_iterator()), 2);
    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(2));
    const std::string line =
        "The log will not show the encoder's own messages: other users can rename files in "
        "the temporary folder \"" +
        tmpdir.string() + "\".";
    std::size_t said = 0;
    for (std::size_t at = report.find(line); at != std::string::npos; at = report.find(line, at + 1)) ++said;
    QCOMPARE(said, safe ? std::size_t(0) : std::size_t(1));
    for (const auto& run : runs) {
        if (safe) {
            QVERIFY2(run.report.find(tmpdir.string() + "/vellmoor-movie-converter-") != std::string::npos,
                     run.report.c_str());
        } else {
            QCOMPARE(run.report, std::string());
        }
    }
    QVERIFY2((report.find("the encoder said: damaged frame") != std::string::npos) == safe, report.c_str());
    QCOMPARE(reportFoldersIn(tmpdir), std::string());
}

void SurroundingsTest::aRuntimeFolderThatIsNotTheUsersOwn_data() {
    QTest::addColumn<QString>("runtime");
    QTest::newRow("relative") << "runtime-here";
    QTest::newRow("unset, TMPDIR in another user's sticky folder") << "";
    QTest::newRow("open to others") << "ours 0777";
}

// The toolkit makes the runtime folder where the variable points, or runtime-<user> in the temporary
// folder: the program points it at a folder of the user's own instead, and starts no session bus.
void SurroundingsTest::aRuntimeFolderThatIsNotTheUsersOwn() {
    QFETCH(QString, runtime);
    if (runtime.isEmpty() && ::geteuid() != 0)
        QSKIP("only root can make a folder of another user: run as root to check this row");
    Tree tree;
    const fs::path cache = tree.root / "cache";
    const fs::path others = tree.root / "others";
    fs::create_directory(cache);
    fs::create_directory(others);
    QCOMPARE(::chmod(others.c_str(), 01777), 0);
    if (::geteuid() == 0) QCOMPARE(::chown(others.c_str(), 65534, 65534), 0);
    ChildStart how;
    how.unset = {"DBUS_SESSION_BUS_ADDRESS"};
    how.environment = {"XDG_CACHE_HOME=" + cache.string(), "TMPDIR=" + others.string()};
    if (runtime == QLatin1String("ours 0777")) {
        const fs::path open = tree.root / "open";
        fs::create_directory(open);
        QCOMPARE(::chmod(open.c_str(), 0777), 0);
        how.environment.push_back("XDG_RUNTIME_DIR=" + open.string());
    } else if (!runtime.isEmpty()) {
        how.environment.push_back("XDG_RUNTIME_DIR=" + runtime.toStdString());
    }
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
    QVERIFY(child > 0);
    QCOMPARE(waitForChild(child), 0);
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());

    const fs::path own = cache / "vellmoor-movie-converter" / "runtime";
    struct stat st {};
    QCOMPARE(::lstat(own.c_str(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    const auto runs = tree.runs();
    QCOMPARE(runs.size(), std::size_t(1));
    const std::vector<std::string> expected = {"XDG_RUNTIME_DIR=" + own.string(),
                                               "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    QCOMPARE(runs[0].environment, expected);
    QVERIFY(!fs::exists(tree.work / "runtime-here"));
    QVERIFY(fs::is_empty(others));
}

// An encoder that keeps starting short-lived helpers, each of which leaves an orphan to the program.
void SurroundingsTest::helpersThatEndAreCollected() {
    Tree tree;
    const fs::path go = tree.root / "go";
    const fs::path count = tree.root / "helpers";
    ChildStart how;
    how.environment = {"FAKE_ENCODER_HOLD=" + go.string(), "FAKE_ENCODER_HELPERS=" + count.string()};
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
    QVERIFY(child > 0);
    QVERIFY(waitForRuns(tree, 1));
    const auto started = [&] { return std::atol(readFile(count).c_str()); };
    QTRY_VERIFY2_WITH_TIMEOUT(started() >= 300, qPrintable(QString::number(started())), 120000);
    // Ended children of the program's, not yet collected.
    int uncollected = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(child) + "/task")) {
        std::istringstream children(readFile(task.path() / "children"));
        for (int pid = 0; children >> pid;) {
            const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
            const std::size_t close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
                ++uncollected;
        }
    }
    std::ofstream(go.string()).put('\n');
    QCOMPARE(waitForChild(child), 0);
    QVERIFY2(uncollected < 100, qPrintable(QString::number(uncollected)));
}

// The toolkit ends the program with exit() when it loses the display: the batch still ends as a request
// to end would end it.
void SurroundingsTest::theDisplayGoesAwayDuringABatch() {
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty()) QSKIP("Xvfb is not installed (package xvfb)");
    Tree tree;
    // A display of the test's own, whose number the server writes once it is ready.
    int ready[2];
    QCOMPARE(::pipe2(ready, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = server.toStdString();
    std::vector<std::string> words = {program, "-displayfd", "3",         "-screen",
                                      "0",     "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t xvfb = -1;
    const int spawned = ::posix_spawn(&xvfb, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    QCOMPARE(spawned, 0);
    std::string display;
    pollfd wait{ready[0], POLLIN, 0};
    for (char c = 0; ::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n';) display += c;
    ::close(ready[0]);
    struct EndServer {
        pid_t pid;
        ~EndServer() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } endServer{xvfb};
    QVERIFY2(!display.empty(), "Xvfb gave no display number");

    ChildStart how;
    how.platform = "xcb";
    how.errorFile = (tree.root / "stderr.txt").string();
    how.environment = {"DISPLAY=:" + display, "FAKE_ENCODER_HOLD=" + (tree.root / "never").string()};
    const std::string a = tree.source("a.mp4");
    const pid_t child = startChild(tree, {a, tree.source("b.mp4")}, how);
    QVERIFY(child > 0);
    QVERIFY(waitForRuns(tree, 1));
    QTRY_VERIFY_WITH_TIMEOUT(!tree.outputEmpty(), 60000);
    const int encoder = tree.runs()[0].pid;
    QCOMPARE(::kill(xvfb, SIGKILL), 0);
    QVERIFY(waitForChild(child) >= 0);
    QVERIFY(processEnded(encoder));
    QVERIFY(tree.outputEmpty());
    QCOMPARE(tree.runs().size(), std::size_t(1));
    const std::string errors = readFile(tree.root / "stderr.txt");
    const std::string line =
        "The conversion was stopped at \"" + a + "\"; 2 listed files were not converted.";
    QVERIFY2(errors.find(line) != std::string::npos, errors.c_str());
}

int main(int argc, char** argv) {
    if (qgetenv("VMC_TEST_CHILD") == "program") return childMain(argc, argv);
    QApplication app(argc, argv);
    SurroundingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_surroundings.moc"
