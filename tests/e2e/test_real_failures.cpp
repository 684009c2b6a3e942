#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <optional>

#include "WindowHarness.h"

// Files that the real encoder fails on, and names that would clash, converted through the window.
// A batch that needs another user or a file size limit runs in a child copy of this program.
namespace {

const char* const kChildJob = "VMC_E2E_CHILD_JOB";

int runTool(const QString& tool, const QStringList& args, QByteArray* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    p.start(tool, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(300000)) return -1;
    if (output) *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

struct Job {
    QStringList sources;
    QString folder;
    qint64 fileSizeLimit = 0;  // for every file a process writes; 0 for none
    // A FIFO that holds Start back until the test closes its end, and the file made once the child waits
    // at it; empty for none.
    QString gate;
    QString ready;
    // A child's home, where the program keeps its claims on output names; empty for the exchange folder.
    QString home;
    QString runtime;  // the child's XDG_RUNTIME_DIR; empty to unset it
};

// Waits until the writers of the FIFO `gate` have all closed it: every child waiting at it goes on at
// the same moment. `ready` is made once this one waits.
void passGate(const QString& gate, const QString& ready) {
    const int fd = ::open(QFile::encodeName(gate).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    QFile(ready).open(QIODevice::WriteOnly);
    char byte = 0;
    for (ssize_t got; (got = ::read(fd, &byte, 1)) != 0;) {
        if (got < 0 && errno != EINTR) break;
    }
    ::close(fd);
}

struct Shown {
    QStringList log;
    QStringList boxes;  // "kind: text" of each box the window opened
};

// H.264, Same as Source, CRF 10, picked by keyboard: the sound is copied, so the container's rules apply
// to it.
Shown runWindow(const Job& job, const std::function<void()>& beforeStart = {}) {
    using vmc::test::Via;
    vmc::test::Window window;
    Shown shown;
    if (!window.pick("codecComboBox", 0, Via::Keys) || !window.pick("outResComboBox", 0, Via::Keys) ||
        !window.pick("crfComboBox", 6, Via::Keys)) {
        shown.boxes << QStringLiteral("a pick did not take");
        return shown;
    }
    window.listThroughUi(job.sources, job.folder);
    if (beforeStart) beforeStart();

    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    if (job.fileSizeLimit > 0) {
        // The encoder inherits the limit; past it the kernel ends the encoder as it would by default.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limited = unlimited;
        limited.rlim_cur = static_cast<rlim_t>(job.fileSizeLimit);
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    window.start();
    if (job.fileSizeLimit > 0) ::setrlimit(RLIMIT_FSIZE, &unlimited);

    shown.log = window.logLines();
    shown.log.removeAll(QString());
    for (const FakePrompts::Asked& a : window.prompts.asked) {
        if (a.kind == QLatin1String("inform") || a.kind == QLatin1String("error"))
            shown.boxes << a.kind + QStringLiteral(": ") + a.text;
    }
    return shown;
}

QJsonArray toJson(const QStringList& list) { return QJsonArray::fromStringList(list); }

QStringList fromJson(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& v : value.toArray()) list << v.toString();
    return list;
}

// The child's side: reads the job, converts, writes what the window showed.
int runChild(const QString& jobPath) {
    QFile in(jobPath);
    if (!in.open(QIODevice::ReadOnly)) return 2;
    const QJsonObject o = QJsonDocument::fromJson(in.readAll()).object();
    Job job;
    job.sources = fromJson(o[QStringLiteral("sources")]);
    job.folder = o[QStringLiteral("folder")].toString();
    job.fileSizeLimit = o[QStringLiteral("fileSizeLimit")].toInteger();
    job.gate = o[QStringLiteral("gate")].toString();
    job.ready = o[QStringLiteral("ready")].toString();
    const Shown shown = runWindow(job, [&job] {
        if (!job.gate.isEmpty()) passGate(job.gate, job.ready);
    });
    QFile out(o[QStringLiteral("result")].toString());
    if (!out.open(QIODevice::WriteOnly)) return 3;
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("log"), toJson(shown.log)},
                                        {QStringLiteral("boxes"), toJson(shown.boxes)}})
                  .toJson());
    return 0;
}

const QStringList kNobody = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};

}  // namespace

class RealFailuresTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void failedRunLeavesNoFileAndSaysWhy_data();
    void failedRunLeavesNoFileAndSaysWhy();
    void whatOthersPutAtTheNameStays_data();
    void whatOthersPutAtTheNameStays();
    void sameNamedSourcesGetNamesSecondsApart();
    void twoWindowsRaceForOneFolder_data();
    void twoWindowsRaceForOneFolder();
    void aDamagedMiddleConvertsWithAWarning();
    void lineBreaksInANameKeepTheCause();
    void cleanup();

private:
    QString mounted;  // a small filesystem a row mounted, taken away after it
    QString at(const QString& name) const { return work_->path(name); }
    void make(const QString& name, const QStringList& args);
    // In this process, or in a child as the given user (through setpriv) when the job needs one.
    Shown run(const Job& job, bool asNobody, const std::function<void()>& beforeStart = {});
    // A child copy of this program converting `job`; finish() waits for it and reads what it showed.
    struct Child {
        std::unique_ptr<QProcess> process;
        QString result;
    };
    Child startChild(const Job& job, bool asNobody);
    static Shown finish(Child& child);
    bool nobodyCanReach(const QString& path);

    std::optional<vmc::test::ScopedWorkingDirectory> work_;
    QString ffmpeg_, exchange_;
    int runs_ = 0;
};

void RealFailuresTest::make(const QString& name, const QStringList& args) {
    QDir().mkpath(QFileInfo(at(name)).path());
    QCOMPARE(runTool(ffmpeg_, QStringList{"-v", "error", "-y"} + args + QStringList{at(name)}), 0);
}

void RealFailuresTest::initTestCase() {
    ffmpeg_ = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg_.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("ffmpeg is not installed");
    work_.emplace();
    // Another user may have to read the sources and the encoder link.
    QFile::setPermissions(work_->root(), QFile::permissions(work_->root()) | QFile::ReadOther |
                                             QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QVERIFY(QFile::link(ffmpeg_, at(QStringLiteral("ffmpeg.exe"))));
    exchange_ = at(QStringLiteral("exchange"));
    QVERIFY(QDir().mkpath(exchange_));
    QCOMPARE(::chmod(QFile::encodeName(exchange_).constData(), 01777), 0);

    const QStringList small = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    const QStringList large = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    const QStringList h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest"};
    make(QStringLiteral("a/clip.mp4"), small + h264 + QStringList{"-c:a", "aac"});
    make(QStringLiteral("b/clip.mp4"), small + h264 + QStringList{"-c:a", "aac"});
    make(QStringLiteral("pcm.mov"), small + h264 + QStringList{"-c:a", "pcm_s16le"});
    make(QStringLiteral("large.mp4"), large + h264 + QStringList{"-c:a", "aac"});
    make(QStringLiteral("late.nut"), small + h264 + QStringList{"-c:a", "eac3"});
    make(QStringLiteral("stream.nut"), small + h264 + QStringList{"-c:a", "aac"});
    make(QStringLiteral("damaged.mp4"),
         QStringList{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=6"} +
             h264 + QStringList{"-c:a", "aac"});

    // NUT hands packets over unparsed, so an E-AC-3 frame without its sync word reaches the MP4 muxer,
    // which refuses it well after it began writing.
    QByteArray positions;
    QCOMPARE(runTool(QStringLiteral("ffprobe"),
                     {"-v", "error", "-select_streams", "a", "-show_entries", "packet=pos", "-of", "csv=p=0",
                      at(QStringLiteral("late.nut"))},
                     &positions),
             0);
    const QList<QByteArray> packets = positions.trimmed().split('\n');
    QVERIFY2(packets.size() > 20, positions.constData());
    const qint64 damaged = packets[packets.size() * 3 / 4].trimmed().toLongLong();
    QFile late(at(QStringLiteral("late.nut")));
    QVERIFY(late.open(QIODevice::ReadWrite));
    QVERIFY(late.seek(damaged));
    QCOMPARE(late.read(2), QByteArray("\x0b\x77", 2));
    QVERIFY(late.seek(damaged));
    QCOMPARE(late.write(QByteArray(2, '\0')), qint64(2));
    // Damaged bytes in the middle of the pictures: ffmpeg decodes around them and ends with status 0.
    QFile middle(at(QStringLiteral("damaged.mp4")));
    QVERIFY(middle.open(QIODevice::ReadWrite));
    QByteArray noise;
    for (int i = 0; i < 2000; ++i) noise += i % 2 ? '\xff' : '\0';
    QVERIFY(middle.seek(middle.size() / 2));
    QCOMPARE(middle.write(noise), qint64(noise.size()));
}

void RealFailuresTest::cleanupTestCase() { work_.reset(); }

bool RealFailuresTest::nobodyCanReach(const QString& path) {
    return runTool(QStringLiteral("setpriv"), kNobody + QStringList{"test", "-r", path}) == 0;
}

Shown RealFailuresTest::run(const Job& job, bool asNobody, const std::function<void()>& beforeStart) {
    if (!asNobody && job.fileSizeLimit == 0) return runWindow(job, beforeStart);
    Q_ASSERT(!beforeStart);

    Child child = startChild(job, asNobody);
    return finish(child);
}

RealFailuresTest::Child RealFailuresTest::startChild(const Job& job, bool asNobody) {
    const QString tag = QString::number(++runs_);
    const QString jobPath = QDir(exchange_).filePath(QStringLiteral("job%1.json").arg(tag));
    const QString resultPath = QDir(exchange_).filePath(QStringLiteral("result%1.json").arg(tag));
    QFile jobFile(jobPath);
    jobFile.open(QIODevice::WriteOnly);
    jobFile.write(QJsonDocument(QJsonObject{{QStringLiteral("sources"), toJson(job.sources)},
                                            {QStringLiteral("folder"), job.folder},
                                            {QStringLiteral("fileSizeLimit"), job.fileSizeLimit},
                                            {QStringLiteral("gate"), job.gate},
                                            {QStringLiteral("ready"), job.ready},
                                            {QStringLiteral("result"), resultPath}})
                      .toJson());
    jobFile.close();
    jobFile.setPermissions(jobFile.permissions() | QFile::ReadOther);

    QString program = QCoreApplication::applicationFilePath();
    QStringList args;
    if (asNobody) {
        // The build folder may be closed to others; a copy beside the sources is not.
        const QString copy = at(QStringLiteral("child"));
        if (!QFile::exists(copy)) QFile::copy(program, copy);
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ReadOther | QFile::ExeOther);
        args = kNobody + QStringList{copy};
        program = QStringLiteral("setpriv");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildJob), jobPath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The window's own temporary folder (the encoder's reports) must be one the child may write to.
    env.insert(QStringLiteral("TMPDIR"), exchange_);
    env.insert(QStringLiteral("HOME"), job.home.isEmpty() ? exchange_ : job.home);
    if (job.runtime.isEmpty()) {
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    } else {
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), job.runtime);
    }
    Child child{std::make_unique<QProcess>(), resultPath};
    child.process->setProcessEnvironment(env);
    child.process->setWorkingDirectory(work_->root());
    child.process->setProcessChannelMode(QProcess::MergedChannels);
    child.process->start(program, args);
    return child;
}

Shown RealFailuresTest::finish(Child& child) {
    const bool ended = child.process->waitForFinished(600000);
    const QByteArray said = child.process->readAll();
    Shown shown;
    if (!ended || child.process->exitStatus() != QProcess::NormalExit || child.process->exitCode() != 0) {
        shown.boxes << QStringLiteral("child failed: ") + QString::fromLocal8Bit(said);
        return shown;
    }
    QFile result(child.result);
    result.open(QIODevice::ReadOnly);
    const QJsonObject o = QJsonDocument::fromJson(result.readAll()).object();
    shown.log = fromJson(o[QStringLiteral("log")]);
    shown.boxes = fromJson(o[QStringLiteral("boxes")]);
    return shown;
}

enum class Trouble { None, FolderNotWritable, SourceRemoved, FileSizeLimit, DiskFull };
Q_DECLARE_METATYPE(Trouble)

void RealFailuresTest::failedRunLeavesNoFileAndSaysWhy_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<QString>("ended");   // a pattern for how the encoder ended, as the line says it
    QTest::addColumn<QString>("said");    // a pattern for the encoder's words; %1 the source, %2 the folder
    QTest::addColumn<bool>("removed");    // whether the run left something that had to go
    QTest::addColumn<QString>("advice");  // what the line ends with after its full stop; empty for nothing
    const auto literal = [](const char* text) { return QRegularExpression::escape(QString::fromUtf8(text)); };
    const QString exit1 = literal("the encoder ended with exit code 1");

    // The encoder opens the output before it finds that it cannot write the header: an empty file.
    QTest::newRow("PCM sound under H.264")
        << "pcm.mov" << Trouble::None << exit1
        << literal(
               "Could not find tag for codec pcm_s16le in stream #1, "
               "codec not currently supported in container")
        << true
        << "The MP4 container cannot hold this sound: choose H.265 (HEVC) or "
           "ProRes 422.";
    QTest::newRow("folder without write permission")
        << "a/clip.mp4" << Trouble::FolderNotWritable << exit1
        << QStringLiteral("%2/clip_H\\.264_CRF10_ULTRAFAST_\\d{8}_\\d{6}\\.mp4: Permission denied") << false
        << "You may not write to the output folder: choose a folder you can write to.";
    QTest::newRow("source removed after it was listed")
        << "gone/clip.mp4" << Trouble::SourceRemoved << exit1
        << QStringLiteral("%1: No such file or directory") << false
        << "The file was moved or deleted after it was listed.";
    // Failures after much of the output was written.
    QTest::newRow("damaged sound frame late in the source")
        << "late.nut" << Trouble::None << exit1
        << literal("av_interleaved_write_frame(): Invalid data found when processing input") << true
        << "The file is damaged or incomplete: check that it plays to its end, or copy it again.";
    QTest::newRow("file size limit reached")
        << "large.mp4" << Trouble::FileSizeLimit
        << literal("the encoder was ended by signal ") + QString::number(SIGXFSZ) << QString() << true
        << QString();
    // ffmpeg 5.1 fails on a frame (exit code 1) or, when the space runs out as it finishes, ends with 0.
    QTest::newRow("full disk") << "large.mp4" << Trouble::DiskFull
                               << QStringLiteral("(%1|%2)").arg(
                                      exit1, literal("the encoder could not finish writing the output file"))
                               << QStringLiteral(".*No space left on device") << true
                               << "The disk is full: free some space or choose another output folder.";
}

void RealFailuresTest::failedRunLeavesNoFileAndSaysWhy() {
    QFETCH(QString, source);
    QFETCH(Trouble, trouble);
    QFETCH(QString, ended);
    QFETCH(QString, said);
    QFETCH(bool, removed);
    QFETCH(QString, advice);

    Job job;
    job.sources = {at(source)};
    job.folder = at(
        QStringLiteral("out-%1").arg(QString::fromLatin1(QTest::currentDataTag())).remove(QLatin1Char(' ')));
    QVERIFY(QDir().mkpath(job.folder));
    bool asNobody = false;
    std::function<void()> beforeStart;
    switch (trouble) {
        case Trouble::None:
            break;
        case Trouble::FolderNotWritable:
            QVERIFY(QFile::setPermissions(job.folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                          QFile::ExeGroup | QFile::ReadOther |
                                                          QFile::ExeOther));
            // Root writes whatever the permission bits say.
            asNobody = ::geteuid() == 0;
            if (asNobody && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("running as root without setpriv to become another user");
            if (asNobody && !nobodyCanReach(at(source)))
                QSKIP(qPrintable(QStringLiteral("user nobody cannot reach %1; set TMPDIR to a folder it can")
                                     .arg(work_->root())));
            break;
        case Trouble::SourceRemoved:
            QVERIFY(QDir().mkpath(QFileInfo(at(source)).path()));
            QVERIFY(QFile::copy(at(QStringLiteral("a/clip.mp4")), at(source)));
            beforeStart = [&] { QVERIFY(QFile::remove(at(source))); };
            break;
        case Trouble::FileSizeLimit:
            job.fileSizeLimit = 64 * 1024;
            break;
        case Trouble::DiskFull:
            // A filesystem of its own, far smaller than the output: the only way to fill a disk here
            // without filling the machine's.
            if (::geteuid() != 0)
                QSKIP(
                    "mounting a small tmpfs needs root; the full-disk advice is tested with the fake "
                    "encoder");
            if (runTool(QStringLiteral("mount"),
                        {"-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", job.folder}) != 0)
                QSKIP(
                    "this machine does not allow mounting a tmpfs (a container without CAP_SYS_ADMIN?); the "
                    "full-disk advice is tested with the fake encoder");
            mounted = job.folder;
            break;
    }

    const Shown shown = run(job, asNobody, beforeStart);
    const QString everything = (shown.log + shown.boxes).join(QLatin1Char('\n'));
    QVERIFY2(shown.log.size() == 2, qPrintable(everything));
    QString pattern =
        QRegularExpression::escape(QStringLiteral("Conversion failed for \"%1\": ").arg(at(source))) + ended;
    if (!said.isEmpty())
        pattern += QRegularExpression::escape(QStringLiteral(" (the encoder said: ")) +
                   QString(said)
                       .replace(QStringLiteral("%1"), QRegularExpression::escape(at(source)))
                       .replace(QStringLiteral("%2"), QRegularExpression::escape(job.folder)) +
                   QRegularExpression::escape(QStringLiteral(")"));
    if (removed) pattern += QRegularExpression::escape(QStringLiteral("; its partial output was removed"));
    pattern = QLatin1Char('^') + pattern + QStringLiteral("\\.");
    if (!advice.isEmpty()) pattern += QLatin1Char(' ') + QRegularExpression::escape(advice);
    pattern += QLatin1Char('$');
    QVERIFY2(QRegularExpression(pattern).match(shown.log[1]).hasMatch(),
             qPrintable(QStringLiteral("%1\ndoes not match\n%2").arg(shown.log[1], pattern)));
    QCOMPARE(shown.boxes,
             QStringList{QStringLiteral("inform: Job finished: 1 file out of 1 failed. The log says why.")});
    QVERIFY2(filesIn(job.folder).isEmpty(), qPrintable(filesIn(job.folder).join(QLatin1Char(' '))));
    QFile::setPermissions(job.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The source became a FIFO after it was listed, so the encoder waits on it. Meanwhile a second process
// finds the output name in the encoder's command line, puts something there, and only then feeds the
// FIFO: the program's look at the name came before, and the encoder never opened what is there.
void RealFailuresTest::whatOthersPutAtTheNameStays_data() {
    QTest::addColumn<bool>(
        "link");  // a dangling link and a clip fed, or a copied video and bytes that are none
    QTest::newRow("a video copied there, then the source fails") << false;
    QTest::newRow("a link put there, then the source converts") << true;
}

void RealFailuresTest::whatOthersPutAtTheNameStays() {
    QFETCH(bool, link);
    const QString tag = link ? QStringLiteral("link") : QStringLiteral("copy");
    const QString source = at(QStringLiteral("fifo-%1/clip.mp4").arg(tag));
    const QString elsewhere = at(QStringLiteral("elsewhere-%1/taken.mp4").arg(tag));
    const QString junk = at(QStringLiteral("junk.bin"));
    QVERIFY(QDir().mkpath(QFileInfo(source).path()));
    QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
    QVERIFY(QFile::copy(at(QStringLiteral("a/clip.mp4")), source));
    QFile junkFile(junk);
    QVERIFY(junkFile.open(QIODevice::WriteOnly));
    junkFile.write("these bytes are no video at all\n");
    junkFile.close();
    Job job;
    job.sources = {source};
    job.folder = at(QStringLiteral("out-planted-%1").arg(tag));
    QVERIFY(QDir().mkpath(job.folder));

    const QString planted = at(QStringLiteral("a/clip.mp4"));
    const char* const script =
        "fifo=$1; mode=$2; what=$3; feed=$4; out=\n"
        "for i in $(seq 2000); do\n"
        "  for p in /proc/[0-9]*; do\n"
        "    case $(tr '\\0' '\\n' < $p/cmdline 2>/dev/null | head -n 1) in *ffmpeg.exe) ;; *) continue ;; esac\n"
        "    if tr '\\0' '\\n' < $p/cmdline 2>/dev/null | grep -qxF -- \"$fifo\"; then\n"
        "      out=$(tr '\\0' '\\n' < $p/cmdline | tail -n 1); break 2\n"
        "    fi\n"
        "  done\n"
        "  sleep 0.01\n"
        "done\n"
        "[ -n \"$out\" ] || exit 3\n"
        "if [ \"$mode\" = link ]; then ln -s \"$what\" \"$out\"; else cp \"$what\" \"$out\"; fi\n"
        "cat \"$feed\" > \"$fifo\"\n";
    pid_t second = -1;
    std::function<void()> beforeStart = [&] {
        QVERIFY(QFile::remove(source));
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        const QByteArray feed = QFile::encodeName(link ? at(QStringLiteral("stream.nut")) : junk);
        const QByteArray what = QFile::encodeName(link ? elsewhere : planted);
        const QByteArray fifo = QFile::encodeName(source);
        second = ::fork();
        if (second == 0) {
            ::execl("/bin/sh", "sh", "-c", script, "sh", fifo.constData(), link ? "link" : "copy",
                    what.constData(), feed.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    };
    const Shown shown = run(job, false, beforeStart);
    int status = -1;
    QVERIFY(second > 0);
    ::waitpid(second, &status, 0);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the second process did not plant and feed");
    QVERIFY2(shown.log.size() == 2, qPrintable(shown.log.join(QLatin1Char('\n'))));
    const QStringList left = filesIn(job.folder);
    QCOMPARE(left.size(), 1);
    const QString output = QDir(job.folder).filePath(left[0]);
    if (link) {
        QCOMPARE(QFileInfo(output).symLinkTarget(), elsewhere);
        const QString said = QStringLiteral(
                                 "the encoder wrote no output file; a link was found at the output name and "
                                 "left alone: the encoder may have written to \"%1\".")
                                 .arg(elsewhere);
        QVERIFY2(shown.log[1].endsWith(said), qPrintable(shown.log[1]));
    } else {
        QFile copy(output), original(planted);
        QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QVERIFY2(copy.readAll() == original.readAll(), "the other program's video was changed");
        QVERIFY2(shown.log[1].contains(QStringLiteral("a partial output may remain at \"%1\"").arg(output)),
                 qPrintable(shown.log[1]));
        QVERIFY2(shown.log[1].contains(QStringLiteral("the encoder ended with exit code 1")),
                 qPrintable(shown.log[1]));
    }
}

void RealFailuresTest::cleanup() {
    if (mounted.isEmpty()) return;
    runTool(QStringLiteral("umount"), {mounted});
    mounted.clear();
}

void RealFailuresTest::sameNamedSourcesGetNamesSecondsApart() {
    // Both sources give the same name within one second; the second must not fail on the first's file.
    Job job;
    job.sources = {at(QStringLiteral("a/clip.mp4")), at(QStringLiteral("b/clip.mp4"))};
    job.folder = at(QStringLiteral("same"));
    QVERIFY(QDir().mkpath(job.folder));
    const Shown shown = run(job, false);
    QVERIFY2(shown.log.size() == 2, qPrintable((shown.log + shown.boxes).join(QLatin1Char('\n'))));
    QCOMPARE(shown.boxes, QStringList{QStringLiteral("inform: Job Completed.")});

    const QStringList written = filesIn(job.folder);
    QCOMPARE(written.size(), 2);
    const QRegularExpression name(QStringLiteral("^clip_H\\.264_CRF10_ULTRAFAST_(\\d{8}_\\d{6})\\.mp4$"));
    QList<QDateTime> times;
    for (const QString& file : written) {
        const QRegularExpressionMatch m = name.match(file);
        QVERIFY2(m.hasMatch(), qPrintable(file));
        times << QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd_HHmmss"));
        QVERIFY2(times.last().isValid(), qPrintable(file));

        QByteArray streams;
        QCOMPARE(runTool(QStringLiteral("ffprobe"),
                         {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                          "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0",
                          QDir(job.folder).filePath(file)},
                         &streams),
                 0);
        QCOMPARE(streams.trimmed(), QByteArray("h264,64,48,50"));
    }
    QVERIFY2(qAbs(times[0].secsTo(times[1])) >= 1, qPrintable(written.join(QLatin1Char(' '))));
    // Each command line names the file that was written for it.
    for (const QString& file : written)
        QVERIFY(shown.log.filter(QDir(job.folder).filePath(file)).size() == 1);
}

void RealFailuresTest::twoWindowsRaceForOneFolder_data() {
    QTest::addColumn<bool>("ownPlaces");
    QTest::newRow("one home") << false;
    // As for two users, or one window started with XDG_RUNTIME_DIR set and one without: all they share
    // is the output folder.
    QTest::newRow("homes and runtime folders of their own") << true;
}

void RealFailuresTest::twoWindowsRaceForOneFolder() {
    QFETCH(bool, ownPlaces);
    // Two copies of the program, one output folder, the same options, sources with the same file name:
    // both press Start at one moment, and neither may delete or spoil the other's file.
    const QString tag = ownPlaces ? QStringLiteral("own") : QStringLiteral("one");
    Job first, second;
    first.sources = {at(QStringLiteral("a/clip.mp4"))};
    second.sources = {at(QStringLiteral("b/clip.mp4"))};
    first.folder = second.folder = at(QStringLiteral("race-%1/out").arg(tag));
    QVERIFY(QDir().mkpath(first.folder));
    first.gate = second.gate = at(QStringLiteral("race-%1/gate").arg(tag));
    first.ready = at(QStringLiteral("race-%1/ready-1").arg(tag));
    second.ready = at(QStringLiteral("race-%1/ready-2").arg(tag));
    // Homes of their own: the exchange folder's may hold another user's claims by now.
    first.home = at(QStringLiteral("race-%1/home-1").arg(tag));
    second.home = ownPlaces ? at(QStringLiteral("race-%1/home-2").arg(tag)) : first.home;
    if (ownPlaces) {
        first.runtime = at(QStringLiteral("race-%1/run-1").arg(tag));
        QVERIFY(QDir().mkpath(first.runtime));
        QVERIFY(QFile::setPermissions(first.runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(QDir().mkpath(first.home));
    QVERIFY(QDir().mkpath(second.home));
    QCOMPARE(::mkfifo(QFile::encodeName(first.gate).constData(), 0600), 0);
    // Held open for writing until both wait at the gate; closing it lets both through at once.
    int gate = ::open(QFile::encodeName(first.gate).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(gate >= 0);
    const auto openGate = qScopeGuard([&gate] {
        if (gate >= 0) ::close(gate);
        gate = -1;
    });
    Child one = startChild(first, false);
    Child two = startChild(second, false);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first.ready) && QFile::exists(second.ready), 120000);

    // Through the gate just after a second begins, with a file of another program at that second's name:
    // both find it there and wait for the next second, so both go for the one name of that second
    // together. One holds it; the other finds it held and takes the second after.
    // The program's clock, time(), may lag the precise one by a few milliseconds: its tick is the one.
    for (const std::time_t before = std::time(nullptr); std::time(nullptr) == before;) QTest::qSleep(1);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(std::time(nullptr));
    const auto nameAt = [&](int later) {
        return QStringLiteral("clip_H.264_CRF10_ULTRAFAST_%1.mp4")
            .arg(now.addSecs(later).toString(QStringLiteral("yyyyMMdd_HHmmss")));
    };
    QFile foreign(QDir(first.folder).filePath(nameAt(0)));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("another program's file\n");
    foreign.close();
    ::close(gate);
    gate = -1;
    const QList<Shown> shown = {finish(one), finish(two)};

    QStringList converted;  // the output file each window's command line names
    for (const Shown& s : shown) {
        const QString everything = (s.log + s.boxes).join(QLatin1Char('\n'));
        QVERIFY2(s.boxes == QStringList{QStringLiteral("inform: Job Completed.")}, qPrintable(everything));
        QVERIFY2(s.log.size() == 1, qPrintable(everything));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("\"([^\"]*race-[a-z]*/out/[^\"]*)\"$")).match(s.log[0]);
        QVERIFY2(m.hasMatch(), qPrintable(s.log[0]));
        converted << QFileInfo(m.captured(1)).fileName();
    }
    converted.sort();
    QCOMPARE(converted, (QStringList{nameAt(1), nameAt(2)}));
    QCOMPARE(filesIn(first.folder), (QStringList{nameAt(0), nameAt(1), nameAt(2)}));
    QVERIFY(foreign.open(QIODevice::ReadOnly));
    QCOMPARE(foreign.readAll(), QByteArray("another program's file\n"));
    for (const QString& file : converted) {
        QByteArray streams;
        QCOMPARE(
            runTool(QStringLiteral("ffprobe"),
                    {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                     "stream=codec_name,nb_read_frames", "-of", "csv=p=0", QDir(first.folder).filePath(file)},
                    &streams),
            0);
        QCOMPARE(streams.trimmed(), QByteArray("h264,50"));
    }
}

void RealFailuresTest::aDamagedMiddleConvertsWithAWarning() {
    Job job;
    job.sources = {at(QStringLiteral("damaged.mp4"))};
    job.folder = at(QStringLiteral("damaged-out"));
    QVERIFY(QDir().mkpath(job.folder));
    const Shown shown = run(job, false);
    const QString everything = (shown.log + shown.boxes).join(QLatin1Char('\n'));
    QVERIFY2(shown.log.size() == 2, qPrintable(everything));
    QVERIFY2(shown.log[1].startsWith(
                 QStringLiteral("Converted \"%1\" with warnings (the encoder said: Invalid NAL "
                                "unit size")
                     .arg(job.sources[0])),
             qPrintable(shown.log[1]));
    QCOMPARE(shown.boxes,
             QStringList{QStringLiteral("inform: Job Completed.\n1 file was converted with warnings.")});
    // The output stays: what could be decoded is in it.
    QCOMPARE(filesIn(job.folder).size(), 1);
}

void RealFailuresTest::lineBreaksInANameKeepTheCause() {
    const QString source = at(QStringLiteral("two\nline\nbreaks.mov"));
    QVERIFY(QFile::copy(at(QStringLiteral("pcm.mov")), source));
    Job job;
    job.sources = {source};
    job.folder = at(QStringLiteral("breaks-out"));
    QVERIFY(QDir().mkpath(job.folder));
    const Shown shown = run(job, false);
    QVERIFY2(shown.log.size() == 2, qPrintable((shown.log + shown.boxes).join(QLatin1Char('\n'))));
    QVERIFY2(shown.log[1].endsWith(QStringLiteral(
                 ": the encoder ended with exit code 1 (the encoder said: Could not "
                 "find tag for codec pcm_s16le in stream #1, codec not currently "
                 "supported in container); its partial output was removed. The MP4 container cannot hold "
                 "this sound: choose H.265 (HEVC) or ProRes 422.")),
             qPrintable(shown.log[1]));
    QVERIFY(filesIn(job.folder).isEmpty());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QByteArray job = qgetenv(kChildJob);
    if (!job.isEmpty()) return runChild(QString::fromLocal8Bit(job));
    RealFailuresTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_real_failures.moc"
