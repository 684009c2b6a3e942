#pragma once

// Shared by the program's benchmark and its references, so that both sides are measured the same way.
// Results go to standard output as "name value" lines, read by bench_driver.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "BenchFiles.h"

namespace vmc::bench {

// CLOCK_MONOTONIC is one clock for every process, so a child can measure from the moment its parent
// started it.
inline std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline double secondsSince(std::int64_t startNs) {
    return static_cast<double>(monotonicNs() - startNs) / 1e9;
}

inline long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

inline void report(const char* name, double value) { std::printf("%s %.9g\n", name, value); }

// Work the toolkit put off (item layout, repaints) belongs to the operation that caused it.
inline void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Skips the tear-down: neither side's exit is measured, and a large window takes a while to destroy.
[[noreturn]] inline void finish(int status = 0) {
    std::fflush(nullptr);
    std::_Exit(status);
}

[[noreturn]] inline void fail(const char* why) {
    std::fprintf(stderr, "benchmark failed: %s\n", why);
    finish(1);
}

// Calls `then` once the window's first expose has been handled, that is once its first frame is drawn.
class AfterFirstShow final : public QObject {
public:
    AfterFirstShow(QWidget& window, std::function<void()> then) : then_(std::move(then)) {
        window.winId();  // the native window must exist before show() so that its first expose is seen
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!fired_ && event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            fired_ = true;
            // Queued: runs after the expose, and the paint it triggers, have been delivered.
            QMetaObject::invokeMethod(this, then_, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> then_;
    bool fired_ = false;
};

// Start-up figures: time from the parent's spawn to the first frame, then resident memory once idle.
inline void reportStartup(std::int64_t spawnedAtNs) {
    report("shown_s", secondsSince(spawnedAtNs));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            report("idle_kb", static_cast<double>(residentKb()));
            finish();
        },
        Qt::QueuedConnection);
}

}  // namespace vmc::bench
