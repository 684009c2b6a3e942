#pragma once

#include "core/Batch.h"

namespace vmc {

// The operating system as the batch sees it from the window. While an encoder runs, a nested event loop
// waits for its end: it takes no user input and the window refuses to close, but repaints and timers
// go on, so whatever a timer runs must not disturb the batch.
class WindowBatchSystem final : public BatchSystem {
public:
    std::string currentDirectory() override;
    LocalTime localTimeNow() override;
    platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) override;
    std::optional<platform::FileState> fileState(const std::string& path) override;
};

}  // namespace vmc
