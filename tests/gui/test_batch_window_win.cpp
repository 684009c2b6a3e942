// The window's batch on Windows with the Windows stand-in as ffmpeg.exe: names outside the ANSI code
// page reach the encoder unchanged, and the completion box follows.
#include <QDir>
#include <QFile>
#include <QtTest>
#include <filesystem>

#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "fake_encoder_win/FakeEncoderWin.h"

class BatchWindowWinTest : public QObject {
    Q_OBJECT
private slots:
    void sourceNamesReachTheEncoder_data();
    void sourceNamesReachTheEncoder();
};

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
    vmc::test::ScopedWorkingDirectory work(folder);
    // Built one folder up, beside the core tests.
    const QString fake =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../fake_encoder_win.exe"));
    QVERIFY(QFile::copy(fake, work.path(QStringLiteral("ffmpeg.exe"))));
    const QString log = work.path(QStringLiteral("runs.log"));
    vmc::test::ScopedEnvironment env;
    env.set("FAKE_ENCODER_LOG", log.toStdString())
        .unset("FAKE_ENCODER_EXIT")
        .set("FAKE_ENCODER_WRITE_OUTPUT", "1");
    const QString path = work.path(source);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString out = work.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));

    vmc::test::Window w;
    QVERIFY(w.show());
    w.listThroughUi({path}, out);
    QVERIFY(w.start());

    const std::vector<vmc::fake::WindowsRun> runs =
        vmc::fake::readWindowsRuns(std::filesystem::path(log.toStdWString()));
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

QTEST_MAIN(BatchWindowWinTest)
#include "test_batch_window_win.moc"
