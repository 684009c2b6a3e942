/*
 * Runs the conversion window end to end against a real ffmpeg. Setup links the tool into a working
 * directory, generates the source clips there and records a hash of each one. The test functions
 * then send one source at a time through convert(), which drives a fresh window and hands back the
 * output folder, the last box text and the log. Results are judged by file name, by probe() and by
 * the log lines. The clips and the working directory are shared state, so setup has to succeed
 * first, and cleanup hashes the sources again before it lets the directory go.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <optional>

#include "WindowHarness.h"

// Converts tiny clips that the test makes with Debian's ffmpeg, through the window, and asks ffprobe
// what came out.
namespace {

struct Probe {
    QString videoCodec, profile, pixelFormat, audioCodec;
    int width = 0, height = 0;
};

// Gives the tool's exit code, or -1 when it does not start, crashes or is still running after two
// minutes. Closing the write channel gives the tool end of input, so it cannot sit waiting for an
// answer.
int runTool(const QString& tool, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// If ffprobe fails or prints no JSON, the parse yields an empty array and the result keeps its
// defaults: empty strings and 0x0. The comparisons in the caller then fail. With several streams
// of one kind, the last one wins.
Probe probe(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
             QStringLiteral("-of"), QStringLiteral("json"), file});
    p.waitForFinished(60000);
    Probe result;
    const QJsonArray streams =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object()[QStringLiteral("streams")].toArray();
    for (const QJsonValue& v : streams) {
        const QJsonObject s = v.toObject();
        if (s[QStringLiteral("codec_type")].toString() == QLatin1String("video")) {
            result.videoCodec = s[QStringLiteral("codec_name")].toString();
            result.profile = s[QStringLiteral("profile")].toString();
            result.pixelFormat = s[QStringLiteral("pix_fmt")].toString();
            result.width = s[QStringLiteral("width")].toInt();
            result.height = s[QStringLiteral("height")].toInt();
        } else if (s[QStringLiteral("codec_type")].toString() == QLatin1String("audio")) {
            result.audioCodec = s[QStringLiteral("codec_name")].toString();
        }
    }
    return result;
}

// A file that cannot be opened hashes like empty input, so a source that vanished during the run
// no longer matches its recorded hash.
QByteArray hashOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

// Qt Test finds the private slots by name: initTestCase runs first, cleanupTestCase last, and the
// function ending in _data supplies the rows for its namesake.
class RealEncoderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void convertsWithEveryChoice_data();
    void convertsWithEveryChoice();
    void failuresAreReportedNotHidden();
    void formsTheEncoderRejectsAreNotUsed();

private:
    // Filled through a reference because QVERIFY leaves a function with a plain return, so
    // convert() has to be void.
    struct Converted {
        QString folder;
        QString lastBox;  // the text of the box at the end of the batch
        QStringList log;
    };
    // One batch of one source with the given list positions, picked by keyboard, into `folder` or a
    // fresh one.
    void convert(Converted& result, const QString& source, int codec, int resolution, int quality,
                 const QString& folder = QString());
    // Needs work_ to be set. The same path is the key in hashes_.
    QString clip(const char* name) const { return work_->path(QString::fromLatin1(name)); }

    // Optional so that the directory can be made in initTestCase and released in cleanupTestCase
    // rather than live as long as the test object.
    std::optional<vmc::test::ScopedWorkingDirectory> work_;
    QHash<QString, QByteArray> hashes_;
    // Numbers the fresh output folders out1, out2 and so on, so that no batch finds another's
    // files.
    int folders_ = 0;
};

void RealEncoderTest::initTestCase() {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) QSKIP("ffmpeg is not installed");
    work_.emplace();
    // The link gives the installed tool the name ffmpeg.exe inside the working directory;
    // formsTheEncoderRejectsAreNotUsed starts it by that path.
    QVERIFY(QFile::link(ffmpeg, work_->path(QStringLiteral("ffmpeg.exe"))));

    // 0.4 seconds at 5 frames a second makes two frames, which keeps even the slow presets quick.
    const QStringList video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=0.4"};
    const QStringList audio = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.4"};
    const QStringList quiet = {"-v", "error", "-y"};
    struct Make {
        const char* name;
        QStringList codecs;
    };
    // The clips differ where the cases need it: old.WMV has an upper-case suffix and Windows Media
    // streams, master444.mov has 4:4:4 video with alpha, and pcm.mov carries the sound that makes
    // a conversion fail.
    const QList<Make> makes = {
        {"movie.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"old.WMV", {"-c:v", "wmv2", "-c:a", "wmav2"}},
        {"master444.mov",
         {"-c:v", "prores_ks", "-profile:v", "4", "-pix_fmt", "yuva444p10le", "-c:a", "aac"}},
        {"pcm.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"}},
    };
    for (const Make& m : makes) {
        // Order matters to ffmpeg: both inputs come before the codec options, and the output path
        // is last. A failure here returns from initTestCase, and no test function runs.
        QCOMPARE(runTool(ffmpeg, quiet + video + audio + m.codecs + QStringList{"-shortest", clip(m.name)}),
                 0);
        hashes_[clip(m.name)] = hashOf(clip(m.name));
    }
}

// A mismatch returns before the reset; work_ is then released along with the test object.
void RealEncoderTest::cleanupTestCase() {
    // Sources are never touched.
    for (auto it = hashes_.cbegin(); it != hashes_.cend(); ++it) QCOMPARE(hashOf(it.key()), it.value());
    work_.reset();
}

// The numbers are list positions, not values. A failed check returns only from here and leaves the
// result partly filled, so callers must look at currentTestFailed() before they use it.
void RealEncoderTest::convert(Converted& result, const QString& source, int codec, int resolution,
                              int quality, const QString& folder) {
    using vmc::test::Via;
    result.folder = folder.isEmpty() ? work_->path(QStringLiteral("out%1").arg(++folders_)) : folder;
    QDir().mkpath(result.folder);
    vmc::test::Window window;
    QVERIFY(window.pick("codecComboBox", codec, Via::Keys));
    // With codec 1 the resolution argument is ignored: the H.265 row passes 2 and still expects
    // 64x48.
    if (codec != 1) QVERIFY(window.pick("outResComboBox", resolution, Via::Keys));
    QVERIFY(window.pick("crfComboBox", quality, Via::Keys));
    window.listThroughUi({source}, result.folder);
    QVERIFY(window.start());
    // Guards the call to last() below, which must not be made on an empty list.
    QVERIFY(!window.prompts.asked.isEmpty());
    result.lastBox = window.prompts.asked.last().text;
    result.log = window.logLines();
}

// Codec 0 is H.264, 1 is H.265 and 2 is ProRes. Resolution 0 keeps the size, 1 is 1920x1080 and 2
// is 2048x1080. What a quality position means depends on the codec: position 6 gives CRF10 for
// H.264, position 9 gives CRF16 for H.265, and position 1 gives LT for ProRes.
void RealEncoderTest::convertsWithEveryChoice_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("codec");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("nameEnd");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("audioCodec");
    const QSize source(64, 48);
    // An empty profile means that the profile is not compared.
    QTest::newRow("H.264 same size, sound copied") << "movie.mov" << 0 << 0 << 6 << "_H.264_CRF10_ULTRAFAST_"
                                                   << "h264"
                                                   << "" << source << "aac";
    QTest::newRow("H.264 1920x1080") << "clip.mp4" << 0 << 1 << 0 << "_1920x1080_H.264_CRF0_ULTRAFAST_"
                                     << "h264"
                                     << "" << QSize(1920, 1080) << "aac";
    QTest::newRow("H.264 2048x1080 from Windows Media, sound encoded")
        << "old.WMV" << 0 << 2 << 15 << "_2048x1080_H.264_CRF51_ULTRAFAST_"
        << "h264"
        << "" << QSize(2048, 1080) << "aac";
    QTest::newRow("H.265 keeps the size") << "movie.mov" << 1 << 2 << 9 << "_H.265_CRF16_VERYSLOW_"
                                          << "hevc"
                                          << "" << source << "ac3";
    QTest::newRow("ProRes PROXY") << "movie.mov" << 2 << 0 << 0 << "_ProRes_PROXY_"
                                  << "prores"
                                  << "Proxy" << source << "aac";
    QTest::newRow("ProRes LT") << "movie.mov" << 2 << 0 << 1 << "_ProRes_LT_"
                               << "prores"
                               << "LT" << source << "aac";
    // The file name says SQ where ffprobe reports the same profile as Standard.
    QTest::newRow("ProRes SQ 1920x1080") << "clip.mp4" << 2 << 1 << 2 << "_1920x1080_ProRes_SQ_"
                                         << "prores"
                                         << "Standard" << QSize(1920, 1080) << "aac";
    QTest::newRow("ProRes HQ from a 4:4:4 master")
        << "master444.mov" << 2 << 2 << 3 << "_2048x1080_ProRes_HQ_"
        << "prores"
        << "HQ" << QSize(2048, 1080) << "aac";
    QTest::newRow("ProRes from Windows Media") << "old.WMV" << 2 << 0 << 1 << "_ProRes_LT_"
                                               << "prores"
                                               << "LT" << source << "aac";
}

void RealEncoderTest::convertsWithEveryChoice() {
    QFETCH(QString, source);
    QFETCH(int, codec);
    QFETCH(int, resolution);
    QFETCH(int, quality);
    QFETCH(QString, nameEnd);
    QFETCH(QString, videoCodec);
    QFETCH(QString, profile);
    QFETCH(QSize, size);
    QFETCH(QString, audioCodec);
    Converted converted;
    convert(converted, work_->path(source), codec, resolution, quality);
    // Without this, a failure inside convert() would be followed by checks on incomplete results.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(converted.lastBox, QStringLiteral("Job Completed."));
    const QString& out = converted.folder;

    const QStringList written = QDir(out).entryList(QDir::Files);
    // Exactly one file may appear; this also makes written[0] valid below.
    QCOMPARE(written.size(), 1);
    const QString base = QFileInfo(source).completeBaseName();
    // Only the start is compared because the name goes on with the time of conversion. For
    // movie.mov, position 6 of H.264 must give "movie_H.264_CRF10_ULTRAFAST_" and then the time.
    QVERIFY2(written[0].startsWith(base + nameEnd), qPrintable(written[0]));
    QVERIFY(written[0].endsWith(codec == 2 ? QLatin1String(".mov") : QLatin1String(".mp4")));
    const Probe p = probe(QDir(out).filePath(written[0]));
    QCOMPARE(p.videoCodec, videoCodec);
    QCOMPARE(QSize(p.width, p.height), size);
    if (!profile.isEmpty()) QCOMPARE(p.profile, profile);
    // Holds for the 4:4:4 master too, so its video must come out as 4:2:2 without alpha.
    if (codec == 2) QCOMPARE(p.pixelFormat, QStringLiteral("yuv422p10le"));
    QCOMPARE(p.audioCodec, audioCodec);
}

void RealEncoderTest::failuresAreReportedNotHidden() {
    // An MP4 file cannot hold PCM sound: the encoder refuses, and the user is told.
    Converted pcm;
    convert(pcm, clip("pcm.mov"), 0, 0, 6);
    if (QTest::currentTestFailed()) return;
    // The size is tested first so that log[1] is read only when it exists. The failure is expected
    // as the second and last line.
    QVERIFY2(pcm.log.size() == 2 &&
                 pcm.log[1].startsWith(QStringLiteral("Conversion failed for \"%1\"").arg(clip("pcm.mov"))),
             qPrintable(pcm.log.join(QLatin1Char('\n'))));
    QCOMPARE(pcm.lastBox, QStringLiteral("Job finished: 1 file out of 1 failed. The log says why."));

    // An output that exists already is left as it is. The name carries the time of the file's turn,
    // so every name the next seconds could give is taken beforehand.
    const QString folder = work_->path(QStringLiteral("taken"));
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // Covers 31 seconds: if now is 12:00:00, the names run from 11:59:59 to 12:00:29. The file's
    // turn has to come within that span.
    for (int s = -1; s < 30; ++s) {
        // Must match the name the program builds for codec 0, resolution 0 and quality 6, the
        // choices passed to convert() below; otherwise nothing would collide.
        const QString name = QStringLiteral("clip_H.264_CRF10_ULTRAFAST_%1.mp4")
                                 .arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd_HHmmss")));
        QFile f(QDir(folder).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("precious");
        taken << f.fileName();
    }
    Converted again;
    convert(again, clip("clip.mp4"), 0, 0, 6, folder);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(again.log.size() == 2 && again.log[1].contains(QLatin1String(
                                          "the output file existed before and was left untouched")),
             qPrintable(again.log.join(QLatin1Char('\n'))));
    // The log line alone does not prove it, so the content of each placeholder is read back.
    for (const QString& file : taken) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        QCOMPARE(f.readAll(), QByteArray("precious"));
    }
}

void RealEncoderTest::formsTheEncoderRejectsAreNotUsed() {
    // The literal forms that the program's command lines were changed from; each one fails here.
    const QString ffmpeg = work_->path(QStringLiteral("ffmpeg.exe"));
    const QString out = work_->path(QStringLiteral("rejected"));
    // The folder must exist and each command needs its own output name. ffmpeg would also fail on
    // a missing folder or, without -y, on an existing file, and that would pass for a rejected
    // form.
    QDir().mkpath(out);
    const QStringList quiet = {"-v", "error", "-nostdin"};
    QVERIFY(runTool(ffmpeg, quiet + QStringList{"-i", clip("movie.mov"), "-vcodec", "prores", "-profile:v",
                                                "3", "-profile:a", "3", out + QStringLiteral("/a.mov")}) !=
            0);
    QVERIFY(
        runTool(ffmpeg, quiet + QStringList{"-i", clip("master444.mov"), "-vcodec", "prores", "-profile:v",
                                            "3", "-profile:a", "3", out + QStringLiteral("/b.mov")}) != 0);
    // The same master with the sound left out, so this failure comes from the video options alone.
    QVERIFY(runTool(ffmpeg, quiet + QStringList{"-i", clip("master444.mov"), "-an", "-vcodec", "prores",
                                                "-profile:v", "3", out + QStringLiteral("/c.mov")}) != 0);
    // Here the Windows Media sound is copied into the MP4 file, whereas the old.WMV rows above
    // expect it to arrive as aac.
    QVERIFY(runTool(ffmpeg,
                    quiet + QStringList{"-i", clip("old.WMV"), "-c:a", "copy", "-c:v", "libx264", "-preset",
                                        "ultrafast", "-crf", "10", out + QStringLiteral("/d.mp4")}) != 0);
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// here, after the class.
QTEST_MAIN(RealEncoderTest)
#include "test_real_encoder.moc"
