// Hostile input end to end: the real window (offscreen), the fake encoder as ffmpeg.exe in a temporary
// working directory, and the real ffmpeg where it adds something. docs/hostile-input.md lists the rows
// and what the user sees. After every row: no source changed, nothing that was there before was
// overwritten, every started encoder had its line in the log first and got only descriptors 0, 1 and 2,
// and the window still reacts.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QClipboard>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "SafetyChecks.h"
#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "core/TextFormat.h"
#include "fake_encoder/FakeEncoder.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

using vmc::test::Snapshot;
using vmc::test::snapshot;

// A temporary tree: work/ is the working directory with ffmpeg.exe, in/ holds the sources, out/ is the
// output folder, and runs.log the fake encoder's record.
struct Workspace {
    vmc::test::ScopedWorkingDirectory dir{QStringLiteral("work")};
    vmc::test::ScopedEnvironment env;
    fs::path root = dir.root().toStdString();
    fs::path work = root / "work";
    fs::path in = root / "in";
    fs::path out = root / "out";
    fs::path log = root / "runs.log";

    Workspace() {
        fs::create_directories(in);
        fs::create_directories(out);
        env.set("FAKE_ENCODER_LOG", log.string())
            .set("FAKE_ENCODER_WRITE_OUTPUT", "1")
            .unset("FAKE_ENCODER_EXIT")
            .unset("FAKE_ENCODER_SIGNAL");
    }

    void useFakeEncoder() const { fs::create_symlink(FAKE_ENCODER, work / "ffmpeg.exe"); }
    std::string source(const std::string& name, const std::string& bytes = "source bytes\n") const {
        writeFile(in / name, bytes);
        return (in / name).string();
    }
};

// The real window, shown.
struct Window : vmc::test::Window {
    Window() { form.show(); }
};

// The checks every row ends with. New files may appear in the output folder only.
void checkSafeAndUsable(const Workspace& ws, Window& w, const Snapshot& before, const fs::path& output = {}) {
    vmc::test::checkNothingLost(before, ws.root, output.empty() ? ws.out : output, {ws.log.string()});
    vmc::test::checkLoggedFirst(ws.log, w);
    vmc::test::checkStillUsable(w);
}

QString logged(const std::string& text) { return QString::fromStdString(vmc::oneLine(text)); }

struct SourceRow {
    const char* name;
    std::function<std::string(const Workspace&)> make;  // creates what is dropped; returns its path
    bool listed;
    const char* failure = nullptr;  // the reason logged for it, when its conversion fails
};

std::string nested(const Workspace& ws, std::size_t length) {
    fs::path dir = ws.in;
    while (dir.string().size() + 200 + 16 < length) dir /= std::string(200, 'd');
    fs::create_directories(dir);
    const std::size_t fill = length - dir.string().size() - 1 - 4;
    return ws.source(fs::relative(dir / (std::string(fill, 'n') + ".mp4"), ws.in).string());
}

const std::vector<SourceRow>& sourceRows() {
    static const std::vector<SourceRow> rows = {
        {"spaces", [](const Workspace& ws) { return ws.source("a b  c.mp4"); }, true},
        {"double quotes", [](const Workspace& ws) { return ws.source("say \"hi\" \"\".mp4"); }, true},
        {"single quotes", [](const Workspace& ws) { return ws.source("it's 'quoted'.mov"); }, true},
        {"command substitution", [](const Workspace& ws) { return ws.source("$(touch pwned).mp4"); }, true},
        {"backticks", [](const Workspace& ws) { return ws.source("`touch pwned`.wmv"); }, true},
        {"shell operators", [](const Workspace& ws) { return ws.source("a;b|c&d>e<f*?~.mp4"); }, true},
        {"newline", [](const Workspace& ws) { return ws.source("two\nlines\r.mp4"); }, true},
        {"leading dash", [](const Workspace& ws) { return ws.source("-y.mp4"); }, true},
        {"accents", [](const Workspace& ws) { return ws.source("Übergröße café.mov"); }, true},
        {"CJK", [](const Workspace& ws) { return ws.source("日本語の映像.mp4"); }, true},
        {"emoji", [](const Workspace& ws) { return ws.source("🎬 clip 😀.mp4"); }, true},
        // The output name adds to the 255 bytes a file name can have: the encoder cannot create it.
        {"255-byte name", [](const Workspace& ws) { return ws.source(std::string(251, 'a') + ".mp4"); }, true,
         "the encoder ended with exit code 1"},
        // Not UTF-8: the window's texts cannot name it, so its drop names nothing that exists.
        {"name that is not UTF-8", [](const Workspace& ws) { return ws.source("caf\xe9.mp4"); }, false},
        {"path near PATH_MAX", [](const Workspace& ws) { return nested(ws, 4000); }, true},
        {"path beyond PATH_MAX",
         [](const Workspace& ws) {
             return (ws.in / std::string(20, 'd') / std::string(4200, 'n')).string() + ".mp4";
         },
         false},
        {"link to a video",
         [](const Workspace& ws) {
             ws.source("real.mov");
             fs::create_symlink(ws.in / "real.mov", ws.in / "link.mp4");
             return (ws.in / "link.mp4").string();
         },
         true},
        {"dangling link",
         [](const Workspace& ws) {
             fs::create_symlink(ws.in / "missing.mov", ws.in / "gone.mp4");
             return (ws.in / "gone.mp4").string();
         },
         false},
        {"looping link",
         [](const Workspace& ws) {
             fs::create_symlink(ws.in / "b.mp4", ws.in / "a.mp4");
             fs::create_symlink(ws.in / "a.mp4", ws.in / "b.mp4");
             return (ws.in / "a.mp4").string();
         },
         false},
        {"FIFO named like a video",
         [](const Workspace& ws) {
             ::mkfifo((ws.in / "pipe.mp4").c_str(), 0600);
             return (ws.in / "pipe.mp4").string();
         },
         false},
        {"link to a device named like a video",
         [](const Workspace& ws) {
             fs::create_symlink("/dev/zero", ws.in / "zero.mp4");
             return (ws.in / "zero.mp4").string();
         },
         false},
        {"a device", [](const Workspace&) { return std::string("/dev/null"); }, false},
        {"folder named like a video",
         [](const Workspace& ws) {
             fs::create_directory(ws.in / "folder.mp4");
             return (ws.in / "folder.mp4").string();
         },
         false},
    };
    return rows;
}

struct EncoderRow {
    const char* name;
    std::function<void(Workspace&)> make;              // what lies at ffmpeg.exe, how the fake behaves
    int startError;                                    // 0 when the encoder starts
    const char* failure = nullptr;                     // the reason logged for each file, when it fails
    bool workingDirectoryReadable = true;              // otherwise the logged encoder has no folder before it
    std::function<void(const Workspace&)> after = {};  // checks of the row's own
};

// The output folder's files and their bytes.
std::map<std::string, std::string> outputs(const Workspace& ws) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(ws.out)) {
        std::ifstream in(entry.path(), std::ios::binary);
        found[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()};
    }
    return found;
}

const std::vector<EncoderRow>& encoderRows() {
    static const std::vector<EncoderRow> rows = {
        {"crashes",
         [](Workspace& ws) {
             ws.useFakeEncoder();
             ws.env.set("FAKE_ENCODER_SIGNAL", "11");
         },
         0, "the encoder was ended by signal 11; its partial output was removed"},
        {"exits with 1",
         [](Workspace& ws) {
             ws.useFakeEncoder();
             ws.env.set("FAKE_ENCODER_EXIT", "1").unset("FAKE_ENCODER_WRITE_OUTPUT");
         },
         0, "the encoder ended with exit code 1"},
        // Another program puts a file at the output name just before the encoder opens it.
        {"finds another program's file at the output name",
         [](Workspace& ws) {
             ws.useFakeEncoder();
             ws.env.set("FAKE_ENCODER_FOREIGN", "1");
         },
         0,
         "a file appeared at the output name that this run did not write, and it was left untouched (the "
         "encoder "
         "said: Not overwriting - exiting)",
         true,
         [](const Workspace& ws) {
             const auto found = outputs(ws);
             QCOMPARE(found.size(), std::size_t(2));
             for (const auto& [name, bytes] : found) QCOMPARE(bytes, std::string("another program's file\n"));
         }},
        // A full disk after a flood of error lines; the encoder still ends with 0.
        {"400 KB of error lines, then an unfinished trailer",
         [](Workspace& ws) {
             ws.useFakeEncoder();
             ws.env.set("FAKE_ENCODER_REPORT", "Error writing trailer of out.mp4: No space left on device")
                 .set("FAKE_ENCODER_REPORT_FLOOD_KB", "400");
         },
         0,
         "the encoder could not finish writing the output file (the encoder said: Error writing trailer of "
         "out.mp4: "
         "No space left on device); its partial output was removed. The disk is full: free some space or "
         "choose "
         "another output folder",
         true, [](const Workspace& ws) { QVERIFY(outputs(ws).empty()); }},
        {"missing", [](Workspace&) {}, ENOENT},
        {"not executable", [](Workspace& ws) { writeFile(ws.work / "ffmpeg.exe", "MZ not a program\n"); },
         EACCES},
        // Executable text without an interpreter line is never handed to a shell.
        {"script without interpreter line",
         [](Workspace& ws) {
             writeFile(ws.work / "ffmpeg.exe", "touch ../pwned\n");
             fs::permissions(ws.work / "ffmpeg.exe", fs::perms::owner_all);
         },
         ENOEXEC},
        {"folder named ffmpeg.exe", [](Workspace& ws) { fs::create_directory(ws.work / "ffmpeg.exe"); },
         EACCES},
        {"link to a device", [](Workspace& ws) { fs::create_symlink("/dev/null", ws.work / "ffmpeg.exe"); },
         EACCES},
        {"working directory removed",
         [](Workspace& ws) {
             ws.useFakeEncoder();
             fs::remove_all(ws.work);
         },
         ENOENT, nullptr, false},
    };
    return rows;
}

struct NoteRow {
    const char* name;
    std::function<void(const fs::path& note)> make;
    QString shown;
};

// No space: the worst case for word wrapping. The first fits within the note's limit, the second not.
const std::string kLongLine(6'000'000, 'x');
const std::string kHugeLine(20'000'000, 'x');

const std::vector<NoteRow>& noteRows() {
    static const std::vector<NoteRow> rows = {
        {"binary",
         [](const fs::path& p) { writeFile(p, "\x80\xff\xfe\n" + std::string("\0\x01\x7f", 3) + "\r\nend"); },
         QString::fromUtf8("\x80\xff\xfe") + QLatin1Char('\n') + QString::fromUtf8("\0\x01\x7f", 3) +
             QStringLiteral("\nend")},
        {"NUL byte", [](const fs::path& p) { writeFile(p, std::string("before\0after\nnext", 17)); },
         QString::fromUtf8("before\0after\nnext", 17)},
        {"FIFO named summary.txt", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, QString()},
        {"link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         QString()},
        {"long single line", [](const fs::path& p) { writeFile(p, kLongLine + "\r\nlast"); },
         QString::fromStdString(kLongLine) + QStringLiteral("\nlast")},
        // Shown as far as the limit, then the line that says the rest is not.
        {"huge single line", [](const fs::path& p) { writeFile(p, kHugeLine + "\r\nlast"); },
         QString(8 << 20, QLatin1Char('x')) +
             QStringLiteral("\nThe rest of summary.txt is not shown: only its first 8 MiB are read.")},
    };
    return rows;
}

// The real encoder, when there is one: a tiny video to convert.
struct RealVideo {
    QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("tiny.mp4"));
    bool made = false;

    RealVideo() {
        if (ffmpeg.isEmpty()) return;
        QProcess make;
        make.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "0.4",
                            "-pix_fmt", "yuv420p", "-c:v", "libx264", path});
        made = make.waitForFinished(60000) && make.exitCode() == 0 && QFileInfo(path).size() > 0;
    }
};

}  // namespace

class HostileInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sources_data();
    void sources();
    void encoders_data();
    void encoders();
    void startupNotes_data();
    void startupNotes();
    void aLongLineIsCopiedWhole();
    void realEncoder();
    void danglingLinksAtTheOutputName();

private:
    int strayDescriptor_ = -1;
};

void HostileInputTest::initTestCase() {
    // Held open, without close-on-exec, for every row: none may reach an encoder.
    strayDescriptor_ = ::open("/dev/null", O_RDONLY);
    QVERIFY(strayDescriptor_ > 2);
}

void HostileInputTest::cleanupTestCase() { ::close(strayDescriptor_); }

void HostileInputTest::sources_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < sourceRows().size(); ++i) QTest::newRow(sourceRows()[i].name) << int(i);
}

void HostileInputTest::sources() {
    QFETCH(int, row);
    const SourceRow& r = sourceRows()[static_cast<std::size_t>(row)];
    Workspace ws;
    ws.useFakeEncoder();
    const std::string hostile = r.make(ws);
    const std::string plain = ws.source("plain.mp4");
    Window w;
    const Snapshot before = snapshot(ws.root);

    w.drop({hostile, plain});
    w.drop({ws.out.string()});
    // Listed as the log shows them, one row each; the encoder still gets the paths as they are.
    QStringList expected;
    if (r.listed) expected << logged(hostile);
    expected << logged(plain);
    QCOMPARE(w.listed(), expected);
    QVERIFY(w.start());

    // The encoder got each path whole, as one argument.
    const std::vector<vmc::fake::Run> runs = vmc::fake::readRuns(ws.log.string());
    QCOMPARE(runs.size(), std::size_t(expected.size()));
    if (r.listed) QCOMPARE(runs[0].arguments.at(1), hostile);
    QCOMPARE(runs.back().arguments.at(1), plain);

    const QStringList lines = w.logLines();
    if (r.listed) {
        QVERIFY(lines[0].contains(QLatin1Char('"') + logged(hostile) + QLatin1Char('"')));
    }
    if (r.failure) {
        QCOMPARE(lines[1], QStringLiteral("Conversion failed for \"%1\": %2.")
                               .arg(logged(hostile), QLatin1String(r.failure)));
        QCOMPARE(w.prompts.asked.last().text,
                 QStringLiteral("Job finished: 1 file out of 2 failed. The log says why."));
    } else {
        QCOMPARE(lines.size(), expected.size());
        QCOMPARE(w.prompts.asked.last().text, QStringLiteral("Job Completed."));
    }
    checkSafeAndUsable(ws, w, before);
}

void HostileInputTest::encoders_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < encoderRows().size(); ++i) QTest::newRow(encoderRows()[i].name) << int(i);
}

void HostileInputTest::encoders() {
    QFETCH(int, row);
    const EncoderRow& r = encoderRows()[static_cast<std::size_t>(row)];
    Workspace ws;
    const std::string a = ws.source("a.mp4");
    const std::string b = ws.source("b.mp4");
    r.make(ws);
    Window w;
    const Snapshot before = snapshot(ws.root);
    w.drop({a, b});
    w.drop({ws.out.string()});
    QVERIFY(w.start());

    const QStringList lines = w.logLines();
    const FakePrompts::Asked last = w.prompts.asked.last();
    const std::vector<vmc::fake::Run> runs = vmc::fake::readRuns(ws.log.string());
    if (r.startError != 0) {
        // The first line is logged, its start fails, the log says what was not converted and the report
        // says why; nothing else ran.
        QCOMPARE(lines.size(), 2);
        const std::string encoder =
            (r.workingDirectoryReadable ? ws.work.string() : std::string()) + "/ffmpeg.exe";
        QVERIFY2(lines[0].startsWith(QLatin1Char('"') + QString::fromStdString(encoder) + QLatin1Char('"')),
                 qPrintable(lines[0]));
        // Where the encoder was looked for, when there was a folder to look in.
        const QString advice = r.workingDirectoryReadable
                                   ? QStringLiteral(
                                         " The program looked for ffmpeg.exe at \"%1\": start the "
                                         "program from its menu entry, or put ffmpeg.exe in that "
                                         "folder.")
                                         .arg(QString::fromStdString(encoder))
                                   : QString();
        const std::map<int, QString> causes = {
            {ENOENT, QStringLiteral("no such file or folder")},
            {EACCES, QStringLiteral("permission denied")},
            {ENOEXEC, QStringLiteral("not a program this system can run")}};
        QVERIFY2(causes.count(r.startError) == 1, r.name);
        QCOMPARE(lines[1], QStringLiteral("The encoder could not be started for \"%1\"; 2 listed files were "
                                          "not converted. The system said: %2.")
                                   .arg(logged(a), causes.at(r.startError)) +
                               advice);
        QCOMPARE(last.kind, QStringLiteral("error"));
        QCOMPARE(last.text, QStringLiteral("Failed to execute \"%1\", error code: %2.\n\n"
                                           "Press OK to ignore and risk data corruption.\n"
                                           "Press Cancel to kill the program.")
                                .arg(lines[0])
                                .arg(r.startError));
        for (const FakePrompts::Asked& asked : w.prompts.asked)
            QVERIFY(asked.kind != QLatin1String("inform"));
        QVERIFY(runs.empty());
    } else {
        QCOMPARE(runs.size(), std::size_t(2));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(
            lines[1],
            QStringLiteral("Conversion failed for \"%1\": %2.").arg(logged(a), QLatin1String(r.failure)));
        QCOMPARE(
            lines[3],
            QStringLiteral("Conversion failed for \"%1\": %2.").arg(logged(b), QLatin1String(r.failure)));
        QCOMPARE(last.kind, QStringLiteral("inform"));
        QCOMPARE(last.text, QStringLiteral("Job finished: 2 of 2 files failed. The log lists each failure."));
    }
    if (r.after) r.after(ws);
    // Either way the batch lets go of the window and keeps the list.
    QCOMPARE(w.buttons(), QStringLiteral("1111"));
    QCOMPARE(w.listed(), (QStringList{QString::fromStdString(a), QString::fromStdString(b)}));
    checkSafeAndUsable(ws, w, before);
}

void HostileInputTest::startupNotes_data() {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < noteRows().size(); ++i) QTest::newRow(noteRows()[i].name) << int(i);
}

void HostileInputTest::startupNotes() {
    QFETCH(int, row);
    const NoteRow& r = noteRows()[static_cast<std::size_t>(row)];
    Workspace ws;
    r.make(ws.work / "summary.txt");
    const Snapshot before = snapshot(ws.root);
    Window w;
    QVERIFY(w.show());
    QVERIFY(w.log()->text() == r.shown);  // QCOMPARE would print all 20 MB
    QVERIFY(w.prompts.asked.isEmpty());
    checkSafeAndUsable(ws, w, before);
}

void HostileInputTest::aLongLineIsCopiedWhole() {
    Workspace ws;
    const QString line = QString(LogPane::kPieceLength, QLatin1Char('a')) +
                         QString(LogPane::kPieceLength, QLatin1Char('b')) + QStringLiteral("ccc");
    writeFile(ws.work / "summary.txt", line.toStdString() + "\nnext");
    Window w;
    w.log()->selectAll();
    w.log()->copy();
    QCOMPARE(QApplication::clipboard()->text(), line + QStringLiteral("\nnext"));

    // Across the place where the line is held in two pieces: the characters, and no line break.
    QTextCursor cursor(w.log()->document());
    cursor.setPosition(int(LogPane::kPieceLength) - 3);
    cursor.setPosition(int(LogPane::kPieceLength) + 4, QTextCursor::KeepAnchor);
    w.log()->setTextCursor(cursor);
    w.log()->copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("aaabbb"));
}

void HostileInputTest::realEncoder() {
    static RealVideo video;
    if (!video.made) QSKIP("no ffmpeg that can make a test video");
    Workspace ws;
    fs::create_symlink(video.ffmpeg.toStdString(), ws.work / "ffmpeg.exe");
    const std::string hostile = ws.source("-y \"$(touch pwned)\" 日本.mp4");
    fs::copy_file(video.path.toStdString(), hostile, fs::copy_options::overwrite_existing);
    const fs::path folder = ws.root / "out \"-y\" $(touch pwned)";
    fs::create_directory(folder);
    // Outputs already there for the next seconds: the encoder must leave them as they are.
    const std::string kept = ws.source("kept.mp4");
    fs::copy_file(video.path.toStdString(), kept, fs::copy_options::overwrite_existing);
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 30; ++s) {
        const QString stamp = now.addSecs(s).toString(QStringLiteral("yyyyMMdd_HHmmss"));
        writeFile(folder / ("kept_2048x1080_H.264_CRF10_ULTRAFAST_" + stamp.toStdString() + ".mp4"),
                  "older\n");
    }
    Window w;
    const Snapshot before = snapshot(ws.root);
    w.drop({hostile, kept});
    w.drop({folder.string()});
    QVERIFY(w.start());

    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 3);
    // The encoder's own words may follow.
    QVERIFY2(
        lines[2].startsWith(QStringLiteral("Conversion failed for \"%1\": the output file existed before "
                                           "and was left untouched")
                                .arg(QString::fromStdString(kept))),
        qPrintable(lines[2]));
    std::size_t converted = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("-y \"$(touch pwned)\" 日本_", 0) == 0 &&
            entry.file_size() > 0)
            ++converted;
    QCOMPARE(converted, std::size_t(1));
    checkSafeAndUsable(ws, w, before, folder);
}

void HostileInputTest::danglingLinksAtTheOutputName() {
    static RealVideo video;
    if (!video.made) QSKIP("no ffmpeg that can make a test video");
    Workspace ws;
    fs::create_symlink(video.ffmpeg.toStdString(), ws.work / "ffmpeg.exe");
    const fs::path elsewhere = ws.root / "elsewhere";
    fs::create_directory(elsewhere);
    const std::string a = ws.source("a.mp4"), b = ws.source("b.mp4");
    fs::copy_file(video.path.toStdString(), a, fs::copy_options::overwrite_existing);
    fs::copy_file(video.path.toStdString(), b, fs::copy_options::overwrite_existing);
    // The names of the next seconds lead nowhere: the encoder follows a link that leads nowhere and would
    // write through it. a's names are taken for a few seconds, b's for longer than the batch waits.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 30; ++s) {
        const std::string stamp = now.addSecs(s).toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString();
        if (s < 3)
            fs::create_symlink(elsewhere / ("a" + stamp + ".mp4"),
                               ws.out / ("a_2048x1080_H.264_CRF10_ULTRAFAST_" + stamp + ".mp4"));
        fs::create_symlink(elsewhere / ("b" + stamp + ".mp4"),
                           ws.out / ("b_2048x1080_H.264_CRF10_ULTRAFAST_" + stamp + ".mp4"));
    }
    Window w;
    const Snapshot before = snapshot(ws.root);
    w.drop({a, b});
    w.drop({ws.out.string()});
    QVERIFY(w.start());

    QVERIFY2(fs::is_empty(elsewhere), "written through a link");
    const QStringList lines = w.logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1],
             QStringLiteral("Conversion failed for \"%1\": the output file existed before and was left "
                            "untouched.")
                 .arg(QString::fromStdString(b)));
    QCOMPARE(w.prompts.asked.last().text,
             QStringLiteral("Job finished: 1 file out of 2 failed. The log says why."));
    std::size_t converted = 0;
    for (const auto& entry : fs::directory_iterator(ws.out))
        if (fs::is_regular_file(entry.symlink_status()) &&
            entry.path().filename().string().rfind("a_", 0) == 0 && entry.file_size() > 0)
            ++converted;
    QCOMPARE(converted, std::size_t(1));
    checkSafeAndUsable(ws, w, before);
}

QTEST_MAIN(HostileInputTest)
#include "test_hostile_input.moc"
