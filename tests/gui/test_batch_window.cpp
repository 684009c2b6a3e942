#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>

#include "FakePrompts.h"
#include "gui/MainForm.h"
#include "core/Translator.h"
#include "fake_encoder/FakeEncoder.h"

namespace {

std::int64_t wallNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A working directory holding the fake as ffmpeg.exe, and a window whose list and folder are set.
struct Bench {
    QTemporaryDir work;
    QString oldDir = QDir::currentPath();
    QString log = work.filePath(QStringLiteral("runs.log"));
    vmc::BuiltInTexts texts;
    FakePrompts prompts;
    std::unique_ptr<TMainForm> form;
    QList<std::int64_t> logLineTimes;

    explicit Bench(bool withEncoder = true) {
        QDir::setCurrent(work.path());
        if (withEncoder) QFile::link(QStringLiteral(FAKE_ENCODER), work.filePath(QStringLiteral("ffmpeg.exe")));
        qputenv("FAKE_ENCODER_LOG", log.toLocal8Bit());
        qunsetenv("FAKE_ENCODER_EXIT");
        qputenv("FAKE_ENCODER_WRITE_OUTPUT", "1");
        form = std::make_unique<TMainForm>(texts, prompts);
        connect();
    }
    ~Bench() { QDir::setCurrent(oldDir); }

    void connect() {
        QObject::connect(logMemo(), &QPlainTextEdit::textChanged, logMemo(), [this] {
            const int lines = logMemo()->toPlainText().isEmpty() ? 0 : logMemo()->blockCount();
            while (logLineTimes.size() < lines) logLineTimes << wallNowNs();
        });
    }
    void list(const QStringList& sources) {
        prompts.fileAnswers = {sources};
        form->addFileButtonClick();
        prompts.folderAnswers = {work.filePath(QStringLiteral("out"))};
        QDir(work.path()).mkpath(QStringLiteral("out"));
        form->destinationDirSelectButtonClick();
    }
    QPlainTextEdit* logMemo() { return form->findChild<QPlainTextEdit*>(QStringLiteral("logMemo")); }
    QStringList logLines() { return logMemo()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QPushButton* button(const char* name) { return form->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString buttons() {
        QString states;
        for (const char* name : {"removeFileButton", "addFileButton", "destinationDirSelectButton",
                                 "startProcessButton"})
            states += button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return states;
    }
};

}  // namespace

class BatchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void runsEveryFileInOrderAndUnlocksAfterTheBox();
    void failedFilesAreReportedAndTheRestStillRuns();
    void startFailureIsReportedAndTheWindowUnlocked_data();
    void startFailureIsReportedAndTheWindowUnlocked();
    void windowKeepsPaintingButRefusesToCloseWhileEncoding();
};

void BatchWindowTest::runsEveryFileInOrderAndUnlocksAfterTheBox() {
    Bench b;
    const QString a = b.work.filePath(QStringLiteral("a.mp4"));
    const QString c = b.work.filePath(QStringLiteral("c.mov"));
    const QString d = b.work.filePath(QStringLiteral("d.wmv"));
    b.list({a, c, d});
    QString buttonsWhileBoxOpen;
    b.prompts.whileOpen = [&] { buttonsWhileBoxOpen = b.buttons(); };
    QTest::mouseClick(b.button("startProcessButton"), Qt::LeftButton);

    const std::vector<vmc::fake::Run> runs = vmc::fake::readRuns(b.log.toStdString());
    QCOMPARE(runs.size(), std::size_t(3));
    const QStringList lines = b.logLines();
    QVERIFY2(lines.size() == 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(b.logLineTimes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString source = QStringList{a, c, d}[i];
        QCOMPARE(QString::fromStdString(runs[i].arguments.at(1)), source);
        QVERIFY(lines[i].contains(QLatin1Char('"') + source + QLatin1Char('"')));
        // Each line is in the log before its own encoder starts.
        QVERIFY(b.logLineTimes[i] < runs[i].wallTimeNs);
        if (i > 0) QVERIFY(runs[i - 1].wallTimeNs < b.logLineTimes[i]);
        QCOMPARE(runs[i].standardInput, std::string("/dev/null"));
        QCOMPARE(runs[i].openDescriptors, (std::vector<int>{0, 1, 2}));
    }
    QCOMPARE(b.prompts.asked.last().kind, QStringLiteral("inform"));
    QCOMPARE(b.prompts.asked.last().text, QStringLiteral("Job Completed."));
    QCOMPARE(buttonsWhileBoxOpen, QStringLiteral("0000"));
    QCOMPARE(b.buttons(), QStringLiteral("1111"));
    QCOMPARE(b.form->findChild<QListWidget*>()->count(), 3);
}

void BatchWindowTest::failedFilesAreReportedAndTheRestStillRuns() {
    Bench b;
    qputenv("FAKE_ENCODER_EXIT", "1");
    qunsetenv("FAKE_ENCODER_WRITE_OUTPUT");
    b.list({b.work.filePath(QStringLiteral("a.mp4")), b.work.filePath(QStringLiteral("b.mp4"))});
    b.form->startProcessButtonClick();
    qunsetenv("FAKE_ENCODER_EXIT");
    QCOMPARE(vmc::fake::readRuns(b.log.toStdString()).size(), std::size_t(2));
    const QStringList lines = b.logLines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[1], QStringLiteral("Conversion failed for \"%1\": the encoder ended with exit code 1.")
                           .arg(b.work.filePath(QStringLiteral("a.mp4"))));
    QCOMPARE(b.prompts.asked.last().text,
             QStringLiteral("Job finished: 2 of 2 files failed. The log lists each failure."));
    QCOMPARE(b.buttons(), QStringLiteral("1111"));
}

void BatchWindowTest::startFailureIsReportedAndTheWindowUnlocked_data() {
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("errorCode");
    QTest::newRow("no encoder") << QString() << 2;
    QTest::newRow("not executable") << QStringLiteral("text") << 13;
    QTest::newRow("a folder") << QStringLiteral("folder") << 13;
}

void BatchWindowTest::startFailureIsReportedAndTheWindowUnlocked() {
    QFETCH(QString, encoder);
    QFETCH(int, errorCode);
    Bench b(false);
    const QString program = b.work.filePath(QStringLiteral("ffmpeg.exe"));
    if (encoder == QLatin1String("text")) {
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
    } else if (encoder == QLatin1String("folder")) {
        QDir().mkdir(program);
    }
    b.list({b.work.filePath(QStringLiteral("a.mp4")), b.work.filePath(QStringLiteral("b.mp4"))});
    b.form->startProcessButtonClick();

    const QStringList lines = b.logLines();
    QCOMPARE(lines.size(), 1);  // only the file whose start failed
    QCOMPARE(b.prompts.asked.last().kind, QStringLiteral("error"));
    QCOMPARE(b.prompts.asked.last().text,
             QStringLiteral("Failed to execute \"%1\", error code: %2.\n\n"
                            "Press OK to ignore and risk data corruption.\nPress Cancel to kill the program.")
                 .arg(lines[0])
                 .arg(errorCode));
    QVERIFY(lines[0].startsWith(QLatin1Char('"') + program + QLatin1Char('"')));
    QCOMPARE(b.form->findChild<QListWidget*>()->count(), 2);
    QCOMPARE(b.buttons(), QStringLiteral("1111"));
    for (const auto& asked : b.prompts.asked) QVERIFY(asked.kind != QLatin1String("inform"));
}

void BatchWindowTest::windowKeepsPaintingButRefusesToCloseWhileEncoding() {
    Bench b;
    b.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
    b.list({b.work.filePath(QStringLiteral("a.mp4"))});
    qputenv("FAKE_ENCODER_SLEEP_MS", "700");
    int turnsWhileEncoding = 0;
    bool visibleAfterClose = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Runs only if the window's event loop keeps turning while the encoder works.
        const bool boxShown = !b.prompts.asked.isEmpty() && b.prompts.asked.last().kind == QLatin1String("inform");
        if (!boxShown && b.buttons() == QLatin1String("0000")) {
            ++turnsWhileEncoding;
            b.form->close();
            visibleAfterClose = b.form->isVisible();
        }
    });
    timer.start(50);
    b.form->startProcessButtonClick();
    timer.stop();
    qunsetenv("FAKE_ENCODER_SLEEP_MS");
    QVERIFY(turnsWhileEncoding > 0);
    QVERIFY(visibleAfterClose);
    QVERIFY(b.form->isVisible());
    QCOMPARE(vmc::fake::readRuns(b.log.toStdString()).size(), std::size_t(1));
}

QTEST_MAIN(BatchWindowTest)
#include "test_batch_window.moc"
