// --help and --version of the real program, started as a terminal starts it: each answers on standard
// output in the chosen language and ends with status 0, with no display at hand, and standard outputs
// that do not take the answer end it with status 1, never with a signal.
#include <fcntl.h>
#include <unistd.h>
#include <QProcess>
#include <QtTest>
#include <functional>

namespace {

// The chosen language's only sources: the option and LANG. Without a display the window could not open.
QProcessEnvironment withoutDisplay(const QString& lang) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL, LC_MESSAGES and LANGUAGE can take precedence over LANG, so one left over from the
    // caller would change the language a row expects.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), lang);
    return env;
}

// The initial values describe a run that never finished: CrashExit and -1 match no row, so a
// timeout fails the first comparison.
struct Ended {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
    QByteArray err;
};

// Starts the program, waits up to a minute and collects its status and both outputs. onStart, when
// given, runs in the child before the program replaces it.
Ended run(const QStringList& args, const QString& lang, const std::function<void()>& onStart = {}) {
    QProcess program;
    program.setProcessEnvironment(withoutDisplay(lang));
    if (onStart) program.setChildProcessModifier(onStart);
    program.start(QStringLiteral(VMC_PROGRAM), args);
    Ended ended;
    // Also false when the program could not be started. After kill() the second wait lets the
    // process end before its QProcess is destroyed.
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return ended;
    }
    ended.status = program.exitStatus();
    ended.code = program.exitCode();
    ended.out = QString::fromUtf8(program.readAllStandardOutput());
    ended.err = program.readAllStandardError();
    return ended;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void answersOnStandardOutput_data();
    void answersOnStandardOutput();
    void outputsThatTakeNothing_data();
    void outputsThatTakeNothing();
};

void CommandLineTest::answersOnStandardOutput_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("alsoSays");
    const QString usage = QStringLiteral("Usage: vellmoor-movie-converter [--lang CODE]");
    // The version macro is joined to the literal by the compiler, so the expected line follows the
    // build's version.
    const QString version =
        QStringLiteral("vellmoor-movie-converter (Vellmoor Movie Converter) " VMC_VERSION);
    QTest::newRow("help") << QStringList{"--help"} << "C" << usage
                          << "      --version    show the version and exit";
    // LANG asks for French here and the answer must be German, which shows that the option wins.
    QTest::newRow("help in German, by the option over LANG")
        << QStringList{"--lang", "de", "--help"} << "fr_FR.UTF-8"
        << QStringLiteral("Aufruf: vellmoor-movie-converter [--lang CODE]")
        << "      --help       zeigt diese Hilfe und beendet das Programm";
    QTest::newRow("help in French, by LANG")
        << QStringList{"--help"} << "fr_FR.UTF-8"
        << QStringLiteral("Usage : vellmoor-movie-converter [--lang CODE]")
        << QStringLiteral("L'encodeur est lancé sous le nom ffmpeg.exe depuis le répertoire de travail.");
    // Neither a file name nor an "-l" without its value may keep the help from being shown.
    QTest::newRow("among other arguments") << QStringList{"clip.mp4", "--help", "-l"} << "C" << usage
                                           << "The encoder is run as ffmpeg.exe from the working directory.";
    QTest::newRow("version") << QStringList{"--version"} << "C" << version
                             << "There is NO WARRANTY, to the extent permitted by law.";
    // The language option comes after the request and must still count.
    QTest::newRow("version in German")
        << QStringList{"--version", "-l", "de"} << "C" << version
        << "Lizenz GPLv3+: GNU GPL Version 3 oder neuer <https://gnu.org/licenses/gpl.html>.";
    QTest::newRow("the first of the two wins")
        << QStringList{"--version", "--help"} << "C" << version
        << "Copyright (C) 2026 the Vellmoor Movie Converter developers";
}

void CommandLineTest::answersOnStandardOutput() {
    QFETCH(QStringList, args);
    QFETCH(QString, lang);
    QFETCH(QString, firstLine);
    QFETCH(QString, alsoSays);
    const Ended ended = run(args, lang);
    QCOMPARE(ended.status, QProcess::NormalExit);
    // Checked before the exit code, so that a failure prints the program's own message.
    QVERIFY2(ended.err.isEmpty(), ended.err.constData());
    QCOMPARE(ended.code, 0);
    QVERIFY2(ended.out.endsWith(QLatin1Char('\n')), qPrintable(ended.out));
    const QStringList lines = ended.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), firstLine);
    // Compares whole lines, not fragments, so the leading spaces in the rows count.
    QVERIFY2(lines.contains(alsoSays), qPrintable(ended.out));
}

void CommandLineTest::outputsThatTakeNothing_data() {
    QTest::addColumn<int>("output");  // 0 closed, 1 a full device, 2 a pipe whose reader has gone
    QTest::addColumn<int>("code");
    // A closed output is expected to end with 0, unlike the two that are open but refuse the data.
    QTest::newRow("closed") << 0 << 0;
    QTest::newRow("a full device") << 1 << 1;
    QTest::newRow("a pipe nobody reads") << 2 << 1;
}

// Each kind of output is tried with both requests. Comparing the status as well as the code tells
// an orderly exit from death by a signal, such as SIGPIPE.
void CommandLineTest::outputsThatTakeNothing() {
    QFETCH(int, output);
    QFETCH(int, code);
    // Runs in the child between fork and exec: system calls only.
    const std::function<void()> onStart = [output] {
        if (output == 0) {
            ::close(STDOUT_FILENO);
        } else if (output == 1) {
            // On Linux, writes to this device fail as if the disk were full.
            const int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, STDOUT_FILENO);
            ::close(full);
        } else {
            // With both original ends closed, the program holds the only write end and no reader
            // remains, so its writes cannot succeed.
            int ends[2];
            // 120 is neither of the expected codes, so a failed setup cannot pass for a result.
            // _exit() skips the exit handlers copied from the test process.
            if (::pipe(ends) != 0) ::_exit(120);
            ::dup2(ends[1], STDOUT_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
        }
    };
    for (const char* request : {"--help", "--version"}) {
        const Ended ended = run({QString::fromLatin1(request)}, QStringLiteral("C"), onStart);
        QCOMPARE(ended.status, QProcess::NormalExit);
        QCOMPARE(ended.code, code);
    }
}

// QCoreApplication is enough for QProcess and lets the test itself run without a display.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CommandLineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_command_line.moc"
