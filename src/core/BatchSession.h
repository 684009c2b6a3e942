#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vmc {

// Where the window's batch is in its life. From the press of Start Process until the window is the
// user's again, this is the one record of it: the source list, the window and the system all ask here.
enum class BatchPhase : std::uint8_t {
    Idle,           // no batch: the window is the user's
    Running,        // encoders run one after another; the window takes no input
    AskingToStop,   // a close request came during the batch: the stop question is open
    Stopping,       // a stop was chosen or signalled: the encoder is ending, and the program ends after it
    ShowingResult,  // the last encoder has ended: its final box (or the start failure's report) is open
    Closing,        // the program ends as soon as the box that is open is closed
};
inline constexpr std::size_t kBatchPhaseCount = 6;

// What reaches the window during a batch's life.
enum class BatchEvent : std::uint8_t {
    Start,         // Start Process was pressed
    CloseRequest,  // the window system asks to close: the close button, Alt+F4, WM_CLOSE
    StopChosen,    // "Stop and close" in the stop question
    GoOnChosen,    // "Go on", or the question closed without an answer
    Terminate,     // SIGTERM, SIGINT, SIGHUP, or the end of the Windows session: end, without asking
    BatchEnded,    // the batch has returned its result: no encoder runs any more
    ResultClosed,  // the box showing the result was closed
    Escaped,       // an error escaped the batch's handler: its report follows, and the window is freed
};
inline constexpr std::size_t kBatchEventCount = 8;

// What the window does for a step; several may come together, and are done in the order listed.
enum BatchAction : std::uint16_t {
    kNoAction = 0,
    kHoldWindow = 1 << 0,     // the job's buttons and the window's input are held
    kAskToStop = 1 << 1,      // open the stop question
    kStopEncoder = 1 << 2,    // ask the running encoder to end; none starts after it
    kDismissBoxes = 1 << 3,   // close every open box as if dismissed
    kShowResult = 1 << 4,     // the final box, or the report of an encoder that could not be started
    kTellTerminal = 1 << 5,   // the log goes with the window: say where the batch ended on stderr
    kReleaseWindow = 1 << 6,  // the buttons and the input come back
    kCloseWindow = 1 << 7,    // the window closes and the program ends
};

struct BatchTransition {
    BatchPhase from;
    BatchEvent event;
    BatchPhase to;
    std::uint16_t actions;
};

// Every phase with every event, in this order: nothing is left to a default.
std::span<const BatchTransition> batchTransitions();

// The batch's life as the window lives it. The batch itself still runs inside the Start Process handler,
// one file after the other, as one synchronous step: while an encoder runs, a nested event loop waits for
// it, so the handler's order (command line, encoder, next file) stays as plain code, and the events that
// must still arrive meanwhile (close requests, signals, repaints) come here and act through the table.
class BatchSession {
public:
    BatchPhase phase() const { return phase_; }
    // From the press until the window is the user's again.
    bool holdsTheWindow() const { return phase_ != BatchPhase::Idle; }
    // No further encoder may start, and the running one is being ended.
    bool stopping() const { return phase_ == BatchPhase::Stopping; }

    // Moves to the next phase and returns what the window must do for it.
    std::uint16_t handle(BatchEvent event);

private:
    BatchPhase phase_ = BatchPhase::Idle;
};

}  // namespace vmc
