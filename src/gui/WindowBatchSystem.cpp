#include "gui/WindowBatchSystem.h"

#include <QEventLoop>

#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

#include "platform/System.h"

namespace vmc {

std::string WindowBatchSystem::currentDirectory() { return platform::currentDirectory(); }

LocalTime WindowBatchSystem::localTimeNow() { return platform::localTimeNow(); }

std::optional<platform::FileState> WindowBatchSystem::fileState(const std::string& path) { return platform::fileState(path); }

platform::EncoderExit WindowBatchSystem::runEncoderAndWait(const platform::EncoderCall& call) {
    platform::EncoderProcess process = platform::EncoderProcess::start(call);
    const std::intptr_t ended = process.endNotifier();
    if (ended != -1) {
        // Woken by the encoder's end itself, not by polling, so no file waits longer than it must.
        QEventLoop loop;
#ifdef _WIN32
        QWinEventNotifier notifier(reinterpret_cast<Qt::HANDLE>(ended));
        QObject::connect(&notifier, &QWinEventNotifier::activated, &loop, &QEventLoop::quit);
#else
        QSocketNotifier notifier(static_cast<qintptr>(ended), QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
#endif
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return process.wait();
}

}  // namespace vmc
