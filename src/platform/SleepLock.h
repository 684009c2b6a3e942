#pragma once

#include <memory>

namespace vmc::platform {

// Keeps the system from suspending for idleness while it lives: a batch of several minutes takes no
// input, and a machine that sleeps meanwhile converts nothing. Where the system offers no such lock (no
// login manager on the bus), it does nothing, and says nothing. Never waits: a bus that is slow or never
// answers must not hold up the batch, the window or a request to end, so the lock is asked for in the
// background; one that arrives after its holder is gone is let go at once.
class SleepLock {
public:
    SleepLock();
    ~SleepLock();
    SleepLock(const SleepLock&) = delete;
    SleepLock& operator=(const SleepLock&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vmc::platform
