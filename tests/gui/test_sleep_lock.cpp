// The sleep lock of a batch, against a real bus with a stand-in login manager: the real start-up routine
// runs in a child with the fake encoder, and the test asks the login manager which locks it holds.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <fstream>

#include "ProgramChild.h"

// Checks that a converting child process holds one sleep and idle lock at the login manager for
// just as long as its batch runs, and that a missing or mute system bus neither delays nor breaks
// the batch. PrivateBus runs a dbus-daemon and, when asked, a mock logind, while SilentBus offers
// a socket that is never served. A test passes one of these addresses to the child as
// DBUS_SYSTEM_BUS_ADDRESS, waits for encoder runs or report lines, and then queries the locks or
// the child's exit status. The bus must be up before the child starts, because the child gets its
// address through the environment.
extern char** environ;

namespace {

using namespace vmc::test;

// One entry of the ListInhibitors reply, without the user and process ids that follow these four
// strings.
struct Inhibitor {
    QString what, who, why, mode;
};

// A bus of its own, and on request a login manager on it; both end with this.
class PrivateBus {
public:
    // Failure does not throw: the reason goes into missing_, and the tests read it to skip instead
    // of fail.
    PrivateBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            missing_ = QStringLiteral("dbus-daemon is not installed (package dbus)");
            return;
        }
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted()) {
            missing_ = QStringLiteral("dbus-daemon did not start");
            return;
        }
        // Each wait lasts up to 10 seconds and returns false on a timeout or when the daemon
        // exits. The loop then ends without a full line, and an empty address is recorded as a
        // failure below.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty()) missing_ = QStringLiteral("dbus-daemon gave no address");
    }
    ~PrivateBus() {
        // The login manager goes first, as it is a client of the daemon. For a process that was
        // never started both calls return at once, so this also serves a bus that failed to come
        // up.
        for (QProcess* process : {&manager_, &daemon_}) {
            process->kill();
            process->waitForFinished();
        }
        // Qt keeps connections by name. Without this, the next PrivateBus in the same process
        // would be handed the connection to this dead bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("test"));
    }

    // Empty when there is a bus; otherwise why there is none.
    QString missing() const { return missing_; }
    const QString& address() const { return address_; }

    // Empty when the login manager answers on the bus; otherwise why it does not.
    QString startLoginManager() {
        // Debian's python, which the package installs into, may not be the first one on the path.
        QString python;
        for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess check;
            check.start(candidate, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
            // A candidate that cannot be started makes waitForFinished return false, and one
            // without the dbusmock module exits with a non-zero code; both lead on to the next
            // candidate.
            if (check.waitForFinished() && check.exitStatus() == QProcess::NormalExit &&
                check.exitCode() == 0) {
                python = candidate;
                break;
            }
        }
        if (python.isEmpty()) return QStringLiteral("python3-dbusmock is not installed");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The login manager lives on the system bus: this bus stands in for it.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
        manager_.setProcessEnvironment(env);
        manager_.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                QStringLiteral("--template"), QStringLiteral("logind")});
        // 500 tries with 20 ms between them give the manager about 10 seconds to register its
        // name. If its process has already ended, the wait is cut short.
        for (int i = 0; i < 500; ++i) {
            if (bus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"))) return {};
            if (manager_.state() == QProcess::NotRunning) break;
            QTest::qWait(20);
        }
        return QStringLiteral("the stand-in login manager did not come up");
    }

    // An error reply gives an empty list, just as a manager without locks does.
    std::vector<Inhibitor> inhibitors() {
        const QDBusMessage reply = bus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
        std::vector<Inhibitor> list;
        if (reply.type() != QDBusMessage::ReplyMessage) return list;
        const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            Inhibitor one;
            uint uid = 0, pid = 0;
            argument.beginStructure();
            // The fields must be read in the order of the D-Bus signature, four strings and then
            // two unsigned numbers. The ids are read only to consume the whole structure.
            argument >> one.what >> one.who >> one.why >> one.mode >> uid >> pid;
            argument.endStructure();
            list.push_back(one);
        }
        argument.endArray();
        return list;
    }

private:
    // The first call opens the connection; later calls find it again under its name.
    QDBusConnection bus() { return QDBusConnection::connectToBus(address_, QStringLiteral("test")); }

    QProcess daemon_;
    QProcess manager_;
    QString address_;
    QString missing_;
};

// Polls the child's report every 20 ms, up to 3000 times, so it gives up after about a minute.
bool reportHas(const Tree& tree, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
        if (reportOf(tree).find(text) != std::string::npos) return true;
        QTest::qWait(20);
    }
    return false;
}

// A socket that takes every connection and never says a word: a bus that hangs in its greeting.
class SilentBus {
public:
    explicit SilentBus(const fs::path& path) {
        // Nothing here calls accept: the kernel completes connections into the listen queue, so a
        // client connects and then waits for an answer in vain.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        // The path needs room for its terminating zero, which the zeroed structure supplies. With
        // the 108 bytes Linux has here, 107 characters fit and 108 are refused.
        if (fd_ < 0 || name.size() >= sizeof address.sun_path) return;
        name.copy(address.sun_path, name.size());
        // The address is set only once both calls succeed, so a non-empty address means that
        // clients can connect.
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd_, 64) == 0)
            address_ = "unix:path=" + name;
    }
    ~SilentBus() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Empty when the socket could not be made.
    const std::string& address() const { return address_; }

private:
    int fd_ = -1;
    std::string address_;
};

}  // namespace

class SleepLockTest : public QObject {
    Q_OBJECT

private slots:
    void heldExactlyWhileTheBatchRuns_data();
    void heldExactlyWhileTheBatchRuns();
    void withoutALoginManagerTheBatchRunsAsBefore_data();
    void withoutALoginManagerTheBatchRunsAsBefore();
    void aSilentBusHoldsUpNoStop();
};

void SleepLockTest::heldExactlyWhileTheBatchRuns_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("a normal end") << QStringLiteral("normal");
    QTest::newRow("a stop by SIGTERM") << QStringLiteral("stop");
    QTest::newRow("an encoder that crashes") << QStringLiteral("crash");
}

void SleepLockTest::heldExactlyWhileTheBatchRuns() {
    QFETCH(QString, end);
    PrivateBus bus;
    if (!bus.missing().isEmpty()) QSKIP(qPrintable(bus.missing()));
    if (const QString missing = bus.startLoginManager(); !missing.isEmpty()) QSKIP(qPrintable(missing));
    // Starting from no locks shows that the one found later came from the child.
    QVERIFY(bus.inhibitors().empty());

    Tree tree;
    const fs::path go = tree.root / "go";
    ChildStart how;
    how.environment = {"FAKE_ENCODER_HOLD=" + go.string(),
                       "DBUS_SYSTEM_BUS_ADDRESS=" + bus.address().toStdString()};
    if (end == QStringLiteral("crash")) how.environment.push_back("FAKE_ENCODER_SIGNAL=11");
    // The final box stays open: the lock must be gone while it waits for the user.
    how.keepOpen = true;
    how.answerAfterMs = -1;
    const pid_t child = startChild(tree, {tree.source("a.mp4")}, how);
    QVERIFY(child > 0);
    // The encoder is held until the go file exists, so once its run is logged the batch stays
    // active while the lock is examined.
    QVERIFY(waitForRuns(tree, 1));

    const std::vector<Inhibitor> held = bus.inhibitors();
    QCOMPARE(held.size(), std::size_t(1));
    QCOMPARE(held[0].what, QStringLiteral("sleep:idle"));
    QCOMPARE(held[0].who, QStringLiteral("Vellmoor Movie Converter"));
    QCOMPARE(held[0].why, QStringLiteral("Converting videos"));
    QCOMPARE(held[0].mode, QStringLiteral("block"));

    if (end == QStringLiteral("stop")) {
        QVERIFY(::kill(child, SIGTERM) == 0);
        QCOMPARE(waitForChild(child), 0);
    } else {
        // Creating the file lets the encoder go on; the temporary stream closes it at the end of
        // the statement. The box in the report then shows that the batch is over while the program
        // still runs.
        std::ofstream(go.string()).put('\n');
        QVERIFY2(reportHas(tree, "box "), reportOf(tree).c_str());
    }
    // The release reaches the manager in its own time, so the list is polled. In the stop row the
    // child has already exited; in the others it is still alive, so the lock must have been given
    // up without the process ending.
    QTRY_VERIFY_WITH_TIMEOUT(bus.inhibitors().empty(), 10000);
    // With its box left open the child would not end by itself.
    if (end != QStringLiteral("stop")) {
        QVERIFY(::kill(child, SIGTERM) == 0);
        QCOMPARE(waitForChild(child), 0);
    }
}

void SleepLockTest::withoutALoginManagerTheBatchRunsAsBefore_data() {
    QTest::addColumn<QString>("bus");
    QTest::newRow("a bus with no login manager on it") << QStringLiteral("empty");
    QTest::newRow("no system bus at all") << QStringLiteral("none");
    // Before, the window waited inside the connection for good.
    QTest::newRow("a bus that takes the connection and never answers") << QStringLiteral("silent");
}

void SleepLockTest::withoutALoginManagerTheBatchRunsAsBefore() {
    QFETCH(QString, bus);
    Tree tree;
    PrivateBus empty;
    // The private bus is built for every row, but only the row that uses it is skipped when there
    // is none.
    if (bus == QLatin1String("empty") && !empty.missing().isEmpty()) QSKIP(qPrintable(empty.missing()));
    const SilentBus silent(tree.root / "silent-bus");
    QVERIFY(!silent.address().empty());
    ChildStart how;
    how.errorFile = (tree.root / "stderr.txt").string();
    // For the last case no socket exists at the path, so connecting fails at once instead of
    // hanging.
    const std::string address = bus == QLatin1String("empty") ? empty.address().toStdString()
                                : bus == QLatin1String("silent")
                                    ? silent.address()
                                    : "unix:path=" + (tree.root / "no-bus").string();
    how.environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + address};
    const pid_t child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, how);
    QVERIFY(child > 0);
    QCOMPARE(waitForChild(child), 0);
    const std::string report = reportOf(tree);
    QVERIFY2(report.find("box Job Completed.") != std::string::npos, report.c_str());
    // Two runs for two sources: the batch went through to its end without a lock.
    QCOMPARE(tree.runs().size(), std::size_t(2));
    // Nothing is said about the missing lock.
    const std::string errors = readFile(tree.root / "stderr.txt");
    QVERIFY2(errors.find("login1") == std::string::npos && errors.find("DBus") == std::string::npos &&
                 errors.find("D-Bus") == std::string::npos,
             errors.c_str());
}

// While the lock is still being asked for of a bus that never answers, a request to end is heard.
void SleepLockTest::aSilentBusHoldsUpNoStop() {
    Tree tree;
    const SilentBus silent(tree.root / "bus");
    QVERIFY(!silent.address().empty());
    ChildStart how;
    // The encoder waits for a file that is never made, so only the signal can end this batch.
    how.environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + silent.address(),
                       "FAKE_ENCODER_HOLD=" + (tree.root / "never").string()};
    const pid_t child = startChild(tree, {tree.source("a.mp4"), tree.source("b.mp4")}, how);
    QVERIFY(child > 0);
    // A logged run shows that the encoder was started although the bus had not answered.
    QVERIFY2(waitForRuns(tree, 1), reportOf(tree).c_str());
    QVERIFY(::kill(child, SIGTERM) == 0);
    QCOMPARE(waitForChild(child), 0);
    // Still one run: the second source was not started after the stop.
    QCOMPARE(tree.runs().size(), std::size_t(1));
}

int main(int argc, char** argv) {
    // This executable also serves as the child: the variable selects the program's routine before
    // a QApplication or any test object is made here.
    if (qgetenv("VMC_TEST_CHILD") == "program") return childMain(argc, argv);
    QApplication app(argc, argv);
    SleepLockTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sleep_lock.moc"
