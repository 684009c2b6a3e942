#pragma once

#include "core/Batch.h"

namespace vmc {

// The operating system as the batch sees it from the window: while an encoder runs the window keeps
// painting, but takes no input and no close request, and no handler runs until the encoder has ended.
class WindowBatchSystem final : public BatchSystem {
public:
    std::string currentDirectory() override;
    LocalTime localTimeNow() override;
    platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) override;
    std::optional<FileState> fileState(const std::string& path) override;
};

}  // namespace vmc
