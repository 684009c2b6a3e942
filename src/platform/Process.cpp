/*
 * Words the message both encoder failures share, and passes a started encoder from one
 * EncoderProcess to another.
 */
#include "platform/Process.h"

#include <utility>

namespace vmc::platform {

EncoderFailure::EncoderFailure(const std::string& commandLine, int errorCode)
    : std::runtime_error("Failed to execute \"" + commandLine +
                         "\", error code: " + std::to_string(errorCode)),
      errorCode_(errorCode),
      commandLine_(commandLine) {}

// `other` keeps pid -1, so the encoder has one owner; `exit_` is copied, so both share its
// `heldOutput` until `other` is gone.
EncoderProcess::EncoderProcess(EncoderProcess&& other) noexcept
    : commandLine_(std::move(other.commandLine_)),
      pid_(std::exchange(other.pid_, -1)),
      notifier_(std::exchange(other.notifier_, -1)),
      group_(std::exchange(other.group_, -1)),
      started_(other.started_),
      waited_(std::exchange(other.waited_, false)),
      exit_(other.exit_),
      watch_(std::move(other.watch_)) {}

}  // namespace vmc::platform
