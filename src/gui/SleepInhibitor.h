#pragma once

#include <memory>

namespace vmc {

// Keeps the system from suspending for idleness while it lives: a batch of several minutes takes no input,
// and a machine that sleeps meanwhile converts nothing. Where the system offers no such lock (no login
// manager on the bus), it does nothing, and says nothing.
class SleepInhibitor {
public:
    SleepInhibitor();
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

private:
    struct Lock;
    std::unique_ptr<Lock> lock_;
};

}  // namespace vmc
