/*
 * Runs batches against a fake encoder linked as ffmpeg.exe, then compares what the fake recorded
 * about its runs with what was logged and shown. Three of the tests work through the window: they
 * list sources, press Start Process and read the record once start() has returned. The fourth
 * hands its files straight to vmc::runBatch, so that it can choose how the encoder's end is
 * noticed. The fake takes its orders from environment variables, which is why each test sets them
 * before its batch starts.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "core/BatchTexts.h"
#include "core/ConversionOptions.h"
#include "fake_encoder/FakeEncoder.h"
#include "gui/WindowBatchSystem.h"

namespace {

using vmc::test::Via;

// A working directory holding the fake as ffmpeg.exe and its record, and the window opened there.
struct Bench {
    // The order of these members matters: log is initialised from work.path(), and destruction
    // runs in reverse, so the window goes before the environment and the working directory are put
    // back.
    vmc::test::ScopedWorkingDirectory work;
    vmc::test::ScopedEnvironment env;
    QString log = work.path(QStringLiteral("runs.log"));
    vmc::test::Window w;

    // Unsetting FAKE_ENCODER_EXIT keeps a value inherited from the caller's environment from
    // deciding how the fake ends. A test that wants another ending sets it on env afterwards.
    Bench() {
        QFile::link(QStringLiteral(FAKE_ENCODER), work.path(QStringLiteral("ffmpeg.exe")));
        env.set("FAKE_ENCODER_LOG", log.toStdString())
            .unset("FAKE_ENCODER_EXIT")
            .set("FAKE_ENCODER_WRITE_OUTPUT", "1");
    }
    QString out() const { return work.path(QStringLiteral("out")); }
    // out() only names the folder, so it is made here before the window is given it.
    void list(const QStringList& sources) {
        QDir().mkpath(out());
        w.listThroughUi(sources, out());
    }
    // Reads the record file afresh on each call, so call it after the batch has ended.
    std::vector<vmc::fake::Run> runs() const { return vmc::fake::readRuns(log.toStdString()); }
};

// One choice in the window: the object name of a combo box, the text of the entry to choose, and
// whether to reach it through the popup or by keys.
struct Pick {
    const char* list;
    const char* item;
    Via via;
};

// Picks made in the window, then Start Process: what the encoder is told, between the source and the
// output, and what the output name holds between the source's base name and the time.
struct PickRow {
    // Becomes the Qt Test row name, so it is what a failure report shows.
    const char* name;
    std::vector<Pick> picks;
    QStringList options;
    QString nameMiddle;
    QString extension;
};

// The table is a local static, built on the first call and shared after that. The data function
// and the test therefore see the same order, and an index from one is good in the other.
const std::vector<PickRow>& pickRows() {
    // Both shared beginnings stop at an option that still lacks its value, so each row's own list
    // must start with that value: h264 + {"medium", ...} reads "-preset medium", and prores +
    // {"3", ...} reads "-profile:v 3".
    const QStringList h264 = {"-c:a", "copy", "-c:v", "libx264", "-preset"};
    const QStringList prores = {"-vcodec", "prores", "-profile:v"};
    // What a row does not pick is expected at its starting value: the row that only picks quality
    // 25 still expects ultrafast and 2048x1080. With "Same as Source" or H.265 there is no "-s"
    // among the options and no size in the name.
    static const std::vector<PickRow> rows = {
        {"Same as Source survives a visit to ProRes 422",
         {{"outResComboBox", "Same as Source", Via::Popup},
          {"codecComboBox", "ProRes 422", Via::Keys},
          {"codecComboBox", "H.264", Via::Popup}},
         h264 + QStringList{"ultrafast", "-crf", "10"},
         "_H.264_CRF10_ULTRAFAST_",
         ".mp4"},
        {"1920x1080 survives a visit to H.265, which has no resolution",
         {{"outResComboBox", "1920x1080", Via::Keys},
          {"codecComboBox", "H.265 (HEVC)", Via::Popup},
          {"codecComboBox", "H.264", Via::Keys}},
         h264 + QStringList{"ultrafast", "-crf", "10", "-s", "1920x1080"},
         "_1920x1080_H.264_CRF10_ULTRAFAST_",
         ".mp4"},
        {"1920x1080 carries over to ProRes 422",
         {{"outResComboBox", "1920x1080", Via::Popup},
          {"codecComboBox", "H.265 (HEVC)", Via::Keys},
          {"codecComboBox", "ProRes 422", Via::Popup}},
         prores + QStringList{"1", "-pix_fmt", "yuv422p10le", "-s", "1920x1080"},
         "_1920x1080_ProRes_LT_",
         ".mov"},
        {"a quality reaches -crf",
         {{"crfComboBox", "25", Via::Popup}},
         h264 + QStringList{"ultrafast", "-crf", "25", "-s", "2048x1080"},
         "_2048x1080_H.264_CRF25_ULTRAFAST_",
         ".mp4"},
        {"a quality under H.265 reaches crf=",
         {{"codecComboBox", "H.265 (HEVC)", Via::Popup}, {"crfComboBox", "40", Via::Keys}},
         {"-c:v", "libx265", "-preset", "veryslow", "-x265-params", "crf=40", "-c:a", "ac3"},
         "_H.265_CRF40_VERYSLOW_",
         ".mp4"},
        {"a quality survives a visit to ProRes 422",
         {{"crfComboBox", "0", Via::Keys},
          {"codecComboBox", "ProRes 422", Via::Keys},
          {"codecComboBox", "H.264", Via::Keys}},
         h264 + QStringList{"ultrafast", "-crf", "0", "-s", "2048x1080"},
         "_2048x1080_H.264_CRF0_ULTRAFAST_",
         ".mp4"},
        {"a speed by keys reaches -preset",
         {{"presetComboBox", "medium", Via::Keys}},
         h264 + QStringList{"medium", "-crf", "10", "-s", "2048x1080"},
         "_2048x1080_H.264_CRF10_MEDIUM_",
         ".mp4"},
        {"a speed in the popup reaches -preset",
         {{"presetComboBox", "veryfast", Via::Popup}},
         h264 + QStringList{"veryfast", "-crf", "10", "-s", "2048x1080"},
         "_2048x1080_H.264_CRF10_VERYFAST_",
         ".mp4"},
        {"a ProRes profile reaches -profile:v",
         {{"codecComboBox", "ProRes 422", Via::Keys}, {"crfComboBox", "HQ", Via::Popup}},
         prores + QStringList{"3", "-pix_fmt", "yuv422p10le", "-s", "2048x1080"},
         "_2048x1080_ProRes_HQ_",
         ".mov"},
        {"PROXY at the source's size",
         {{"codecComboBox", "ProRes 422", Via::Popup},
          {"crfComboBox", "PROXY", Via::Keys},
          {"outResComboBox", "Same as Source", Via::Keys}},
         prores + QStringList{"0", "-pix_fmt", "yuv422p10le"},
         "_ProRes_PROXY_",
         ".mov"},
    };
    return rows;
}

}  // namespace

// Every test, and every row of the data-driven ones, builds its own Bench, so no run record
// carries over from one to the next.
class BatchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void runsEveryFileInOrderAndUnlocksAfterTheBox();
    void windowKeepsPaintingButRefusesToCloseWhileEncoding();
    void picksReachTheEncoder_data();
    void picksReachTheEncoder();
    void encoderEndsAreAwaitedWithAndWithoutTheEndNotifier_data();
    void encoderEndsAreAwaitedWithAndWithoutTheEndNotifier();
};

// Checks the order by time: the moment each line reached the log is compared with the moment the
// fake recorded for its run, which also shows that the lines are not written in one go at the
// start or the end.
void BatchWindowTest::runsEveryFileInOrderAndUnlocksAfterTheBox() {
    Bench b;
    const QStringList sources = {b.work.path(QStringLiteral("a.mp4")), b.work.path(QStringLiteral("c.mov")),
                                 b.work.path(QStringLiteral("d.wmv"))};
    b.list(sources);
    QString buttonsWhileBoxOpen;
    // Sampled while the completion box is open, because the buttons are already unlocked again
    // once start() has returned.
    b.w.prompts.whileOpen = [&] { buttonsWhileBoxOpen = b.w.buttons(); };
    QVERIFY(b.w.start());

    const std::vector<vmc::fake::Run> runs = b.runs();
    // The counts are checked before anything is indexed; a failed QCOMPARE or QVERIFY leaves the
    // test function at once.
    QCOMPARE(runs.size(), std::size_t(3));
    const QStringList lines = b.w.logLines();
    QVERIFY2(lines.size() == 3, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(b.w.lineTimes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const vmc::fake::Run& run = runs[static_cast<std::size_t>(i)];
        // Argument 0 is "-i", so the source is argument 1.
        QCOMPARE(QString::fromStdString(run.arguments.at(1)), sources[i]);
        QVERIFY(lines[i].contains(QLatin1Char('"') + sources[i] + QLatin1Char('"')));
        // Each line is in the log before its own encoder starts.
        QVERIFY(b.w.lineTimes[i] < run.wallTimeNs);
        if (i > 0) QVERIFY(runs[static_cast<std::size_t>(i) - 1].wallTimeNs < b.w.lineTimes[i]);
        // The encoder must not read the window's input, nor inherit descriptors beyond the three
        // standard ones.
        QCOMPARE(run.standardInput, std::string("/dev/null"));
        QCOMPARE(run.openDescriptors, (std::vector<int>{0, 1, 2}));
    }
    QCOMPARE(b.w.prompts.asked.last().kind, QStringLiteral("inform"));
    QCOMPARE(b.w.prompts.asked.last().text, QStringLiteral("Job Completed."));
    QCOMPARE(buttonsWhileBoxOpen, QStringLiteral("0000"));
    QCOMPARE(b.w.buttons(), QStringLiteral("1111"));
    QCOMPARE(b.w.listed(), sources);
}

// start() does not return until the batch is over, so the window is probed from a timer that fires
// during the encoding. The fake sleeps 700 ms against a 50 ms timer, which leaves room for many
// turns, though one is enough to pass.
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
        // The buttons also read "0000" while the completion box is open, so that time is left out;
        // otherwise a turn after the encoding could satisfy the test.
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

// Only the index goes through Qt Test's table; the test fetches the row itself from pickRows().
void BatchWindowTest::picksReachTheEncoder_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < pickRows().size(); ++i) QTest::newRow(pickRows()[i].name) << int(i);
}

void BatchWindowTest::picksReachTheEncoder() {
    QFETCH(int, row);
    const PickRow& r = pickRows()[static_cast<std::size_t>(row)];
    Bench b;
    QVERIFY(b.w.show());
    for (const Pick& p : r.picks)
        QVERIFY2(b.w.pick(p.list, QString::fromLatin1(p.item), p.via),
                 qPrintable(QString::fromLatin1(p.item)));
    const QString source = b.work.path(QStringLiteral("clip.mov"));
    b.list({source});
    QVERIFY(b.w.start());

    const std::vector<vmc::fake::Run> runs = b.runs();
    QCOMPARE(runs.size(), std::size_t(1));
    QStringList arguments;
    for (const std::string& a : runs[0].arguments) arguments << QString::fromStdString(a);
    // The three extra arguments are "-i", the source and the output. The first row has 5 + 3 = 8
    // options, hence 11 arguments. Checking the size first also keeps the slices below within
    // range.
    QVERIFY2(arguments.size() == r.options.size() + 3, qPrintable(arguments.join(QLatin1Char(' '))));
    QCOMPARE(arguments.first(2), (QStringList{"-i", source}));
    QCOMPARE(arguments.mid(2, r.options.size()), r.options);
    const QFileInfo output(arguments.last());
    QCOMPARE(output.absolutePath(), b.out());
    // The fixed parts are escaped because they contain dots, as in "H.264" and ".mp4". Between
    // them, eight digits, an underscore and six digits stand for the time, whose value the test
    // cannot know.
    const QRegularExpression name(QStringLiteral("^clip") + QRegularExpression::escape(r.nameMiddle) +
                                  QStringLiteral("\\d{8}_\\d{6}") + QRegularExpression::escape(r.extension) +
                                  u'$');
    QVERIFY2(name.match(output.fileName()).hasMatch(), qPrintable(output.fileName()));
    QCOMPARE(b.w.prompts.asked.last().text, QStringLiteral("Job Completed."));
}

void BatchWindowTest::encoderEndsAreAwaitedWithAndWithoutTheEndNotifier_data() {
    QTest::addColumn<bool>("watchEnd");
    QTest::addColumn<QByteArray>("variable");  // how the fake ends
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");  // in the log after each file's line; empty when converted
    // Two ways of waiting times three endings gives six rows; the prefix in how keeps their names
    // apart.
    for (const bool watchEnd : {true, false}) {
        const QByteArray how = watchEnd ? "woken by the end notifier: " : "looking at the encoder: ";
        QTest::newRow(how + "converted") << watchEnd << QByteArray("FAKE_ENCODER_EXIT") << QByteArray("0")
                                         << int(vmc::Failure::None) << 0 << QString();
        QTest::newRow(how + "exit code 3")
            << watchEnd << QByteArray("FAKE_ENCODER_EXIT") << QByteArray("3") << int(vmc::Failure::ExitCode)
            << 3 << QStringLiteral("the encoder ended with exit code 3; its partial output was removed");
        // One SIGTERM constant feeds the fake, the expected code and the expected words, so the
        // three cannot disagree.
        QTest::newRow(how + "ended by a signal")
            << watchEnd << QByteArray("FAKE_ENCODER_SIGNAL") << QByteArray::number(SIGTERM)
            << int(vmc::Failure::Signal) << SIGTERM
            << QStringLiteral("the encoder was ended by signal %1; its partial output was removed")
                   .arg(SIGTERM);
    }
}

// Both ways of waiting must give the same outcomes and the same log. Two files are used so that a
// failure of the first also has to leave the second to run, with the batch still ending as
// Finished.
void BatchWindowTest::encoderEndsAreAwaitedWithAndWithoutTheEndNotifier() {
    QFETCH(bool, watchEnd);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, value);
    QFETCH(int, failure);
    QFETCH(int, code);
    QFETCH(QString, reason);
    Bench b;
    // Still running when the wait begins, so that there is an end to wait for.
    b.env.set(variable.toStdString(), value.toStdString()).set("FAKE_ENCODER_SLEEP_MS", "100");
    QDir().mkpath(b.out());
    vmc::ConversionOptions options;
    options.createTablesAndSelectCodec();
    options.finishStartup("Same as Source");
    const QStringList sources = {b.work.path(QStringLiteral("a.mp4")), b.work.path(QStringLiteral("b.mov"))};

    // The batch's reports as the window logs them.
    const vmc::BuiltInTexts texts;
    QStringList lines;
    // Turns the batch's reports into text and passes each line to the callback, which collects
    // them in order.
    vmc::BatchLogLines log(texts, [&](const std::string& line) { lines << QString::fromStdString(line); });
    const vmc::BatchSession session;
    vmc::WindowBatchSystem system(session, watchEnd);
    const vmc::BatchResult result = vmc::runBatch(
        {{sources[0].toStdString(), sources[1].toStdString()}, *options.choices(b.out().toStdString())}, log,
        system);
    const std::vector<vmc::FileOutcome>& outcomes = result.outcomes;

    const std::vector<vmc::fake::Run> runs = b.runs();
    QCOMPARE(outcomes.size(), std::size_t(2));
    QCOMPARE(runs.size(), std::size_t(2));
    // Walks through the log: a converted file takes one line and a failed one two, so it ends at 2
    // or 4.
    int line = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const QString source = sources[int(i)];
        QCOMPARE(QString::fromStdString(runs[i].arguments.at(1)), source);
        QCOMPARE(QString::fromStdString(outcomes[i].source), source);
        QCOMPARE(int(outcomes[i].failure), failure);
        QCOMPARE(outcomes[i].code, code);
        // value() yields an empty string past the end, so a missing line fails the comparison
        // instead of stopping the program.
        QVERIFY(lines.value(line++).contains(QLatin1Char('"') + source + QLatin1Char('"')));
        if (!reason.isEmpty())
            QCOMPARE(lines.value(line++),
                     QStringLiteral("Conversion failed for \"%1\": %2.").arg(source, reason));
    }
    QCOMPARE(result.end(), vmc::BatchEnd::Finished);
    // Catches surplus lines, which the loop would not notice.
    QCOMPARE(lines.size(), line);
}

QTEST_MAIN(BatchWindowTest)
#include "test_batch_window.moc"
