#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/Naming.h"
#include "platform/FileAttributes.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"

namespace vmc {

// What one press of Start Process converts.
struct BatchJob {
    std::vector<std::string> sources;
    ConversionChoices choices;
};

// Why a file's run gave no new output file.
enum class Failure {
    None,
    ExitCode,
    Signal,
    NoOutput,
    EmptyOutput,
    Unfinished,     // the encoder ended well but said it could not finish writing the output
    OutputExisted,  // and was left untouched
    OutputChanged,  // existed before, and the run changed it
    NotStarted,     // the encoder could not be started: the batch ends here
    Stopped,        // the user or a signal stopped the batch during this file
};

struct FileOutcome {
    std::string source;
    Failure failure = Failure::None;
    int code = 0;                // the exit code, the signal or the system's error number
    std::string encoderMessage;  // the encoder's own words for the cause, if it gave any
    bool outputRemoved = false;  // what the failed run left at a path that held nothing before is gone
    std::size_t notConverted = 0;  // NotStarted, Stopped: how many listed files this one and the rest make
    bool converted() const { return failure == Failure::None; }
};

// Where the batch reports while it runs; the window turns the reports into log lines.
class BatchLog {
public:
    virtual ~BatchLog() = default;
    // Called before the encoder starts, so the line is in the log first.
    virtual void commandLine(const std::string& line) = 0;
    virtual void fileDone(const FileOutcome& outcome) = 0;
};

// What the batch needs of the operating system.
class BatchSystem {
public:
    virtual ~BatchSystem() = default;
    virtual std::string currentDirectory() = 0;
    virtual LocalTime localTimeNow() = 0;
    // Waits until the clock shows a later second than `after`, and returns that time.
    virtual LocalTime nextSecond(const LocalTime& after) = 0;
    // Throws platform::StartFailure when the encoder cannot be started or awaited.
    virtual platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) = 0;
    // nullopt when nothing is at the path.
    virtual std::optional<platform::FileState> fileState(const std::string& path) = 0;
    virtual bool removeFile(const std::string& path) = 0;
    // A fresh path for the encoder's error report, empty when there is no place for one.
    virtual std::string newReportPath() = 0;
    // The start of the report (bounded), which is then removed; empty when there is none.
    virtual std::string takeReport(const std::string& path) = 0;
    // True once a stop was asked for; the running encoder has then been asked to end.
    virtual bool stopRequested() = 0;
};

// Converts every source, one after another, and returns one outcome per file tried. The working
// directory is read once, the time at each file's turn; a name already taken moves on to the next
// second, a few times at most. A start failure is reported for its file, then rethrown.
std::vector<FileOutcome> runBatch(const BatchJob& job, BatchLog& log, BatchSystem& system,
                                  PathStyle style = kNativePathStyle);

std::size_t failedCount(const std::vector<FileOutcome>& outcomes);

// The encoder's environment setting that makes ffmpeg write its error lines to `reportPath`, with
// every character the setting's syntax gives a meaning to escaped.
std::string errorReportSetting(const std::string& reportPath);

// The cause of a failure in the encoder's own words: the first error line of its report, without the
// report's header and without the component's address, at most a few hundred bytes.
std::string encoderCause(const std::string& report, const platform::EncoderCall& call);

}  // namespace vmc
