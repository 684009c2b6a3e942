/*
 * Turns what a batch did into sentences for the user: a log line for a file that failed or gave
 * warnings, the closing summary, and the report of an encoder that could not be started. Wording
 * is looked up through the Translator and filled in by formatText, often in layers, where one
 * finished text becomes an argument of the next. BatchLogLines hands the lines to its sink as
 * files finish, and words a stop from the current source and its count of finished files. In the
 * line builders an empty string means there is nothing to say, so callers test for it before
 * logging or appending.
 */
#include "core/BatchTexts.h"

#include "core/EncoderReport.h"
#include "core/ErrorReportText.h"
#include "core/ExitStatus.h"
#include "core/FailureAdvice.h"
#include "core/ResourceStrings.h"
#include "core/TextFormat.h"

namespace vmc {
namespace {

std::string text(const Translator& texts, const ResourceString& resource) {
    return texts.translate(resource.key, resource.text);
}

// Here n only selects the singular or plural wording; a number that is to appear in the sentence
// must still be passed to formatText.
std::string text(const Translator& texts, const PluralString& resource, std::size_t n) {
    return texts.translatePlural(resource.key, resource.singular, resource.plural, n);
}

// The core of a failed file's line. Failures that end the batch yield an empty string, because
// failureLine gives them sentences of their own and returns before calling this. A new Failure
// value needs a case here, or its line would carry no reason.
std::string reason(const FileOutcome& outcome, const Translator& texts) {
    switch (outcome.failure) {
        case Failure::None:
            break;
        case Failure::ExitCode:
            return exitCodeReason(outcome.code, texts);
        case Failure::Signal:
            return formatText(text(texts, rs::reasonSignal), {std::to_string(outcome.code)});
        case Failure::NoOutput:
            return text(texts, rs::reasonNoOutput);
        case Failure::EmptyOutput:
            return text(texts, rs::reasonEmptyOutput);
        case Failure::OutputExisted:
            return text(texts, rs::reasonOutputExisted);
        case Failure::OutputClaimed:
            return text(texts, rs::reasonOutputClaimed);
        case Failure::ClaimBlocked:
            return text(texts, rs::reasonClaimBlocked);
        case Failure::OutputChanged:
            return text(texts, rs::reasonOutputChanged);
        case Failure::OutputAppeared:
            return text(texts, rs::reasonOutputAppeared);
        case Failure::Unfinished:
            return text(texts, rs::reasonUnfinished);
        case Failure::NotStarted:
        case Failure::WaitFailed:
        case Failure::Stopped:
        case Failure::Unexpected:
            break;
    }
    return std::string();
}

// After the encoder's words, never in their place.
std::string withAdvice(std::string line, const FileOutcome& outcome, const Translator& texts) {
    if (const std::string advice = adviceText(outcome, texts); !advice.empty()) line += " " + advice;
    return line;
}

}  // namespace

std::string failureLine(const FileOutcome& outcome, const Translator& texts) {
    const std::string count = std::to_string(outcome.notConverted);
    switch (outcome.failure) {
        case Failure::None:
            return std::string();
        case Failure::NotStarted: {
            std::string line =
                formatText(text(texts, rs::notStarted, outcome.notConverted), {outcome.source, count});
            // The cause goes in before withAdvice, so the line reads: what happened, why, then
            // what to do.
            if (const std::string cause = startCauseText(outcome, texts); !cause.empty()) line += " " + cause;
            return withAdvice(line, outcome, texts);
        }
        case Failure::WaitFailed:
            return formatText(text(texts, rs::waitFailed, outcome.notConverted),
                              {outcome.source, std::to_string(outcome.code), count});
        case Failure::Stopped:
            return formatText(text(texts, rs::stopped, outcome.notConverted), {outcome.source, count});
        case Failure::Unexpected:
            return formatText(text(texts, rs::unexpectedError, outcome.notConverted),
                              {outcome.source, messageAsUtf8(outcome.error), count});
        default:
            break;
    }
    // From here each step passes the text so far as the first argument of the next sentence, so
    // the order of the steps sets the nesting. With an exit code, an encoder message and a removed
    // output, the reason is wrapped by encoderSaid, then by outputRemoved, and fileFailed finally
    // joins it to the source.
    std::string why = reason(outcome, texts);
    if (!outcome.encoderMessage.empty())
        why = formatText(text(texts, rs::encoderSaid), {why, shownWords(outcome.encoderMessage)});
    if (outcome.outputRemoved) why = formatText(text(texts, rs::outputRemoved), {why});
    switch (outcome.outputLeft) {
        case OutputLeft::Nothing:
            break;
        // The only leftover worded without leftAt, which is filled just for the three kinds below.
        case OutputLeft::NotWritten:
            why = formatText(text(texts, rs::outputLeftAlone), {why});
            break;
        case OutputLeft::MayBePartial:
            why = formatText(text(texts, rs::outputMayRemain), {why, outcome.leftAt});
            break;
        case OutputLeft::Link:
            why = formatText(text(texts, rs::outputLink), {why, outcome.leftAt});
            break;
        case OutputLeft::FolderMoved:
            why = formatText(text(texts, rs::outputFolderMoved), {why, outcome.leftAt});
            break;
    }
    return withAdvice(formatText(text(texts, rs::fileFailed), {outcome.source, why}), outcome, texts);
}

std::string warningLine(const FileOutcome& outcome, const Translator& texts) {
    if (!outcome.convertedWithWarning()) return std::string();
    return withAdvice(formatText(text(texts, rs::convertedWithWarnings),
                                 {outcome.source, shownWords(outcome.encoderMessage)}),
                      outcome, texts);
}

std::string outcomeLine(const FileOutcome& outcome, const Translator& texts) {
    return outcome.converted() ? warningLine(outcome, texts) : failureLine(outcome, texts);
}

// With 10 files listed, 1 failed and 3 left unconverted, the first line is jobFailed with 1 and
// 10, and a second line gives the 3. A batch stopped with no failed file still takes jobFailed,
// with 0, so jobCompleted appears only when nothing failed and nothing was left. Warnings add a
// line but don't affect that choice.
std::string completionText(const BatchResult& result, const Translator& texts) {
    const std::size_t failed = failedCount(result);
    const std::size_t left = notConvertedCount(result);
    // Counted against the files listed, not the files tried: a batch that ended early left the rest.
    std::string shown = failed == 0 && left == 0
                            ? text(texts, rs::jobCompleted)
                            : formatText(text(texts, rs::jobFailed, failed),
                                         {std::to_string(failed), std::to_string(result.listed)});
    if (left > 0)
        shown += "\n" + formatText(text(texts, rs::notConvertedCount, left), {std::to_string(left)});
    if (const std::size_t warned = warningCount(result); warned > 0)
        shown += "\n" + formatText(text(texts, rs::warningCount, warned), {std::to_string(warned)});
    return shown;
}

std::string startFailureText(const BatchResult& result, const Translator& texts) {
    if (result.end() != BatchEnd::NotStarted) return std::string();
    // Reading back() relies on a batch that ended early having an outcome for the file it ended
    // at; its code is then the system's error number.
    return formatText(text(texts, rs::failedToExecute),
                      {result.commandLine, std::to_string(result.outcomes.back().code)});
}

std::string noReportsLine(const std::string& unsafePlace, const Translator& texts) {
    if (unsafePlace.empty()) return text(texts, rs::reportsNowhere);
    return formatText(text(texts, rs::reportsUnsafe), {unsafePlace});
}

void BatchLogLines::fileDone(const FileOutcome& outcome) {
    // Counted even when the file has no line to log, since stoppedLine subtracts this from the
    // files listed.
    ++done_;
    if (const std::string line = outcomeLine(outcome, texts_); !line.empty()) sink_(line);
}

// Fills in an outcome by hand so that the wording is the one failureLine uses for a stopped batch.
std::string BatchLogLines::stoppedLine(std::size_t listed) const {
    if (current_.empty()) return std::string();
    FileOutcome stopped;
    stopped.source = current_;
    stopped.failure = Failure::Stopped;
    // The current file counts among those not converted: with 5 listed and 2 done, it is 3, this
    // file and the two after it. The comparison keeps the unsigned subtraction from wrapping to a
    // huge number.
    stopped.notConverted = listed > done_ ? listed - done_ : 0;
    return failureLine(stopped, texts_);
}

std::string BatchLogLines::stoppingLine() const {
    if (current_.empty()) return std::string();
    return formatText(texts_.translate(rs::stoppingFile.key, rs::stoppingFile.text), {current_});
}

}  // namespace vmc
