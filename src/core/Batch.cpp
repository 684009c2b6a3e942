#include "core/Batch.h"

#include <algorithm>

namespace vmc {
namespace {

FileOutcome outcomeOf(const std::string& source, const platform::EncoderExit& exit,
                      const std::optional<platform::FileState>& before,
                      const std::optional<platform::FileState>& after) {
    // The encoder refuses to overwrite, and some releases then still exit with 0.
    if (before) return {source, Failure::OutputExisted};
    if (exit.signal != 0) return {source, Failure::Signal, exit.signal};
    if (exit.exitCode != 0) return {source, Failure::ExitCode, exit.exitCode};
    if (!after) return {source, Failure::NoOutput};
    if (after->size == 0) return {source, Failure::EmptyOutput};
    return {source};
}

}  // namespace

std::vector<FileOutcome> runBatch(const BatchJob& job, BatchLog& log, BatchSystem& system, PathStyle style) {
    const std::string workingDirectory = system.currentDirectory();
    std::vector<FileOutcome> outcomes;
    outcomes.reserve(job.sources.size());
    for (const std::string& source : job.sources) {
        const PlannedConversion plan =
            planConversion(workingDirectory, source, job.choices, system.localTimeNow(), style);
        const std::optional<platform::FileState> before = system.fileState(plan.outputPath);
        log.commandLine(plan.call.commandLine);
        const platform::EncoderExit exit = system.runEncoderAndWait(plan.call);
        outcomes.push_back(outcomeOf(source, exit, before, system.fileState(plan.outputPath)));
        log.fileDone(outcomes.back());
    }
    return outcomes;
}

std::size_t failedCount(const std::vector<FileOutcome>& outcomes) {
    return static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const FileOutcome& o) { return !o.converted(); }));
}

}  // namespace vmc
