#include "core/BatchSession.h"

#include <array>

namespace vmc {
namespace {

using P = BatchPhase;
using E = BatchEvent;

// Read a phase's rows as "in this phase, this event leads there and does that". A close request is
// answered by a question only while encoders run; once the result is on screen, it is ignored as the
// owner of a modal box ignores it. A termination request never asks: it stops, closes every box, and
// ends the program once nothing runs any more.
constexpr std::array<BatchTransition, kBatchPhaseCount * kBatchEventCount> kTransitions{{
    {P::Idle, E::Start, P::Running, kHoldWindow},
    {P::Idle, E::CloseRequest, P::Idle, kCloseWindow},
    {P::Idle, E::StopChosen, P::Idle, kNoAction},
    {P::Idle, E::GoOnChosen, P::Idle, kNoAction},
    {P::Idle, E::Terminate, P::Idle, kDismissBoxes | kCloseWindow},
    {P::Idle, E::BatchEnded, P::Idle, kNoAction},
    {P::Idle, E::ResultClosed, P::Idle, kNoAction},
    {P::Idle, E::Escaped, P::Idle, kNoAction},

    {P::Running, E::Start, P::Running, kNoAction},
    {P::Running, E::CloseRequest, P::AskingToStop, kAskToStop},
    {P::Running, E::StopChosen, P::Running, kNoAction},
    {P::Running, E::GoOnChosen, P::Running, kNoAction},
    {P::Running, E::Terminate, P::Stopping, kStopEncoder | kDismissBoxes},
    {P::Running, E::BatchEnded, P::ShowingResult, kShowResult},
    {P::Running, E::ResultClosed, P::Running, kNoAction},
    {P::Running, E::Escaped, P::Idle, kReleaseWindow},

    // The question is open on top of the wait for the encoder, so the batch cannot end before it is
    // answered; the row is there all the same.
    {P::AskingToStop, E::Start, P::AskingToStop, kNoAction},
    {P::AskingToStop, E::CloseRequest, P::AskingToStop, kNoAction},
    {P::AskingToStop, E::StopChosen, P::Stopping, kStopEncoder},
    {P::AskingToStop, E::GoOnChosen, P::Running, kNoAction},
    {P::AskingToStop, E::Terminate, P::Stopping, kStopEncoder | kDismissBoxes},
    {P::AskingToStop, E::BatchEnded, P::ShowingResult, kDismissBoxes | kShowResult},
    {P::AskingToStop, E::ResultClosed, P::AskingToStop, kNoAction},
    {P::AskingToStop, E::Escaped, P::Idle, kDismissBoxes | kReleaseWindow},

    {P::Stopping, E::Start, P::Stopping, kNoAction},
    {P::Stopping, E::CloseRequest, P::Stopping, kNoAction},
    {P::Stopping, E::StopChosen, P::Stopping, kNoAction},
    {P::Stopping, E::GoOnChosen, P::Stopping, kNoAction},
    {P::Stopping, E::Terminate, P::Stopping, kDismissBoxes},
    {P::Stopping, E::BatchEnded, P::Idle, kTellTerminal | kReleaseWindow | kCloseWindow},
    {P::Stopping, E::ResultClosed, P::Stopping, kNoAction},
    {P::Stopping, E::Escaped, P::Idle, kReleaseWindow | kCloseWindow},

    {P::ShowingResult, E::Start, P::ShowingResult, kNoAction},
    {P::ShowingResult, E::CloseRequest, P::ShowingResult, kNoAction},
    {P::ShowingResult, E::StopChosen, P::ShowingResult, kNoAction},
    {P::ShowingResult, E::GoOnChosen, P::ShowingResult, kNoAction},
    {P::ShowingResult, E::Terminate, P::Closing, kDismissBoxes},
    {P::ShowingResult, E::BatchEnded, P::ShowingResult, kNoAction},
    {P::ShowingResult, E::ResultClosed, P::Idle, kReleaseWindow},
    {P::ShowingResult, E::Escaped, P::Idle, kReleaseWindow},

    {P::Closing, E::Start, P::Closing, kNoAction},
    {P::Closing, E::CloseRequest, P::Closing, kNoAction},
    {P::Closing, E::StopChosen, P::Closing, kNoAction},
    {P::Closing, E::GoOnChosen, P::Closing, kNoAction},
    {P::Closing, E::Terminate, P::Closing, kDismissBoxes},
    {P::Closing, E::BatchEnded, P::Closing, kNoAction},
    {P::Closing, E::ResultClosed, P::Idle, kReleaseWindow | kCloseWindow},
    {P::Closing, E::Escaped, P::Idle, kReleaseWindow | kCloseWindow},
}};

// Each row stands where its phase and event put it, so that a step is one look-up and a missing or
// doubled row stops the build.
constexpr bool everyRowInPlace() {
    for (std::size_t i = 0; i < kTransitions.size(); ++i) {
        const BatchTransition& row = kTransitions[i];
        if (static_cast<std::size_t>(row.from) != i / kBatchEventCount ||
            static_cast<std::size_t>(row.event) != i % kBatchEventCount)
            return false;
    }
    return true;
}
static_assert(everyRowInPlace(), "one row per phase and event, phases in order, events in order");

}  // namespace

std::span<const BatchTransition> batchTransitions() { return kTransitions; }

std::uint16_t BatchSession::handle(BatchEvent event) {
    const BatchTransition& row =
        kTransitions[static_cast<std::size_t>(phase_) * kBatchEventCount + static_cast<std::size_t>(event)];
    phase_ = row.to;
    return row.actions;
}

}  // namespace vmc
