#include "gui/SleepInhibitor.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#elif QT_CONFIG(dbus) && defined(VMC_LOGIN_MANAGER)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#endif

namespace vmc {

#ifdef Q_OS_WIN

struct SleepInhibitor::Lock {};

SleepInhibitor::SleepInhibitor() {
    // Holds for this thread until it is cleared; the user-interface thread is the one that waits.
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0) lock_ = std::make_unique<Lock>();
}

SleepInhibitor::~SleepInhibitor() {
    if (lock_) SetThreadExecutionState(ES_CONTINUOUS);
}

#elif QT_CONFIG(dbus) && defined(VMC_LOGIN_MANAGER)

// The login manager holds the lock for as long as the descriptor it hands out stays open.
struct SleepInhibitor::Lock {
    QDBusUnixFileDescriptor descriptor;
};

namespace {
// A login manager that does not answer must not hold up the batch's start for long.
constexpr int kAnswerMs = 2000;
}  // namespace

SleepInhibitor::SleepInhibitor() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Vellmoor Movie Converter")
         << QStringLiteral("Converting videos") << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kAnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return;
    const auto descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid()) return;
    lock_ = std::make_unique<Lock>(Lock{descriptor});
}

SleepInhibitor::~SleepInhibitor() = default;

#else

struct SleepInhibitor::Lock {};

SleepInhibitor::SleepInhibitor() = default;
SleepInhibitor::~SleepInhibitor() = default;

#endif

}  // namespace vmc
