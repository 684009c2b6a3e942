#include "core/BatchSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RowName.h"

namespace vmc {
namespace {

using P = BatchPhase;
using E = BatchEvent;

// One event of a story, the phase it leads to and what the window must do.
struct Step {
    BatchEvent event;
    BatchPhase phase;
    std::uint16_t actions;
};

struct Story {
    std::string name;
    std::vector<Step> steps;
};

class ABatchLife : public testing::TestWithParam<Story> {};

TEST_P(ABatchLife, GoesThroughItsPhases) {
    BatchSession session;
    int at = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(at++));
        EXPECT_EQ(session.handle(step.event), step.actions);
        EXPECT_EQ(session.phase(), step.phase);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Session, ABatchLife,
    testing::Values(
        Story{"a batch that runs to its end",
              {{E::Start, P::Running, kHoldWindow},
               {E::BatchEnded, P::ShowingResult, kShowResult},
               {E::ResultClosed, P::Idle, kReleaseWindow}}},
        Story{"a close request answered go on",
              {{E::Start, P::Running, kHoldWindow},
               {E::CloseRequest, P::AskingToStop, kAskToStop},
               {E::CloseRequest, P::AskingToStop, kNoAction},
               {E::GoOnChosen, P::Running, kNoAction},
               {E::BatchEnded, P::ShowingResult, kShowResult},
               {E::ResultClosed, P::Idle, kReleaseWindow},
               {E::CloseRequest, P::Idle, kCloseWindow}}},
        Story{"a close request answered stop and close",
              {{E::Start, P::Running, kHoldWindow},
               {E::CloseRequest, P::AskingToStop, kAskToStop},
               {E::StopChosen, P::Stopping, kStopEncoder},
               {E::CloseRequest, P::Stopping, kNoAction},
               {E::BatchEnded, P::Idle, kTellTerminal | kReleaseWindow | kCloseWindow}}},
        Story{"a close request while the result is shown is ignored",
              {{E::Start, P::Running, kHoldWindow},
               {E::BatchEnded, P::ShowingResult, kShowResult},
               {E::CloseRequest, P::ShowingResult, kNoAction},
               {E::ResultClosed, P::Idle, kReleaseWindow}}},
        Story{"a signal during the batch stops it without asking",
              {{E::Start, P::Running, kHoldWindow},
               {E::Terminate, P::Stopping, kStopEncoder | kDismissBoxes},
               {E::Terminate, P::Stopping, kDismissBoxes},
               {E::BatchEnded, P::Idle, kTellTerminal | kReleaseWindow | kCloseWindow}}},
        Story{"a signal while the stop question is open",
              {{E::Start, P::Running, kHoldWindow},
               {E::CloseRequest, P::AskingToStop, kAskToStop},
               {E::Terminate, P::Stopping, kStopEncoder | kDismissBoxes},
               // The dismissed question still returns its "closed" answer: it must not undo the stop.
               {E::GoOnChosen, P::Stopping, kNoAction},
               {E::BatchEnded, P::Idle, kTellTerminal | kReleaseWindow | kCloseWindow}}},
        Story{"a signal while the result is shown",
              {{E::Start, P::Running, kHoldWindow},
               {E::BatchEnded, P::ShowingResult, kShowResult},
               {E::Terminate, P::Closing, kDismissBoxes},
               {E::CloseRequest, P::Closing, kNoAction},
               {E::ResultClosed, P::Idle, kReleaseWindow | kCloseWindow}}},
        Story{"a signal with no batch", {{E::Terminate, P::Idle, kDismissBoxes | kCloseWindow}}},
        Story{"an error escaping the batch frees the window",
              {{E::Start, P::Running, kHoldWindow}, {E::Escaped, P::Idle, kReleaseWindow}}},
        Story{"an error escaping a stopped batch still ends the program",
              {{E::Start, P::Running, kHoldWindow},
               {E::Terminate, P::Stopping, kStopEncoder | kDismissBoxes},
               {E::Escaped, P::Idle, kReleaseWindow | kCloseWindow}}},
        Story{"a second press while the batch runs does nothing",
              {{E::Start, P::Running, kHoldWindow},
               {E::Start, P::Running, kNoAction},
               {E::StopChosen, P::Running, kNoAction}}}),
    test::ByRowName());

// Rules that every row must keep, whatever is added to the table later.
TEST(BatchTransitions, KeepTheWindowsPromises) {
    for (const BatchTransition& row : batchTransitions()) {
        SCOPED_TRACE("from phase " + std::to_string(static_cast<int>(row.from)) + " on event " +
                     std::to_string(static_cast<int>(row.event)));
        const bool leavesIdle = row.from == P::Idle && row.to != P::Idle;
        const bool returnsToIdle = row.from != P::Idle && row.to == P::Idle;
        // The window is held exactly from the press, and given back exactly when the batch's life ends.
        EXPECT_EQ((row.actions & kHoldWindow) != 0, leavesIdle);
        EXPECT_EQ((row.actions & kReleaseWindow) != 0, returnsToIdle);
        // A closing window must find no batch, or the close request would ask again.
        if ((row.actions & kCloseWindow) != 0) {
            EXPECT_EQ(row.to, P::Idle);
        }
        // The encoder is asked to end only on the way into the stop, and nothing is shown after it.
        EXPECT_EQ((row.actions & kStopEncoder) != 0, row.to == P::Stopping && row.from != P::Stopping);
        if ((row.actions & kShowResult) != 0) {
            EXPECT_EQ(row.to, P::ShowingResult);
        }
        if (row.from == P::Stopping) {
            EXPECT_EQ(row.actions & kShowResult, 0);
        }
        // A termination request always ends the program, now or once nothing runs any more.
        if (row.event == E::Terminate) {
            EXPECT_NE(row.actions & kDismissBoxes, 0);
            EXPECT_TRUE(row.to == P::Stopping || row.to == P::Closing || (row.actions & kCloseWindow) != 0);
        }
        // Once a stop or an end is decided, no answer or request takes it back.
        if (row.from == P::Stopping || row.from == P::Closing) {
            EXPECT_TRUE(row.to == row.from || (row.actions & kCloseWindow) != 0);
        }
    }
}

}  // namespace
}  // namespace vmc
