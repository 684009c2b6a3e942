// The window's batch on Windows with the Windows stand-in as ffmpeg.exe: names outside the ANSI code
// page reach the encoder unchanged, paths from the dialogs and drops are Windows paths everywhere, and the
// completion box follows.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>
#include <filesystem>

#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "core/WorkedExamples.h"
#include "fake_encoder_win/FakeEncoderWin.h"

class BatchWindowWinTest : public QObject {
    Q_OBJECT
private slots:
    void sourceNamesReachTheEncoder_data();
    void sourceNamesReachTheEncoder();
    void dialogAndDropPathsAreWindowsPaths();
    void crashIsLoggedInWords();
};

namespace {

bool createFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A working directory (`inside` names a folder in a fresh one) with the Windows stand-in as ffmpeg.exe,
// which records its runs, and the program's window opened there.
class StandInBatch {
public:
    explicit StandInBatch(const QString& inside = QString()) : work(inside) {
        environment.set("FAKE_ENCODER_LOG", runLog().toStdString());
    }

    // Puts the stand-in in place and shows the window. The stand-in writes its output and ends well, or,
    // given an exit code, writes nothing and ends with it.
    bool prepare(const char* exitCode = nullptr) {
        if (exitCode != nullptr)
            environment.set("FAKE_ENCODER_EXIT", exitCode).unset("FAKE_ENCODER_WRITE_OUTPUT");
        else
            environment.unset("FAKE_ENCODER_EXIT").set("FAKE_ENCODER_WRITE_OUTPUT", "1");
        // Built one folder up, beside the core tests.
        const QString fake =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../fake_encoder_win.exe"));
        return QFile::copy(fake, work.path(QStringLiteral("ffmpeg.exe"))) && window.show();
    }

    // Creates `source` and `out`, lists them through the dialogs and presses Start Process.
    bool convert(const QString& source, const QString& out) {
        if (!createFile(source) || !QDir().mkpath(out)) return false;
        window.listThroughUi({source}, out);
        return window.start();
    }

    QString runLog() const { return work.path(QStringLiteral("runs.log")); }
    std::vector<vmc::fake::WindowsRun> runs() const {
        return vmc::fake::readWindowsRuns(std::filesystem::path(runLog().toStdWString()));
    }

    vmc::test::ScopedWorkingDirectory work;
    vmc::test::ScopedEnvironment environment;
    vmc::test::Window window;
};

}  // namespace

void BatchWindowWinTest::sourceNamesReachTheEncoder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("source");
    QTest::newRow("plain") << QStringLiteral("work") << QStringLiteral("clip.mp4");
    QTest::newRow("spaces") << QStringLiteral("work folder") << QStringLiteral("my clip.mov");
    QTest::newRow("outside the code page")
        << QStringLiteral("Übung 映画") << QStringLiteral("Ça ünïcödé 映画 ψ.mp4");
}

void BatchWindowWinTest::sourceNamesReachTheEncoder() {
    QFETCH(QString, folder);
    QFETCH(QString, source);
    StandInBatch batch(folder);
    QVERIFY(batch.prepare());
    const vmc::test::ScopedWorkingDirectory& work = batch.work;
    const QString path = work.path(source);
    const QString out = work.path(QStringLiteral("out"));
    QVERIFY(batch.convert(path, out));

    vmc::test::Window& w = batch.window;
    const std::vector<vmc::fake::WindowsRun> runs = batch.runs();
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(runs[0].arguments.at(0)),
             QDir::toNativeSeparators(work.path(QStringLiteral("ffmpeg.exe"))));
    QVERIFY(runs[0].arguments.size() > 2);
    QCOMPARE(QDir::fromNativeSeparators(QString::fromStdString(runs[0].arguments.at(2))), path);
    QCOMPARE(QDir::cleanPath(QString::fromStdString(runs[0].workingDirectory)),
             QDir::cleanPath(work.path(QString())));
    QVERIFY2(
        w.log()->text().contains(QString::fromStdString(runs[0].commandLine)),
        qPrintable(w.log()->text() + QStringLiteral("\n") + QString::fromStdString(runs[0].commandLine)));
    QVERIFY(!w.prompts.asked.isEmpty());
    QCOMPARE(w.prompts.asked.last().kind, QStringLiteral("inform"));
    QCOMPARE(w.prompts.asked.last().text, QStringLiteral("Job Completed."));
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);
}

// Qt's dialogs and drops give "C:/users/you/Videos/clip.mov"; the list, the output folder field, the
// log and the encoder must see "C:\users\you\Videos\clip.mov", as in the worked examples.
void BatchWindowWinTest::dialogAndDropPathsAreWindowsPaths() {
    StandInBatch batch(QStringLiteral("Tools/Conv"));
    QVERIFY(batch.prepare());
    const vmc::test::ScopedWorkingDirectory& work = batch.work;
    // In Qt's form, as a real dialog and a real drop deliver them.
    const QDir root(work.root());
    const QString added = root.filePath(QStringLiteral("Footage/harbour_dawn.mov"));
    const QString dropped = root.filePath(QStringLiteral("Footage/Second take/harbour_dawn.mov"));
    const QString renders = root.filePath(QStringLiteral("Renders"));
    for (const QString& path : {added, dropped, renders}) {
        QVERIFY(path.contains(QLatin1Char('/')));
        QVERIFY(!path.contains(QLatin1Char('\\')));
    }
    QVERIFY(createFile(added));
    QVERIFY(createFile(dropped));
    QVERIFY(QDir().mkpath(renders));

    vmc::test::Window& w = batch.window;
    w.addFiles(QStringList{added});
    QVERIFY(vmc::test::dropOn(&w.form, QList<QUrl>{QUrl::fromLocalFile(dropped)}));
    w.chooseFolder(renders);
    const QStringList listed = w.listed();
    QCOMPARE(listed, (QStringList{QDir::toNativeSeparators(added), QDir::toNativeSeparators(dropped)}));
    QCOMPARE(w.child<QLineEdit>("destDirEdit")->text(), QDir::toNativeSeparators(renders));
    // The first worked example's choices.
    const vmc::test::WorkedExample& example = vmc::test::workedExamples().front();
    QVERIFY(w.pick("outResComboBox", QStringLiteral("2048x1080"), vmc::test::Via::Keys));
    QVERIFY(w.pick("crfComboBox", QStringLiteral("10"), vmc::test::Via::Keys));
    QVERIFY(w.pick("presetComboBox", QStringLiteral("ultrafast"), vmc::test::Via::Keys));
    QVERIFY(w.start());

    // Each logged line is the worked example's, character for character, with this machine's folders and
    // the time of the run in place of the example's.
    const QStringList lines = w.logLines().filter(QRegularExpression(QStringLiteral("^\"")));
    QCOMPARE(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("_(\\d{8}_\\d{6})\\.mp4\"$"));
    for (int i = 0; i < 2; ++i) {
        const QString source = QDir::toNativeSeparators(i == 0 ? added : dropped);
        const QRegularExpressionMatch time = stamp.match(lines[i]);
        QVERIFY2(time.hasMatch(), qPrintable(lines[i]));
        QString expected = QString::fromStdString(example.windowsLine);
        expected
            .replace(QString::fromLatin1(vmc::test::kWindowsPlace.workingDirectory),
                     QDir::toNativeSeparators(QDir::currentPath()))
            .replace(QString::fromLatin1(vmc::test::kWindowsPlace.source), source)
            .replace(QString::fromLatin1(vmc::test::kWindowsPlace.outputFolder),
                     QDir::toNativeSeparators(renders))
            .replace(QStringLiteral("20240305_070809"), time.captured(1));
        QCOMPARE(lines[i], expected);
        QVERIFY2(!lines[i].contains(QLatin1Char('/')), qPrintable(lines[i]));
    }
    const std::vector<vmc::fake::WindowsRun> runs = batch.runs();
    QCOMPARE(runs.size(), std::size_t(2));
    for (std::size_t i = 0; i < runs.size(); ++i)
        QCOMPARE(QString::fromStdString(runs[i].commandLine), lines[static_cast<int>(i)]);
    QCOMPARE(QDir(renders).entryList(QDir::Files).size(), 2);
}

// An encoder that crashes ends with an access violation's status, which the log gives in words.
void BatchWindowWinTest::crashIsLoggedInWords() {
    StandInBatch batch;
    QVERIFY(batch.prepare("3221225477"));
    const QString source = batch.work.path(QStringLiteral("clip.mp4"));
    QVERIFY(batch.convert(source, batch.work.path(QStringLiteral("out"))));
    const QStringList lines = batch.window.logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1],
             QStringLiteral("Conversion failed for \"%1\": the encoder ended with Windows status 0xC0000005 "
                            "(access violation: the encoder crashed).")
                 .arg(QDir::toNativeSeparators(source)));
}

QTEST_MAIN(BatchWindowWinTest)
#include "test_batch_window_win.moc"
