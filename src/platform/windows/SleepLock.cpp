#include "platform/SleepLock.h"

#include <windows.h>

namespace vmc::platform {

struct SleepLock::State {};

SleepLock::SleepLock() {
    // Holds for this thread until it is cleared; the window's thread is the one that holds the lock.
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0) state_ = std::make_shared<State>();
}

SleepLock::~SleepLock() {
    if (state_) SetThreadExecutionState(ES_CONTINUOUS);
}

}  // namespace vmc::platform
