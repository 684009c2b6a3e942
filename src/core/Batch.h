#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/ResourceStrings.h"
#include "platform/FileAttributes.h"
#include "platform/Process.h"
#include "core/Naming.h"

namespace vmc {

enum class BatchButton { Delete, AddFiles, ChooseFolder, Start };

// What the batch reads and writes of the window.
class BatchWindow {
public:
    virtual ~BatchWindow() = default;
    virtual void setButtonEnabled(BatchButton button, bool enabled) = 0;
    virtual std::size_t sourceCount() const = 0;
    virtual std::string sourceAt(std::size_t position) const = 0;
    virtual CodecIndex codec() const = 0;
    virtual std::int32_t resolutionPosition() const = 0;
    virtual std::string resolutionText() const = 0;
    virtual std::int32_t qualityPosition() const = 0;
    virtual std::string qualityText() const = 0;
    virtual std::string presetText() const = 0;
    virtual std::string outputFolder() const = 0;
    virtual void appendLog(const std::string& line) = 0;
    // A modal box with one OK button; returns when the user has closed it.
    virtual void showCompletion(const std::string& text) = 0;
    virtual void updateStartButton() = 0;
    virtual std::string text(const ResourceString& resource) const = 0;
};

using platform::FileState;

// What the batch needs of the operating system.
class BatchSystem {
public:
    virtual ~BatchSystem() = default;
    virtual std::string currentDirectory() = 0;
    virtual LocalTime localTimeNow() = 0;
    // Throws platform::StartFailure when the encoder cannot be started or awaited.
    virtual platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) = 0;
    // nullopt when nothing is at the path.
    virtual std::optional<FileState> fileState(const std::string& path) = 0;
};

// Converts every listed file, one after another. Returns the number of files that failed.
// A start failure unlocks the window again and is then rethrown for the error report.
std::size_t startProcessButtonClick(BatchWindow& window, BatchSystem& system,
                                    PathStyle style = kNativePathStyle);

}  // namespace vmc
