#include "core/Batch.h"

#include "core/TextFormat.h"

namespace vmc {

namespace {

void unlock(BatchWindow& window) {
    window.setButtonEnabled(BatchButton::Delete, true);
    window.setButtonEnabled(BatchButton::AddFiles, true);
    window.setButtonEnabled(BatchButton::ChooseFolder, true);
    window.updateStartButton();
}

// Why a finished run did not give a new output file, or nullopt when it did.
std::optional<std::string> failureReason(const BatchWindow& window, const platform::EncoderExit& exit,
                                         const std::optional<FileState>& before,
                                         const std::optional<FileState>& after) {
    // The encoder refuses to overwrite, and some releases then still exit with 0.
    if (before) return window.text(rs::reasonOutputExisted);
    if (exit.signal != 0) return formatText(window.text(rs::reasonSignal), {std::to_string(exit.signal)});
    if (exit.exitCode != 0) return formatText(window.text(rs::reasonExitCode), {std::to_string(exit.exitCode)});
    if (!after) return window.text(rs::reasonNoOutput);
    if (after->size == 0) return window.text(rs::reasonEmptyOutput);
    return std::nullopt;
}

std::size_t runBatch(BatchWindow& window, BatchSystem& system, PathStyle style) {
    const std::string workingDirectory = system.currentDirectory();
    // Unreadable (removed, say): without a folder the encoder path would point at the root folder instead.
    const std::string program = workingDirectory.empty() ? std::string() : encoderProgram(workingDirectory, style);
    const std::string path = encoderPath(workingDirectory, style);
    const std::string resolution = resolutionOption(window.resolutionPosition(), window.resolutionText());
    const CodecIndex codec = window.codec();

    const std::size_t count = window.sourceCount();
    std::size_t failed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string source = window.sourceAt(i);
        const LocalTime time = system.localTimeNow();
        ConversionChoices choices;
        choices.codec = codec;
        choices.resolutionOption = resolution;
        choices.resolutionText = window.resolutionText();
        choices.qualityPosition = window.qualityPosition();
        choices.qualityText = window.qualityText();
        choices.presetText = window.presetText();
        choices.outputFolder = window.outputFolder();

        const std::string name = outputFileName(source, choices, time, style);
        const std::string arguments = encoderArguments(source, choices, name, style);
        platform::EncoderCall call;
        call.program = program;
        call.arguments = encoderArgumentList(source, choices, name, style);
        call.commandLine = encoderCommandLine(path, arguments);

        // The output is the last argument; without one there is nothing to check.
        const std::optional<std::string> output =
            call.arguments.empty() ? std::nullopt : std::optional(call.arguments.back());
        const std::optional<FileState> before = output ? system.fileState(*output) : std::nullopt;

        window.appendLog(call.commandLine);
        const platform::EncoderExit exit = system.runEncoderAndWait(call);
        const std::optional<FileState> after = output ? system.fileState(*output) : std::nullopt;
        if (const auto reason = failureReason(window, exit, before, after)) {
            ++failed;
            window.appendLog(formatText(window.text(rs::fileFailed), {source, *reason}));
        }
    }

    window.showCompletion(failed == 0 ? window.text(rs::jobCompleted)
                                      : formatText(window.text(rs::jobFailed),
                                                   {std::to_string(failed), std::to_string(count)}));
    return failed;
}

}  // namespace

std::size_t startProcessButtonClick(BatchWindow& window, BatchSystem& system, PathStyle style) {
    window.setButtonEnabled(BatchButton::Delete, false);
    window.setButtonEnabled(BatchButton::AddFiles, false);
    window.setButtonEnabled(BatchButton::ChooseFolder, false);
    window.setButtonEnabled(BatchButton::Start, false);
    std::size_t failed = 0;
    try {
        failed = runBatch(window, system, style);
    } catch (...) {
        // Whatever ends the batch early, the window must not stay locked.
        unlock(window);
        throw;
    }
    unlock(window);
    return failed;
}

}  // namespace vmc
