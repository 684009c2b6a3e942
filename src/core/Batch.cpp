#include "core/Batch.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vmc {
namespace {

// Seconds to wait for a free name before the file fails on the name already taken.
constexpr int kNameRetries = 3;

FileOutcome outcome(const std::string& source, Codec codec, Failure failure = Failure::None, int code = 0) {
    FileOutcome o;
    o.source = source;
    o.codec = codec;
    o.failure = failure;
    o.code = code;
    return o;
}

FileOutcome outcomeOf(const std::string& source, Codec codec, const platform::EncoderExit& exit,
                      const std::optional<platform::FileState>& before,
                      const std::optional<platform::FileState>& after) {
    // The encoder refuses to overwrite, and some releases then still exit with 0. Whether it really
    // left the file alone is checked, not assumed.
    if (before)
        return outcome(source, codec, after == before ? Failure::OutputExisted : Failure::OutputChanged);
    if (exit.signal != 0) return outcome(source, codec, Failure::Signal, exit.signal);
    if (exit.exitCode != 0) return outcome(source, codec, Failure::ExitCode, exit.exitCode);
    // A link or anything else but a plain file means the output went elsewhere, if anywhere.
    if (!after || !after->regular) return outcome(source, codec, Failure::NoOutput);
    if (after->size == 0) return outcome(source, codec, Failure::EmptyOutput);
    return outcome(source, codec);
}

// Takes away what a failed run's encoder wrote at the output name, and nothing else: only the very file
// its encoder was seen holding open there, still unchanged at that name. Whatever else is there stays,
// and the line says what and where.
void removeWhatTheRunWrote(FileOutcome& result, BatchSystem& system, const std::string& folder,
                           const std::string& outputPath,
                           const std::optional<platform::FileState>& folderBefore,
                           const std::optional<platform::FileState>& before,
                           const std::optional<platform::FileState>& after, const platform::HeldOutput& held,
                           const EncoderReport& report) {
    if (before) return;
    if (!after) {
        // The encoder wrote wherever the folder went.
        const std::optional<platform::FileState> folderAfter = system.fileState(folder);
        if (folderBefore && (!folderAfter || folderAfter->fileIdentity() != folderBefore->fileIdentity())) {
            result.outputLeft = OutputLeft::FolderMoved;
            result.leftAt = folder;
        }
        return;
    }
    if (report.refusedToOverwrite) {
        if (result.failure != Failure::OutputAppeared) result.outputLeft = OutputLeft::NotWritten;
        return;
    }
    if (!after->regular) {
        result.leftAt = system.linkTarget(outputPath);
        result.outputLeft = result.leftAt.empty() ? OutputLeft::NotWritten : OutputLeft::Link;
        return;
    }
    // The look again just before the removal: a file swapped in since is not this run's either. The
    // removal itself proves it once more, at the moment it acts.
    if (held && held->identity() == after->fileIdentity() && system.fileState(outputPath) == after &&
        system.removeHeldOutput(outputPath, *held)) {
        result.outputRemoved = true;
        return;
    }
    result.outputLeft = OutputLeft::MayBePartial;
    result.leftAt = outputPath;
}

std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string();
    }
}

// A name no window of this program can hold now: another one holds it, or something blocks its claim.
bool claimedElsewhere(OutputClaim claim) {
    return claim == OutputClaim::Taken || claim == OutputClaim::Blocked;
}

// Holds an output name for as long as its encoder may write there.
class HeldName {
public:
    explicit HeldName(BatchSystem& system) : system_(system) {}
    HeldName(const HeldName&) = delete;
    HeldName& operator=(const HeldName&) = delete;
    ~HeldName() { release(); }
    OutputClaim take(const std::string& path) {
        release();
        claim_ = system_.claimOutput(path);
        return claim_;
    }
    void release() {
        if (claim_ == OutputClaim::Held) system_.releaseOutput();
        claim_ = OutputClaim::Unavailable;
    }

private:
    BatchSystem& system_;
    OutputClaim claim_ = OutputClaim::Unavailable;
};

}  // namespace

BatchEnd BatchResult::end() const {
    if (outcomes.empty()) return BatchEnd::Finished;
    switch (outcomes.back().failure) {
        case Failure::NotStarted:
            return BatchEnd::NotStarted;
        case Failure::WaitFailed:
            return BatchEnd::WaitFailed;
        case Failure::Stopped:
            return BatchEnd::Stopped;
        case Failure::Unexpected:
            return BatchEnd::Unexpected;
        case Failure::None:
        case Failure::ExitCode:
        case Failure::Signal:
        case Failure::NoOutput:
        case Failure::EmptyOutput:
        case Failure::Unfinished:
        case Failure::OutputExisted:
        case Failure::OutputClaimed:
        case Failure::ClaimBlocked:
        case Failure::OutputAppeared:
        case Failure::OutputChanged:
            break;
    }
    return BatchEnd::Finished;
}

namespace {

// The batch proper; whatever it throws ends it at the file it was at, `at`.
void convertEach(const BatchJob& job, BatchLog& log, BatchSystem& system, PathStyle style,
                 BatchResult& result, std::size_t& at) {
    const std::string workingDirectory = system.currentDirectory();
    std::vector<FileOutcome>& outcomes = result.outcomes;
    for (std::size_t& i = at; i < job.sources.size() && !system.stopRequested(); ++i) {
        const std::string& source = job.sources[i];
        log.fileStarting(source);
        LocalTime time = system.localTimeNow();
        PlannedConversion plan = planConversion(workingDirectory, source, job.choices, time, style);
        HeldName name(system);
        // Claimed first, looked at second: once held, no other window of this program starts writing there.
        OutputClaim claim = name.take(plan.outputPath);
        std::optional<platform::FileState> before = system.fileState(plan.outputPath);
        const std::optional<platform::FileState> folderBefore = system.fileState(job.choices.outputFolder);
        // The name was most likely taken by this batch a moment ago, or by another window this second:
        // the next second gives a new one.
        for (int retry = 0;
             (before || claimedElsewhere(claim)) && retry < kNameRetries && !system.stopRequested();
             ++retry) {
            name.release();
            time = system.nextSecond(time);
            plan = planConversion(workingDirectory, source, job.choices, time, style);
            claim = name.take(plan.outputPath);
            before = system.fileState(plan.outputPath);
        }
        // A stop while waiting for a free name: this file is where the batch ended, and nothing starts.
        if (system.stopRequested()) break;
        // Another window's encoder writes there, or a link, a folder or a FIFO is there: an encoder would
        // write through the link or wait on the FIFO, so none is started.
        if (claimedElsewhere(claim) || (before && !before->regular)) {
            const Failure why = claim == OutputClaim::Taken     ? Failure::OutputClaimed
                                : claim == OutputClaim::Blocked ? Failure::ClaimBlocked
                                                                : Failure::OutputExisted;
            outcomes.push_back(outcome(source, job.choices.codec, why));
            log.fileDone(outcomes.back());
            continue;
        }
        const std::string reportPath = system.newReportPath();
        if (reportPath.empty()) {
            // A setting of the user's own would make the encoder write its report into the working directory.
            plan.call.unsetEnvironment.push_back("FFREPORT");
        } else {
            plan.call.environment.emplace_back("FFREPORT", errorReportSetting(reportPath));
        }

        log.commandLine(plan.call.commandLine);
        platform::EncoderExit exit;
        std::optional<FileOutcome> endsHere;
        try {
            exit = system.runEncoderAndWait(plan.call);
        } catch (const platform::StartFailure& failure) {
            endsHere = outcome(source, job.choices.codec, Failure::NotStarted, failure.errorCode());
            endsHere->encoder = plan.call.program;
        } catch (const platform::WaitFailure& failure) {
            endsHere = outcome(source, job.choices.codec, Failure::WaitFailed, failure.errorCode());
            exit.heldOutput = failure.heldOutput();
        }
        const EncoderReport report = reportPath.empty() ? EncoderReport() : system.takeReport(reportPath);
        if (endsHere) {
            // The system ended the encoder it lost track of: what it wrote is a broken file.
            if (endsHere->failure == Failure::WaitFailed)
                removeWhatTheRunWrote(*endsHere, system, job.choices.outputFolder, plan.outputPath,
                                      folderBefore, before, system.fileState(plan.outputPath),
                                      exit.heldOutput, report);
            endsHere->notConverted = job.sources.size() - i;
            result.commandLine = plan.call.commandLine;
            name.release();
            outcomes.push_back(std::move(*endsHere));
            log.fileDone(outcomes.back());
            return;
        }
        const std::optional<platform::FileState> after = system.fileState(plan.outputPath);
        FileOutcome done = outcomeOf(source, job.choices.codec, exit, before, after);
        // Something appeared at the name between the look and the encoder's start: it is not this run's.
        if (!before && report.refusedToOverwrite)
            done = outcome(source, job.choices.codec, Failure::OutputAppeared);
        if (done.converted() && !report.unfinished.empty()) {
            done.failure = Failure::Unfinished;
            done.encoderMessage = report.unfinished;
        }
        // Converted or not, the encoder's first error is worth knowing.
        if (done.encoderMessage.empty()) done.encoderMessage = report.cause;
        if (!done.converted()) {
            removeWhatTheRunWrote(done, system, job.choices.outputFolder, plan.outputPath, folderBefore,
                                  before, after, exit.heldOutput, report);
            if (system.stopRequested()) {
                done.failure = Failure::Stopped;
                done.notConverted = job.sources.size() - i;
            }
        }
        name.release();
        outcomes.push_back(done);
        log.fileDone(outcomes.back());
    }
    // Stopped between two files: the next one in line is where the batch ended.
    const bool stoppedEarly = outcomes.size() < job.sources.size() &&
                              (outcomes.empty() || outcomes.back().failure != Failure::Stopped);
    if (stoppedEarly) {
        FileOutcome stopped = outcome(job.sources[outcomes.size()], job.choices.codec, Failure::Stopped);
        stopped.notConverted = job.sources.size() - outcomes.size();
        outcomes.push_back(stopped);
        log.fileDone(outcomes.back());
    }
}

}  // namespace

BatchResult runBatch(const BatchJob& job, BatchLog& log, BatchSystem& system, PathStyle style) {
    BatchResult result;
    result.listed = job.sources.size();
    // Reserved first, so that recording how the batch ended needs no memory it may not get.
    result.outcomes.reserve(job.sources.size() + 1);
    std::size_t at = 0;
    try {
        convertEach(job, log, system, style, result, at);
    } catch (...) {
        // Its file's outcome may already be in; the batch ends after it, at the next one.
        if (!result.outcomes.empty() && result.outcomes.size() > at) ++at;
        FileOutcome ended = outcome(at < job.sources.size() ? job.sources[at] : std::string(),
                                    job.choices.codec, Failure::Unexpected);
        ended.notConverted = job.sources.size() - std::min(at, job.sources.size());
        try {
            ended.error = messageOf(std::current_exception());
        } catch (...) {
            // No words for it: the line still says where the batch ended.
        }
        result.outcomes.push_back(std::move(ended));
        try {
            log.fileDone(result.outcomes.back());
        } catch (...) {
            // The log is what failed: the result still comes back, and the window shows it.
        }
    }
    return result;
}

std::size_t failedCount(const BatchResult& result) {
    const std::vector<FileOutcome>& outcomes = result.outcomes;
    // The file a lost wait or an unexpected error ended the batch at was tried, and failed; a stop and an
    // encoder that could not start leave their file unconverted, as the ones after it.
    return static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(), [](const FileOutcome& o) {
        return !o.converted() && o.failure != Failure::Stopped && o.failure != Failure::NotStarted;
    }));
}

std::size_t notConvertedCount(const BatchResult& result) {
    const std::vector<FileOutcome>& outcomes = result.outcomes;
    const auto converted = static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const FileOutcome& o) { return o.converted(); }));
    const std::size_t accounted = converted + failedCount(result);
    return result.listed > accounted ? result.listed - accounted : 0;
}

std::size_t warningCount(const BatchResult& result) {
    const std::vector<FileOutcome>& outcomes = result.outcomes;
    return static_cast<std::size_t>(std::count_if(
        outcomes.begin(), outcomes.end(), [](const FileOutcome& o) { return o.convertedWithWarning(); }));
}

}  // namespace vmc
