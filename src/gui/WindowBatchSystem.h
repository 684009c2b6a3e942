#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/Batch.h"
#include "core/BatchSession.h"
#include "platform/PrivateFiles.h"

namespace vmc {

// The operating system as the batch sees it from the window. While an encoder runs, a nested event loop
// waits for its end: the window takes no input (the batch holds it back), but repaints, timers, close
// requests and termination signals go on, and reach the batch session; whatever they run must not
// disturb the batch.
class WindowBatchSystem final : public BatchSystem {
public:
    // A stop is the session's: once it is stopping, no encoder starts. `watchEnd` false waits by looking
    // at the encoder every few milliseconds instead of being woken by its end, as where the system offers
    // nothing to watch. `session` must outlive this.
    explicit WindowBatchSystem(const BatchSession& session, bool watchEnd = true);
    ~WindowBatchSystem() override;

    std::string currentDirectory() override;
    LocalTime localTimeNow() override;
    LocalTime nextSecond(const LocalTime& after) override;
    platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) override;
    std::optional<platform::FileState> fileState(const std::string& path) override;
    std::string linkTarget(const std::string& path) override;
    bool removeHeldOutput(const std::string& path, const platform::HeldFile& held) override;
    OutputClaim claimOutput(const std::string& path) override;
    void releaseOutput() override;
    std::string newReportPath() override;
    EncoderReport takeReport(const std::string& path) override;
    bool stopRequested() override { return session_.stopping(); }

    // The running encoder, if any, is ended at once with everything it started.
    void stopEncoder();
    // Told once, when no folder for the encoder's reports can be made: the temporary folder another user
    // could tamper with, or empty when there was no place at all.
    void tellNoReports(std::function<void(const std::string& unsafePlace)> tell) {
        noReports_ = std::move(tell);
    }
    // Told when the program ends by exit() while an encoder runs (the toolkit does so when it loses the
    // display), after that encoder has been ended and its proven partial output removed.
    void tellEndOnExit(std::function<void()> tell) { endOnExit_ = std::move(tell); }

private:
    const BatchSession& session_;
    bool watchEnd_;
    platform::EncoderProcess* running_ = nullptr;
    platform::NameClaim claim_;
    std::unique_ptr<platform::PrivateFolder> reports_;
    bool reportsTried_ = false;
    std::function<void(const std::string&)> noReports_;
    std::function<void()> endOnExit_;
    int reportCount_ = 0;
};

}  // namespace vmc
