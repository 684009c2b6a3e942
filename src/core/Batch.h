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
enum class Failure { None, ExitCode, Signal, NoOutput, EmptyOutput, OutputExisted };

struct FileOutcome {
    std::string source;
    Failure failure = Failure::None;
    int code = 0;  // the exit code or the signal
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
    // Throws platform::StartFailure when the encoder cannot be started or awaited.
    virtual platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) = 0;
    // nullopt when nothing is at the path.
    virtual std::optional<platform::FileState> fileState(const std::string& path) = 0;
};

// Converts every source, one after another, and returns one outcome per file. The working directory is
// read once, the time at each file's turn. A start failure ends the batch and is rethrown.
std::vector<FileOutcome> runBatch(const BatchJob& job, BatchLog& log, BatchSystem& system,
                                  PathStyle style = kNativePathStyle);

std::size_t failedCount(const std::vector<FileOutcome>& outcomes);

}  // namespace vmc
