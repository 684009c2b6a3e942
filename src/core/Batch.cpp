#include "core/Batch.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vmc {
namespace {

// Seconds to wait for a free name before the file fails on the name already taken.
constexpr int kNameRetries = 3;
constexpr std::size_t kCauseLength = 300;

FileOutcome outcome(const std::string& source, Failure failure = Failure::None, int code = 0) {
    FileOutcome o;
    o.source = source;
    o.failure = failure;
    o.code = code;
    return o;
}

FileOutcome outcomeOf(const std::string& source, const platform::EncoderExit& exit,
                      const std::optional<platform::FileState>& before,
                      const std::optional<platform::FileState>& after) {
    // The encoder refuses to overwrite, and some releases then still exit with 0. Whether it really
    // left the file alone is checked, not assumed.
    if (before) return outcome(source, after == before ? Failure::OutputExisted : Failure::OutputChanged);
    if (exit.signal != 0) return outcome(source, Failure::Signal, exit.signal);
    if (exit.exitCode != 0) return outcome(source, Failure::ExitCode, exit.exitCode);
    if (!after) return outcome(source, Failure::NoOutput);
    if (after->size == 0) return outcome(source, Failure::EmptyOutput);
    return outcome(source);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Lines every failure ends with, which say nothing of the cause.
bool saysNothing(const std::string& line) {
    constexpr std::array<std::string_view, 3> kNoise = {"Conversion failed!", "Error initializing output stream",
                                                         "Exiting normally"};
    if (line.find_first_not_of(" \t") == std::string::npos) return true;
    return std::any_of(kNoise.begin(), kNoise.end(), [&](std::string_view n) { return startsWith(line, n); });
}

// "[mp4 @ 0x55d5c0c0] Could not find tag": the component and its address mean nothing to the user.
// Windows builds print the address without "0x".
std::string withoutComponent(const std::string& line) {
    if (line.empty() || line[0] != '[') return line;
    const std::size_t close = line.find("] ");
    const std::size_t at = line.find(" @ ");
    if (close == std::string::npos || at == std::string::npos || at > close) return line;
    const std::string address = line.substr(at + 3, close - at - 3);
    const bool hex = !address.empty() && address.find_first_not_of("0123456789abcdefABCDEFx") == std::string::npos;
    return hex ? line.substr(close + 2) : line;
}

// Cut on a whole UTF-8 character.
std::string shortened(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "…";
}

// The report's lines after its header.
std::vector<std::string> reportLines(const std::string& report, const platform::EncoderCall& call) {
    std::vector<std::string> all = lines(report);
    // The report begins with "Command line:" and the command, which breaks wherever an argument does.
    const auto header = std::find(all.begin(), all.end(), "Command line:");
    if (header != all.end()) {
        std::size_t breaks = static_cast<std::size_t>(std::count(call.program.begin(), call.program.end(), '\n'));
        for (const std::string& a : call.arguments)
            breaks += static_cast<std::size_t>(std::count(a.begin(), a.end(), '\n'));
        const std::size_t skip = std::min<std::size_t>(2 + breaks, static_cast<std::size_t>(all.end() - header));
        all.erase(all.begin(), header + static_cast<std::ptrdiff_t>(skip));
    }
    return all;
}

// ffmpeg 5.1 ends with status 0 when a full disk or a size limit stops it while it finishes the file,
// and says so only in these lines; the file left behind cannot be played.
std::string unfinishedWrite(const std::string& report, const platform::EncoderCall& call) {
    for (const std::string& line : reportLines(report, call)) {
        const std::string text = withoutComponent(line);
        if (startsWith(text, "Error writing trailer") || startsWith(text, "Error closing file"))
            return shortened(text, kCauseLength);
    }
    return std::string();
}

}  // namespace

std::string errorReportSetting(const std::string& reportPath) {
    std::string escaped;
    for (const char c : reportPath) {
        // "%" starts a pattern in the file name; "\", ":", "'" and "=" mean something in the setting.
        if (c == '%') escaped += '%';
        if (c == '\\' || c == ':' || c == '\'' || c == '=') escaped += '\\';
        escaped += c;
    }
    return "file=" + escaped + ":level=16";
}

std::string encoderCause(const std::string& report, const platform::EncoderCall& call) {
    for (const std::string& line : reportLines(report, call)) {
        if (!saysNothing(line)) return shortened(withoutComponent(line), kCauseLength);
    }
    return std::string();
}

std::vector<FileOutcome> runBatch(const BatchJob& job, BatchLog& log, BatchSystem& system, PathStyle style) {
    const std::string workingDirectory = system.currentDirectory();
    std::vector<FileOutcome> outcomes;
    outcomes.reserve(job.sources.size());
    for (std::size_t i = 0; i < job.sources.size() && !system.stopRequested(); ++i) {
        const std::string& source = job.sources[i];
        LocalTime time = system.localTimeNow();
        PlannedConversion plan = planConversion(workingDirectory, source, job.choices, time, style);
        std::optional<platform::FileState> before = system.fileState(plan.outputPath);
        // The name was most likely taken by this batch a moment ago: the next second gives a new one.
        for (int retry = 0; before && retry < kNameRetries && !system.stopRequested(); ++retry) {
            time = system.nextSecond(time);
            plan = planConversion(workingDirectory, source, job.choices, time, style);
            before = system.fileState(plan.outputPath);
        }
        // A stop while waiting for a free name: this file is where the batch ended, and nothing starts.
        if (system.stopRequested()) break;
        const std::string reportPath = system.newReportPath();
        if (!reportPath.empty()) plan.call.environment.emplace_back("FFREPORT", errorReportSetting(reportPath));

        log.commandLine(plan.call.commandLine);
        platform::EncoderExit exit;
        try {
            exit = system.runEncoderAndWait(plan.call);
        } catch (const platform::StartFailure& failure) {
            if (!reportPath.empty()) system.takeReport(reportPath);
            FileOutcome notStarted = outcome(source, Failure::NotStarted, failure.errorCode());
            notStarted.notConverted = job.sources.size() - i;
            log.fileDone(notStarted);
            throw;
        }
        const std::string report = reportPath.empty() ? std::string() : system.takeReport(reportPath);
        FileOutcome result = outcomeOf(source, exit, before, system.fileState(plan.outputPath));
        if (result.converted()) {
            if (std::string unfinished = unfinishedWrite(report, plan.call); !unfinished.empty()) {
                result.failure = Failure::Unfinished;
                result.encoderMessage = std::move(unfinished);
            }
        }
        if (!result.converted()) {
            if (result.encoderMessage.empty()) result.encoderMessage = encoderCause(report, plan.call);
            // Whatever a failed run left where nothing was before is not a result; an older file is never touched.
            if (!before && system.fileState(plan.outputPath)) result.outputRemoved = system.removeFile(plan.outputPath);
            if (system.stopRequested()) {
                result.failure = Failure::Stopped;
                result.notConverted = job.sources.size() - i;
            }
        }
        outcomes.push_back(result);
        log.fileDone(outcomes.back());
    }
    // Stopped between two files: the next one in line is where the batch ended.
    const bool stoppedEarly = outcomes.size() < job.sources.size() &&
                              (outcomes.empty() || outcomes.back().failure != Failure::Stopped);
    if (stoppedEarly) {
        FileOutcome stopped = outcome(job.sources[outcomes.size()], Failure::Stopped);
        stopped.notConverted = job.sources.size() - outcomes.size();
        outcomes.push_back(stopped);
        log.fileDone(outcomes.back());
    }
    return outcomes;
}

std::size_t failedCount(const std::vector<FileOutcome>& outcomes) {
    return static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(), [](const FileOutcome& o) { return !o.converted(); }));
}

}  // namespace vmc
