#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "fake_encoder/FakeEncoder.h"

namespace {

// A working directory holding the fake as ffmpeg.exe and its record, and the window opened there.
struct Bench {
    vmc::test::ScopedWorkingDirectory work;
    vmc::test::ScopedEnvironment env;
    QString log = work.path(QStringLiteral("runs.log"));
    vmc::test::Window w;

    Bench() {
        QFile::link(QStringLiteral(FAKE_ENCODER), work.path(QStringLiteral("ffmpeg.exe")));
        env.set("FAKE_ENCODER_LOG", log.toStdString())
            .unset("FAKE_ENCODER_EXIT")
            .set("FAKE_ENCODER_WRITE_OUTPUT", "1");
    }
    QString out() const { return work.path(QStringLiteral("out")); }
    void list(const QStringList& sources) {
        QDir().mkpath(out());
        w.listThroughUi(sources, out());
    }
    std::vector<vmc::fake::Run> runs() const { return vmc::fake::readRuns(log.toStdString()); }
};

}  // namespace

class BatchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void runsEveryFileInOrderAndUnlocksAfterTheBox();
    void windowKeepsPaintingButRefusesToCloseWhileEncoding();
};

void BatchWindowTest::runsEveryFileInOrderAndUnlocksAfterTheBox() {
    Bench b;
    const QStringList sources = {b.work.path(QStringLiteral("a.mp4")), b.work.path(QStringLiteral("c.mov")),
                                 b.work.path(QStringLiteral("d.wmv"))};
    b.list(sources);
    QString buttonsWhileBoxOpen;
    b.w.prompts.whileOpen = [&] { buttonsWhileBoxOpen = b.w.buttons(); };
    QVERIFY(b.w.start());

    const std::vector<vmc::fake::Run> runs = b.runs();
    QCOMPARE(runs.size(), std::size_t(3));
    const QStringList lines = b.w.logLines();
    QVERIFY2(lines.size() == 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(b.w.lineTimes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(QString::fromStdString(runs[i].arguments.at(1)), sources[i]);
        QVERIFY(lines[i].contains(QLatin1Char('"') + sources[i] + QLatin1Char('"')));
        // Each line is in the log before its own encoder starts.
        QVERIFY(b.w.lineTimes[i] < runs[i].wallTimeNs);
        if (i > 0) QVERIFY(runs[i - 1].wallTimeNs < b.w.lineTimes[i]);
        QCOMPARE(runs[i].standardInput, std::string("/dev/null"));
        QCOMPARE(runs[i].openDescriptors, (std::vector<int>{0, 1, 2}));
    }
    QCOMPARE(b.w.prompts.asked.last().kind, QStringLiteral("inform"));
    QCOMPARE(b.w.prompts.asked.last().text, QStringLiteral("Job Completed."));
    QCOMPARE(buttonsWhileBoxOpen, QStringLiteral("0000"));
    QCOMPARE(b.w.buttons(), QStringLiteral("1111"));
    QCOMPARE(b.w.listed(), sources);
}

void BatchWindowTest::windowKeepsPaintingButRefusesToCloseWhileEncoding() {
    Bench b;
    QVERIFY(b.w.show());
    b.list({b.work.path(QStringLiteral("a.mp4"))});
    b.env.set("FAKE_ENCODER_SLEEP_MS", "700");
    int turnsWhileEncoding = 0;
    bool visibleAfterClose = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Runs only if the window's event loop keeps turning while the encoder works.
        const bool boxShown =
            !b.w.prompts.asked.isEmpty() && b.w.prompts.asked.last().kind == QLatin1String("inform");
        if (!boxShown && b.w.buttons() == QLatin1String("0000")) {
            ++turnsWhileEncoding;
            b.w.form.close();
            visibleAfterClose = b.w.form.isVisible();
        }
    });
    timer.start(50);
    QVERIFY(b.w.start());
    timer.stop();
    QVERIFY(turnsWhileEncoding > 0);
    QVERIFY(visibleAfterClose);
    QVERIFY(b.w.form.isVisible());
    QCOMPARE(b.runs().size(), std::size_t(1));
}

QTEST_MAIN(BatchWindowTest)
#include "test_batch_window.moc"
