#include "gui/WindowBatchSystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <exception>

#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

#include "platform/File.h"
#include "platform/System.h"

namespace vmc {
namespace {

constexpr int kPollMs = 20;
constexpr int kOrphansMs = 200;

// The window's input is held back by the batch's InputHold, not by the loop, which would also hold back
// the window manager's close requests.
void waitInLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

WindowBatchSystem::WindowBatchSystem(const BatchSession& session, bool watchEnd)
    : session_(session), watchEnd_(watchEnd) {}

WindowBatchSystem::~WindowBatchSystem() = default;

std::string WindowBatchSystem::currentDirectory() { return platform::currentDirectory(); }

LocalTime WindowBatchSystem::localTimeNow() { return platform::localTimeNow(); }

LocalTime WindowBatchSystem::nextSecond(const LocalTime& after) {
    for (;;) {
        const LocalTime now = platform::localTimeNow();
        const bool same = now.year == after.year && now.month == after.month && now.day == after.day &&
                          now.hour == after.hour && now.minute == after.minute && now.second == after.second;
        if (!same || session_.stopping()) return now;
        waitInLoop(50);
    }
}

std::optional<platform::FileState> WindowBatchSystem::fileState(const std::string& path) {
    return platform::fileState(path);
}

std::string WindowBatchSystem::linkTarget(const std::string& path) { return platform::linkTarget(path); }

bool WindowBatchSystem::removeHeldOutput(const std::string& path, const platform::HeldFile& held) {
    return platform::removeHeldFile(path, held);
}

OutputClaim WindowBatchSystem::claimOutput(const std::string& path) {
    claim_ = platform::NameClaim::take(path);
    switch (claim_.state()) {
        case platform::ClaimState::Held:
            return OutputClaim::Held;
        case platform::ClaimState::Taken:
            return OutputClaim::Taken;
        case platform::ClaimState::Blocked:
            return OutputClaim::Blocked;
        case platform::ClaimState::Unavailable:
            break;
    }
    return OutputClaim::Unavailable;
}

void WindowBatchSystem::releaseOutput() { claim_.release(); }

std::string WindowBatchSystem::newReportPath() {
    if (!reportsTried_) {
        reportsTried_ = true;
        std::string unsafePlace;
        reports_ = platform::PrivateFolder::create("vellmoor-movie-converter", &unsafePlace);
        if (!reports_ && noReports_) noReports_(unsafePlace);
    }
    // The encoder opens the report by its path: the path must still lead into the folder made for it.
    if (!reports_ || !reports_->reachable()) return std::string();
    // A name already there was not made by this program; the next one is tried.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string path = reports_->createFile("encoder-" + std::to_string(++reportCount_) + ".log");
        if (!path.empty()) return path;
    }
    return std::string();
}

EncoderReport WindowBatchSystem::takeReport(const std::string& path) {
    EncoderReportReader reader;
    if (!reports_) return reader.finish();
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    reports_->readFile(name, [&reader](std::string_view bytes) { reader.feed(bytes); });
    reports_->removeFile(name);
    return reader.finish();
}

void WindowBatchSystem::stopEncoder() {
    // Asked politely, the encoder first encodes all it holds, for seconds at a slow speed, only for an
    // output that is removed anyway: the whole tree ends at once.
    if (running_ != nullptr) running_->forceEnd();
}

platform::EncoderExit WindowBatchSystem::runEncoderAndWait(const platform::EncoderCall& call) {
    platform::EncoderProcess process = platform::EncoderProcess::start(call);
    running_ = &process;
    struct Forget {
        WindowBatchSystem* self;
        ~Forget() { self->running_ = nullptr; }
    } forget{this};
    if (session_.stopping()) stopEncoder();
    // The batch below never gets to finish this file then: it is finished here as a stop would finish it.
    platform::onExitWhileBusy([this, &process, &call] {
        process.forceEnd();
        try {
            const platform::EncoderExit exit = process.wait();
            if (exit.heldOutput) platform::removeHeldFile(call.output, *exit.heldOutput);
        } catch (...) {
            // Lost: what it wrote stays, as when a wait fails.
        }
        if (endOnExit_) endOnExit_();
    });
    struct Unhook {
        ~Unhook() { platform::onExitWhileBusy(nullptr); }
    } unhook;

    QEventLoop loop;
    std::exception_ptr failure;
    const std::intptr_t ended = watchEnd_ ? process.endNotifier() : -1;
#ifdef _WIN32
    std::unique_ptr<QWinEventNotifier> notifier;
    if (ended != -1) {
        notifier = std::make_unique<QWinEventNotifier>(reinterpret_cast<Qt::HANDLE>(ended));
        QObject::connect(notifier.get(), &QWinEventNotifier::activated, &loop, [&] {
            notifier->setEnabled(false);
            loop.quit();
        });
    }
#else
    std::unique_ptr<QSocketNotifier> notifier;
    if (ended != -1) {
        // Woken by the encoder's end itself, so no file waits longer than it must.
        notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(ended), QSocketNotifier::Read);
        // Once is enough: a question open on top of this loop must not be flooded with the same news.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
            notifier->setEnabled(false);
            loop.quit();
        });
    }
#endif
    QTimer poll;
    if (!notifier) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            try {
                if (!process.tryWait()) return;
            } catch (...) {
                failure = std::current_exception();  // never through the event loop
            }
            poll.stop();
            loop.quit();
        });
        poll.start(kPollMs);
    }
    // An encoder that keeps starting helpers leaves their ended orphans to this program.
    QTimer orphans;
    QObject::connect(&orphans, &QTimer::timeout, &loop, [&] { process.collectEndedOrphans(); });
    orphans.start(kOrphansMs);
    loop.exec();
    orphans.stop();
    // A signal to the whole process group ends the encoder and asks this program to stop at the same
    // moment: the request must count for this file, not for the next one.
    QCoreApplication::processEvents();
    if (failure) std::rethrow_exception(failure);
    return process.wait();
}

}  // namespace vmc
