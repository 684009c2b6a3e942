#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/EncoderReport.h"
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
    Unfinished,      // the encoder ended well but said it could not finish writing the output
    OutputExisted,   // and was left untouched
    OutputClaimed,   // another window or copy of the program writes there; left untouched
    ClaimBlocked,    // something that is not a claim sits under the name's claim file; left untouched
    OutputAppeared,  // nothing was there before the run, but the encoder found a file there and wrote nothing
    OutputChanged,   // existed before, and the run changed it
    NotStarted,      // the encoder could not be started: the batch ends here
    WaitFailed,      // the encoder's end could not be awaited, so it was ended: the batch ends here
    Stopped,         // the user or a signal stopped the batch during this file
    Unexpected,      // an error the batch has no rule for (no memory, say): the batch ends here
};

// What a failed run leaves alone at its output name.
enum class OutputLeft {
    Nothing,
    NotWritten,    // something this run did not write there: a folder, say
    MayBePartial,  // a file this run's encoder may have written, but was not seen writing
    Link,          // a link: the encoder may have written wherever it leads
    FolderMoved,   // nothing, as the output folder was moved or removed during the run
};

struct FileOutcome {
    std::string source;
    Codec codec = Codec::H264;  // the batch's, so that what is said of a failure can name the others
    Failure failure = Failure::None;
    int code = 0;  // the exit code, the signal or the system's error number
    // The encoder's own words: for a failure its cause, for a converted file the first error it reported.
    std::string encoderMessage;
    bool outputRemoved = false;  // what this failed run's encoder wrote at the output name is gone
    // What a failed run left alone at its output name, as this run cannot show it is its own.
    OutputLeft outputLeft = OutputLeft::Nothing;
    std::string leftAt;  // MayBePartial: the output path; Link: where the link leads; FolderMoved: the folder
    // NotStarted, WaitFailed, Stopped, Unexpected: this file and the ones after it
    std::size_t notConverted = 0;
    std::string error;    // Unexpected: the error's own message
    std::string encoder;  // NotStarted: the program that could not be started; empty if none was named
    bool converted() const { return failure == Failure::None; }
    // Converted, but the encoder reported errors on the way (damaged input, say): the output may lack parts.
    bool convertedWithWarning() const { return converted() && !encoderMessage.empty(); }
};

// How a batch ended.
enum class BatchEnd {
    Finished,    // every listed file was tried
    NotStarted,  // an encoder could not be started
    WaitFailed,  // an encoder's end could not be awaited
    Stopped,     // the user or a signal stopped it
    Unexpected,  // an error the batch has no rule for
};

// What one batch did: an outcome per file tried, in list order. A batch that ended early ends with the
// outcome of the file it ended at, whose failure says why.
struct BatchResult {
    std::size_t listed = 0;  // the files the batch was given
    std::vector<FileOutcome> outcomes;
    // NotStarted, WaitFailed: the command line of that file, as logged.
    std::string commandLine;
    BatchEnd end() const;
};

// What another window of this program is doing with an output name.
enum class OutputClaim {
    Held,         // this batch holds the name until it releases it
    Taken,        // another window holds it: its encoder writes there
    Blocked,      // something that is not a claim sits where the claim would be made: no one can hold it
    Unavailable,  // no claim can be made here; the name is used unclaimed
};

// Where the batch reports while it runs; the window turns the reports into log lines.
class BatchLog {
public:
    virtual ~BatchLog() = default;
    // Called when the batch turns to a source, before anything is done for it.
    virtual void fileStarting(const std::string& /*source*/) {}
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
    // Throws platform::StartFailure when the encoder cannot be started, platform::WaitFailure when its end
    // cannot be awaited.
    virtual platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) = 0;
    // nullopt when nothing at all is at the path; a link is looked at, not followed.
    virtual std::optional<platform::FileState> fileState(const std::string& path) = 0;
    // Where the link at the path leads; empty when no link is there.
    virtual std::string linkTarget(const std::string& path) = 0;
    // Removes the file at the path only when it is `held` itself at the moment of removal; whatever else
    // is there stays. False when nothing was removed.
    virtual bool removeHeldOutput(const std::string& path, const platform::HeldFile& held) = 0;
    // Claims an output name against the other windows of this program, until releaseOutput(). At most
    // one name is held at a time.
    virtual OutputClaim claimOutput(const std::string& path) = 0;
    virtual void releaseOutput() = 0;
    // A fresh path for the encoder's error report, empty when there is no place for one.
    virtual std::string newReportPath() = 0;
    // What the whole report says; the report is then removed. Empty when there is none.
    virtual EncoderReport takeReport(const std::string& path) = 0;
    // True once a stop was asked for; the running encoder has then been asked to end.
    virtual bool stopRequested() = 0;
};

// Converts every source, one after another, and says how each file tried went and how the batch ended.
// The working directory is read once, the time at each file's turn; a name already taken (anything at
// the path, or claimed by another window) moves on to the next second, a few times at most. An encoder
// that cannot be started or awaited ends the batch at its file, as a stop does. A failed run's output is
// removed only when this run's encoder was seen holding that very file open. Whatever else goes wrong (no
// memory, a clock that cannot be read) ends the batch at the file it happened in, with every output name
// released and the encoder ended: the result always comes back.
BatchResult runBatch(const BatchJob& job, BatchLog& log, BatchSystem& system,
                     PathStyle style = kNativePathStyle);

// Of the files listed: those tried that gave no output, and those the batch ended before converting.
// Together with the converted ones they add up to the files listed.
std::size_t failedCount(const BatchResult& result);
std::size_t notConvertedCount(const BatchResult& result);
std::size_t warningCount(const BatchResult& result);

}  // namespace vmc
