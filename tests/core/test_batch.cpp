#include "core/Batch.h"

#include "core/BatchTexts.h"

#include <gtest/gtest.h>

#include "RowName.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmc {
namespace {

using platform::FileState;

// A test's name for a table row: its letters and digits, each word capitalised.
std::string rowName(const char* name) {
    std::string out;
    bool upper = true;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '\'') continue;  // "trailer's" stays one word
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return out;
}

template <typename Row>
std::string nameOf(const testing::TestParamInfo<Row>& info) {
    return rowName(info.param.name);
}

// The system, writing everything that happens onto one timeline, beside the lines the batch logs.
class Fake final : public BatchSystem {
public:
    std::vector<std::string> timeline;
    std::string cwd = "/w";
    int second = 9;
    std::map<std::string, platform::EncoderExit> exits;           // by source path
    std::map<std::string, int> startErrors;                       // by source path
    std::map<std::string, int> waitErrors;                        // by source path: started, wrote, then lost
    std::map<std::string, FileState> files;                       // what is on disk
    std::map<std::string, std::optional<std::uint64_t>> written;  // by source; default: 100 bytes
    std::map<std::string, std::string> reports;  // by source: what the encoder says went wrong
    std::map<std::string, bool> overwrites;      // by source: writes over an existing output
    // by source: what another program puts at the output name just before the encoder opens it
    std::map<std::string, FileState> foreign;
    std::map<std::string, FileState> appears;  // by source: what shows up at the output during the run
    std::map<std::string, std::string> links;  // by path: where a link there leads
    std::map<std::string, FileState> replacedDuringRun;  // by path: what is there once an encoder ran
    std::set<std::string> unseen;               // by source: the encoder writes, but is never seen holding it
    std::set<std::string> claimedElsewhere;     // output names another window holds
    std::set<std::string> claimBlocked;         // output names whose claim file is not a claim
    std::optional<std::string> held;            // the name this batch holds
    std::vector<std::string> heldWhileRunning;  // what it held during each run
    bool noReportPlace = false;
    std::vector<std::vector<std::string>> unsetForRun;
    std::map<std::string, std::string> reportFiles;  // by report path
    int cwdReads = 0;
    bool clockFails = false;
    std::string failsUnexpectedly;  // the source during whose run an error the batch has no rule for comes
    int stopDuringRun = 0;          // the run (from 1) during which a stop is asked for; 0: never
    int stopAfterRun = 0;           // the run after whose end a stop is asked for
    bool stopWhileWaiting = false;  // a stop is asked for while a file waits for a free name
    int runs = 0;
    bool stop = false;
    Codec codec = Codec::H264;

    std::string currentDirectory() override {
        ++cwdReads;
        return cwd;
    }
    LocalTime localTimeNow() override {
        if (clockFails) throw std::runtime_error("no clock");
        return LocalTime{2024, 3, 5, 7, 8, second++};
    }
    LocalTime nextSecond(const LocalTime& after) override {
        timeline.push_back("wait for the next second");
        if (stopWhileWaiting) stop = true;
        LocalTime next = after;
        second = after.second + 1;
        next.second = second++;
        return next;
    }
    platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) override {
        const std::string source = call.arguments.at(1);
        const std::string& output = call.arguments.back();
        if (startErrors.count(source)) throw platform::StartFailure(call.commandLine, startErrors[source]);
        timeline.push_back("run " + call.program + " -> " + output);
        ++runs;
        heldWhileRunning.push_back(held.value_or("nothing"));
        unsetForRun.push_back(call.unsetEnvironment);
        if (foreign.count(source)) {
            // The encoder, finding it there, refuses to write over it, and says so.
            files[output] = foreign[source];
            for (const auto& [name, value] : call.environment)
                if (name == "FFREPORT")
                    reportFiles[value] = "Command line:\nffmpeg\nNot overwriting - exiting\n";
            return exits.count(source) ? exits[source] : platform::EncoderExit{1, 0};
        }
        for (const auto& [name, value] : call.environment) {
            if (name == "FFREPORT" && reports.count(source)) reportFiles[value] = reports[source];
        }
        if (appears.count(source)) files[output] = appears[source];
        for (const auto& [path, state] : replacedDuringRun) files[path] = state;
        const std::optional<std::uint64_t> size = written.count(source) ? written[source] : 100;
        // What it writes itself it holds open, and the system sees that.
        platform::HeldOutput wrote;
        if (size && (!files.count(output) || overwrites[source])) {
            files[output] = FileState{*size, 1, 1};
            wrote = std::make_shared<const platform::HeldFile>(files[output].fileIdentity());
        }
        if (waitErrors.count(source))
            throw platform::WaitFailure(call.commandLine, waitErrors[source], wrote);
        if (source == failsUnexpectedly) throw std::runtime_error("out of luck");
        platform::EncoderExit exit = exits.count(source) ? exits[source] : platform::EncoderExit{};
        if (runs == stopDuringRun) {
            stop = true;
            exit = platform::EncoderExit{128 + 15, 15, nullptr};
        }
        if (runs == stopAfterRun) stop = true;
        if (!unseen.count(source)) exit.heldOutput = wrote;
        return exit;
    }
    std::optional<FileState> fileState(const std::string& path) override {
        if (!files.count(path)) return std::nullopt;
        return files[path];
    }
    std::string linkTarget(const std::string& path) override {
        return links.count(path) && files.count(path) ? links[path] : std::string();
    }
    bool removeHeldOutput(const std::string& path, const platform::HeldFile& proven) override {
        timeline.push_back("remove " + path);
        return files.count(path) && files[path].fileIdentity() == proven.identity() && files.erase(path) > 0;
    }
    OutputClaim claimOutput(const std::string& path) override {
        EXPECT_FALSE(held.has_value()) << "one name at a time";
        if (claimedElsewhere.count(path)) return OutputClaim::Taken;
        if (claimBlocked.count(path)) return OutputClaim::Blocked;
        held = path;
        return OutputClaim::Held;
    }
    void releaseOutput() override { held.reset(); }
    std::string newReportPath() override {
        return noReportPlace ? std::string() : "/tmp/r:" + std::to_string(runs + 1);
    }
    EncoderReport takeReport(const std::string& path) override {
        // The setting names the path with its colon escaped.
        const std::string setting = errorReportSetting(path);
        const auto it = reportFiles.find(setting);
        if (it == reportFiles.end()) return EncoderReport();
        const std::string text = it->second;
        reportFiles.erase(it);
        return readEncoderReport(text);
    }
    bool stopRequested() override { return stop; }

    ConversionChoices choices() const {
        ConversionChoices c;
        c.codec = codec;
        c.resolutionPosition = 2;
        c.resolutionText = "2048x1080";
        c.qualityPosition = 6;
        c.qualityText = "10";
        c.presetText = "ultrafast";
        c.outputFolder = "/out";
        return c;
    }

    BatchResult run(const std::vector<std::string>& sources) {
        BatchLogLines log(texts, [this](const std::string& line) { timeline.push_back("log " + line); });
        return runBatch({sources, choices()}, log, *this, PathStyle::Posix);
    }

private:
    BuiltInTexts texts;
};

std::string line(const std::string& source, const std::string& base, const std::string& stamp) {
    return "\"/w/ffmpeg.exe\"  -i \"" + source +
           "\"  -c:a copy -c:v libx264 -preset ultrafast -crf 10 -s 2048x1080 \"/out/" + base +
           "_2048x1080_H.264_CRF10_ULTRAFAST_" + stamp + ".mp4\"";
}
TEST(Batch, RunsEachFileInOrderLoggingItsLineFirst) {
    Fake f;
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mov", "/v/a.mp4"});
    EXPECT_EQ(failedCount(result), 0u);
    EXPECT_EQ(result.end(), BatchEnd::Finished);
    ASSERT_EQ(result.outcomes.size(), 3u);
    EXPECT_EQ(result.outcomes[1].source, "/v/b.mov");
    EXPECT_EQ(f.timeline,
              (std::vector<std::string>{
                  "log " + line("/v/a.mp4", "a", "20240305_070809"),
                  "run /w/ffmpeg.exe -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4",
                  "log " + line("/v/b.mov", "b", "20240305_070810"),
                  "run /w/ffmpeg.exe -> /out/b_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070810.mp4",
                  // the same path again: its own turn, its own time, its own name
                  "log " + line("/v/a.mp4", "a", "20240305_070811"),
                  "run /w/ffmpeg.exe -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070811.mp4"}));
    EXPECT_EQ(f.cwdReads, 1);
}

TEST(Batch, EmptyListStartsNothingAndStillCompletes) {
    Fake f;
    const BatchResult result = f.run({});
    EXPECT_TRUE(result.outcomes.empty());
    EXPECT_EQ(result.end(), BatchEnd::Finished);
    EXPECT_TRUE(f.timeline.empty());
    EXPECT_EQ(completionText(result, BuiltInTexts()), "Job Completed.");
}

struct FailedFileRow {
    const char* name;
    platform::EncoderExit exit;
    std::optional<std::uint64_t> written;  // what the run leaves at the output path
    bool existedBefore;
    bool overwrites;
    std::string reason;
};
void PrintTo(const FailedFileRow& r, std::ostream* os) { *os << r.name; }

class FailedFile : public testing::TestWithParam<FailedFileRow> {};

TEST_P(FailedFile, IsLoggedAndCountedAndTheNextFileStillRuns) {
    const FailedFileRow& r = GetParam();
    Fake f;
    f.exits["/v/a.mp4"] = r.exit;
    f.written["/v/a.mp4"] = r.written;
    f.overwrites["/v/a.mp4"] = r.overwrites;
    // An output already there is taken at the file's turn and at each of the seconds it waits for.
    const std::string stamp = r.existedBefore ? "20240305_070812" : "20240305_070809";
    const std::string output = "/out/a_2048x1080_H.264_CRF10_ULTRAFAST_" + stamp + ".mp4";
    for (const char* second : {"09", "10", "11", "12"}) {
        if (r.existedBefore)
            f.files["/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_0708" + std::string(second) + ".mp4"] =
                FileState{5, 5, 5};
    }
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4"});
    EXPECT_EQ(failedCount(result), 1u);
    EXPECT_EQ(result.end(), BatchEnd::Finished);
    const auto at = std::find(f.timeline.begin(), f.timeline.end(), "run /w/ffmpeg.exe -> " + output);
    ASSERT_NE(at, f.timeline.end()) << testing::PrintToString(f.timeline);
    const auto failure =
        std::find_if(at, f.timeline.end(), [](const std::string& e) { return e.rfind("log ", 0) == 0; });
    ASSERT_NE(failure, f.timeline.end());
    EXPECT_EQ(*failure, "log Conversion failed for \"/v/a.mp4\": " + r.reason + ".");
    EXPECT_EQ(*(failure + 1),
              "log " + line("/v/b.mp4", "b", r.existedBefore ? "20240305_070813" : "20240305_070810"));
    // A file that was there before is never removed, whatever the run did to it.
    EXPECT_EQ(f.files.count(output) == 1, r.existedBefore);
    if (r.existedBefore && !r.overwrites) {
        EXPECT_EQ(f.files[output], (FileState{5, 5, 5}));
    }
}

const std::string kRemoved = "; its partial output was removed";

INSTANTIATE_TEST_SUITE_P(
    Batch, FailedFile,
    testing::Values(
        FailedFileRow{
            "exit code 1", {1, 0}, std::nullopt, false, false, "the encoder ended with exit code 1"},
        FailedFileRow{"exit code 1 after writing part",
                      {1, 0},
                      2000,
                      false,
                      false,
                      "the encoder ended with exit code 1" + kRemoved},
        FailedFileRow{
            "killed by a signal", {0, 9}, 100, false, false, "the encoder was ended by signal 9" + kRemoved},
        FailedFileRow{
            "exit 0 without output", {0, 0}, std::nullopt, false, false, "the encoder wrote no output file"},
        FailedFileRow{
            "exit 0 with an empty output", {0, 0}, 0, false, false, "the output file is empty" + kRemoved},
        FailedFileRow{"output there before",
                      {0, 0},
                      std::nullopt,
                      true,
                      false,
                      "the output file existed before and was left untouched"},
        FailedFileRow{"output there before, encoder refused",
                      {1, 0},
                      100,
                      true,
                      false,
                      "the output file existed before and was left untouched"},
        FailedFileRow{"output there before and overwritten",
                      {0, 0},
                      100,
                      true,
                      true,
                      "the output file existed before and was changed by the encoder"}),
    nameOf<FailedFileRow>);

TEST(Batch, ANameTakenMovesOnToTheNextSecond) {
    Fake f;
    f.files["/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4"] = FileState{5, 5, 5};
    EXPECT_EQ(failedCount(f.run({"/v/a.mp4"})), 0u);
    // Only the line that ran is logged.
    EXPECT_EQ(f.timeline,
              (std::vector<std::string>{
                  "wait for the next second", "log " + line("/v/a.mp4", "a", "20240305_070810"),
                  "run /w/ffmpeg.exe -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070810.mp4"}));
}

TEST(Batch, TheEncodersOwnWordsExplainAFailure) {
    Fake f;
    f.exits["/v/a.mov"] = {1, 0};
    f.reports["/v/a.mov"] =
        "Command line:\nffmpeg -i /v/a.mov\n"
        "[mp4 @ 0x55d5c0c0a1b0] Could not find tag for codec pcm_s16le in stream #1, codec not currently "
        "supported in container\nCould not write header for output file #0: Invalid argument\n"
        "Error initializing output stream 0:0 -- \n";
    f.run({"/v/a.mov"});
    EXPECT_EQ(
        f.timeline.back(),
        "log Conversion failed for \"/v/a.mov\": the encoder ended with exit code 1 (the encoder said: "
        "Could not find tag for codec pcm_s16le in stream #1, codec not currently supported in container); "
        "its partial output was removed. The MP4 container cannot hold this sound: choose H.265 (HEVC) or "
        "ProRes 422.");
    EXPECT_TRUE(f.reportFiles.empty()) << "every report is taken away";
}

struct LongPathRow {
    const char* name;
    std::string source;
    bool aboutTheSource;  // whose path the encoder's line begins with: the source's or the output's
    std::string cause;    // the encoder's words after the path
    std::string advice;   // what the line ends with after its full stop; empty for nothing
};
void PrintTo(const LongPathRow& r, std::ostream* os) { *os << r.name; }

class LongPath : public testing::TestWithParam<LongPathRow> {};

// The log shortens a long path in the encoder's words, never the cause after it, and the advice is
// chosen from the whole line.
TEST_P(LongPath, KeepsTheCauseAndItsAdvice) {
    const LongPathRow& r = GetParam();
    Fake f;
    f.exits[r.source] = {1, 0};
    f.written[r.source] = std::nullopt;
    const std::string output =
        "/out/" + outputFileName(r.source, f.choices(), LocalTime{2024, 3, 5, 7, 8, 9}, PathStyle::Posix);
    const std::string said = (r.aboutTheSource ? r.source : output) + ": " + r.cause;
    f.reports[r.source] = "Command line:\nffmpeg -i x\n" + said + "\nConversion failed!\n";
    const BatchResult result = f.run({r.source});
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].encoderMessage, said);

    const std::string& shown = f.timeline.back();
    const std::string start = "log Conversion failed for \"" + r.source +
                              "\": the encoder ended with exit code 1 (the encoder said: ";
    const std::string end = ": " + r.cause + ")." + (r.advice.empty() ? "" : " " + r.advice);
    ASSERT_TRUE(shown.starts_with(start)) << shown;
    ASSERT_TRUE(shown.ends_with(end)) << shown;
    const std::string words = shown.substr(start.size(), shown.size() - start.size() - end.size());
    EXPECT_NE(words.find("…"), std::string::npos) << words;
    EXPECT_LE(words.size() + r.cause.size(), 300u + std::string("…").size()) << words;
    // Both ends of the path stay: where it starts and the file's own name.
    const std::string path = r.aboutTheSource ? r.source : output;
    EXPECT_TRUE(words.starts_with(path.substr(0, 20))) << words;
    EXPECT_TRUE(words.ends_with(path.substr(path.size() - 20))) << words;
}

INSTANTIATE_TEST_SUITE_P(
    Batch, LongPath,
    testing::Values(
        LongPathRow{"a 300-byte source path removed after it was listed",
                    "/v/" + std::string(293, 'p') + ".mov", true, "No such file or directory",
                    "The file was moved or deleted after it was listed."},
        LongPathRow{"a 246-byte file name", "/v/" + std::string(242, 'n') + ".mov", false,
                    "File name too long", ""},
        LongPathRow{
            "a long output path on a read-only drive", "/v/" + std::string(242, 'r') + ".mov", false,
            "Read-only file system",
            "The output folder is on a read-only drive: choose a folder on a drive you can write to."}),
    nameOf<LongPathRow>);

// Damaged sound makes ffmpeg write error lines by the hundred thousand before the disk fills up.
std::string errorLines(std::size_t bytes) {
    std::string lines;
    while (lines.size() < bytes)
        lines += "[aac @ 0x5581d6a0c0] Input buffer exhausted before END element found\n";
    return lines;
}

struct UnfinishedRow {
    const char* name;
    std::string before;  // what the report holds before the trailer's lines
};
void PrintTo(const UnfinishedRow& r, std::ostream* os) { *os << r.name; }

class UnfinishedFile : public testing::TestWithParam<UnfinishedRow> {};

TEST_P(UnfinishedFile, IsAFailure) {
    const UnfinishedRow& r = GetParam();
    // A full disk while the encoder writes the end of the file: it still ends with status 0.
    const std::string trailer =
        "Error writing trailer of /out/a.mp4: No space left on device\n"
        "Error closing file /out/a.mp4: No space left on device\n";
    Fake f;
    f.reports["/v/a.mp4"] = "Command line:\nffmpeg -i /v/a.mp4\n" + r.before + trailer;
    const BatchResult result = f.run({"/v/a.mp4"});
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_EQ(result.outcomes[0].failure, Failure::Unfinished);
    EXPECT_TRUE(f.files.empty()) << "the broken file is removed";
    EXPECT_EQ(
        f.timeline.back(),
        "log Conversion failed for \"/v/a.mp4\": the encoder could not finish writing the output file (the "
        "encoder said: Error writing trailer of /out/a.mp4: No space left on device); its partial output "
        "was removed. The disk is full: free some space or choose another output folder.");
    EXPECT_EQ(completionText(result, BuiltInTexts()),
              "Job finished: 1 file out of 1 failed. The log says why.");
}

INSTANTIATE_TEST_SUITE_P(
    Batch, UnfinishedFile,
    testing::Values(
        UnfinishedRow{"the trailer's line first", ""},
        // The earlier errors do not hide it: the unfinished write is the failure, and its line is quoted.
        UnfinishedRow{"after 400 KB of error lines", errorLines(400 * 1024)}),
    nameOf<UnfinishedRow>);

TEST(Batch, ErrorsFromARunThatEndedWellAreAWarning) {
    Fake f;
    f.exits["/v/c.mp4"] = {1, 0};
    f.reports["/v/a.mp4"] =
        "Command line:\nffmpeg -i /v/a.mp4\n[NULL @ 0x562478adc080] Invalid NAL unit size (-16711936 > 30).\n"
        "Error while decoding stream #0:0: Invalid data found when processing input\n";
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
    const std::vector<FileOutcome>& outcomes = result.outcomes;
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].converted());
    EXPECT_TRUE(outcomes[0].convertedWithWarning());
    EXPECT_FALSE(outcomes[1].convertedWithWarning());
    EXPECT_EQ(warningCount(result), 1u);
    // The output stays.
    EXPECT_EQ(f.files.count("/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4"), 1u);
    EXPECT_EQ(f.timeline[2],
              "log Converted \"/v/a.mp4\" with warnings (the encoder said: Invalid NAL unit size "
              "(-16711936 > 30).). The source is damaged in places: check the output.");
    EXPECT_EQ(completionText(result, BuiltInTexts()),
              "Job finished: 1 file out of 3 failed. The log says why.\n1 file was converted with warnings.");
    EXPECT_EQ(completionText(BatchResult{2, {outcomes[0], outcomes[1]}, {}}, BuiltInTexts()),
              "Job Completed.\n1 file was converted with warnings.");
}

struct LeftAloneRow {
    const char* name;
    platform::EncoderExit exit;
    FileState appears;  // what shows up at the output name as the encoder starts
    bool refuses;       // the encoder finds it and says so
    std::string line;
    std::string link = {};  // where it leads, when it is a link
};
void PrintTo(const LeftAloneRow& r, std::ostream* os) { *os << r.name; }

class OnlyWhatThisRunWrote : public testing::TestWithParam<LeftAloneRow> {};

TEST_P(OnlyWhatThisRunWrote, IsRemoved) {
    const LeftAloneRow& r = GetParam();
    Fake f;
    const std::string output = "/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4";
    f.exits["/v/a.mp4"] = r.exit;
    if (r.refuses) {
        f.foreign["/v/a.mp4"] = r.appears;
    } else {
        f.appears["/v/a.mp4"] = r.appears;
        f.written["/v/a.mp4"] = std::nullopt;
    }
    if (!r.link.empty()) f.links[output] = r.link;
    const BatchResult result = f.run({"/v/a.mp4"});
    ASSERT_EQ(result.outcomes.size(), 1u);
    EXPECT_FALSE(result.outcomes[0].converted());
    EXPECT_EQ(f.timeline.back(), r.line);
    ASSERT_EQ(f.files.count(output), 1u) << "removed although this run did not write it";
    EXPECT_EQ(f.files[output], r.appears);
}

const FileState kLink{12, 3, 3, false};
const FileState kForeignFile{7, 7, 7};
const std::string kFailed = "log Conversion failed for \"/v/a.mp4\": ";

INSTANTIATE_TEST_SUITE_P(
    Batch, OnlyWhatThisRunWrote,
    testing::Values(
        LeftAloneRow{"another program's file, the encoder refuses",
                     {1, 0},
                     kForeignFile,
                     true,
                     kFailed +
                         "a file appeared at the output name that this run did not write, and it was left "
                         "untouched (the encoder said: Not overwriting - exiting)."},
        LeftAloneRow{"the same, and the encoder ends with 0",
                     {0, 0},
                     kForeignFile,
                     true,
                     kFailed +
                         "a file appeared at the output name that this run did not write, and it was left "
                         "untouched (the encoder said: Not overwriting - exiting)."},
        // Say, another program copied a video there while the encoder waited on its input.
        LeftAloneRow{
            "another program's file appears, the encoder fails without opening it",
            {1, 0},
            kForeignFile,
            false,
            kFailed + "the encoder ended with exit code 1; a partial output may remain at "
                      "\"/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4\": this run cannot show "
                      "that its encoder wrote that file, so it was left alone."},
        LeftAloneRow{
            "a link appears, the encoder fails",
            {1, 0},
            kLink,
            false,
            kFailed +
                "the encoder ended with exit code 1; a link was found at the output name and left alone: "
                "the encoder may have written to \"/home/b/secret.mp4\".",
            "/home/b/secret.mp4"},
        LeftAloneRow{
            "a link appears, the encoder ends with 0",
            {0, 0},
            kLink,
            false,
            kFailed + "the encoder wrote no output file; a link was found at the output name and left alone: "
                      "the encoder may have written to \"/home/b/secret.mp4\".",
            "/home/b/secret.mp4"}),
    nameOf<LeftAloneRow>);

// A file the encoder wrote but was never seen holding open (a quick failure the system's looks missed)
// cannot be told from another program's: it stays, and the line says where.
TEST(Batch, AnOutputNotSeenHeldStaysAndTheLineSaysWhere) {
    Fake f;
    const std::string output = "/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4";
    f.exits["/v/a.mp4"] = {1, 0};
    f.unseen.insert("/v/a.mp4");
    f.run({"/v/a.mp4"});
    EXPECT_EQ(f.files.count(output), 1u);
    EXPECT_EQ(f.timeline.back(),
              kFailed + "the encoder ended with exit code 1; a partial output may remain at \"" + output +
                  "\": this run cannot show that its encoder wrote that file, so it was left "
                  "alone.");
}

// The folder moved away during the run, so nothing is at the name afterwards: the line says the encoder
// may have written into it, rather than that it wrote nothing.
TEST(Batch, AnOutputFolderMovedDuringTheRunIsNamed) {
    Fake f;
    f.files["/out"] = FileState{0, 1, 40, false, 1};
    f.exits["/v/a.mp4"] = {1, 0};
    f.written["/v/a.mp4"] = std::nullopt;
    // Another folder takes its name.
    f.replacedDuringRun["/out"] = FileState{0, 1, 41, false, 1};
    f.run({"/v/a.mp4"});
    EXPECT_NE(f.timeline.back().find("the output folder \"/out\" was moved or removed during the run"),
              std::string::npos)
        << f.timeline.back();
}

TEST(Batch, ANameOtherWindowsHoldOrAnythingAtItIsPassedBy) {
    const std::string stem = "/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_0708";
    const FileState link{12, 3, 3, false};
    {
        SCOPED_TRACE("claimed by another window: the next second at once, held while the encoder runs");
        Fake f;
        f.claimedElsewhere.insert(stem + "09.mp4");
        EXPECT_EQ(failedCount(f.run({"/v/a.mp4"})), 0u);
        EXPECT_EQ(f.timeline, (std::vector<std::string>{"wait for the next second",
                                                        "log " + line("/v/a.mp4", "a", "20240305_070810"),
                                                        "run /w/ffmpeg.exe -> " + stem + "10.mp4"}));
        EXPECT_EQ(f.heldWhileRunning, std::vector<std::string>{stem + "10.mp4"});
        EXPECT_FALSE(f.held.has_value()) << "released after the run";
    }
    {
        SCOPED_TRACE("a dangling link, a folder or a FIFO takes the name as a file does");
        Fake f;
        f.files[stem + "09.mp4"] = link;
        EXPECT_EQ(failedCount(f.run({"/v/a.mp4"})), 0u);
        EXPECT_EQ(f.timeline.back(), "run /w/ffmpeg.exe -> " + stem + "10.mp4");
        EXPECT_EQ(f.files[stem + "09.mp4"], link);
    }
}

struct EveryNameRow {
    const char* name;
    OutputClaim claim;  // Held: a link is at each name
    Failure failure;
    const char* reason;
};
void PrintTo(const EveryNameRow& r, std::ostream* os) { *os << r.name; }

class EveryNameTaken : public testing::TestWithParam<EveryNameRow> {};

// No encoder starts: it would write where another one writes, or through the link.
TEST_P(EveryNameTaken, StartsNoEncoderForTheFile) {
    const EveryNameRow& r = GetParam();
    const std::string stem = "/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_0708";
    const FileState link{12, 3, 3, false};
    Fake f;
    for (const char* second : {"09", "10", "11", "12"}) {
        if (r.claim == OutputClaim::Taken) {
            f.claimedElsewhere.insert(stem + second + ".mp4");
        } else if (r.claim == OutputClaim::Blocked) {
            f.claimBlocked.insert(stem + second + ".mp4");
        } else {
            f.files[stem + second + ".mp4"] = link;
        }
    }
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4"});
    EXPECT_EQ(f.runs, 1);
    EXPECT_EQ(f.timeline[3], "log Conversion failed for \"/v/a.mp4\": " + std::string(r.reason) + ".");
    EXPECT_EQ(result.outcomes[0].failure, r.failure);
    if (r.claim == OutputClaim::Held) {
        EXPECT_EQ(f.files[stem + "12.mp4"], link);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batch, EveryNameTaken,
    testing::Values(
        // Not "existed before": nothing was at the name, another conversion writes there.
        EveryNameRow{"every name held by other windows", OutputClaim::Taken, Failure::OutputClaimed,
                     "the output name is being written by another conversion and was "
                     "left untouched"},
        EveryNameRow{"something not a claim under every claim's name", OutputClaim::Blocked,
                     Failure::ClaimBlocked,
                     "something that is not a claim of this program sits under the output "
                     "name's hidden claim file, and it was left untouched"},
        EveryNameRow{"a link at every name", OutputClaim::Held, Failure::OutputExisted,
                     "the output file existed before and was left untouched"}),
    nameOf<EveryNameRow>);

TEST(Batch, WithoutAReportPlaceTheEncoderSeesNoReportSetting) {
    Fake f;
    f.noReportPlace = true;
    f.run({"/v/a.mp4"});
    // Not even the user's own: the encoder would write its report into the working directory.
    EXPECT_EQ(f.unsetForRun, std::vector<std::vector<std::string>>{{"FFREPORT"}});
    Fake g;
    g.run({"/v/a.mp4"});
    EXPECT_EQ(g.unsetForRun, std::vector<std::vector<std::string>>{{}});
}

struct StopRow {
    const char* name;
    int stopDuringRun;
    int stopAfterRun;
    bool stopWhileWaiting;
    int runs;
};
void PrintTo(const StopRow& r, std::ostream* os) { *os << r.name; }

class AStop : public testing::TestWithParam<StopRow> {};

TEST_P(AStop, EndsTheBatchAndAccountsForTheRest) {
    const StopRow& r = GetParam();
    Fake f;
    f.stopDuringRun = r.stopDuringRun;
    f.stopAfterRun = r.stopAfterRun;
    f.stopWhileWaiting = r.stopWhileWaiting;
    if (r.stopWhileWaiting)
        f.files["/out/b_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070810.mp4"] = FileState{5, 5, 5};
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
    if (r.stopWhileWaiting) {
        EXPECT_EQ(std::count(f.timeline.begin(), f.timeline.end(),
                             "log " + line("/v/b.mp4", "b", "20240305_070811")),
                  0);
    }
    EXPECT_EQ(result.end(), BatchEnd::Stopped);
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_TRUE(result.outcomes[0].converted());
    EXPECT_EQ(result.outcomes[1].failure, Failure::Stopped);
    EXPECT_EQ(f.runs, r.runs);
    if (!r.stopWhileWaiting) {
        EXPECT_EQ(f.files.count("/out/b_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070810.mp4"), 0u);
    }
    EXPECT_EQ(f.timeline.back(),
              "log The conversion was stopped at \"/v/b.mp4\"; 2 listed files were not converted.");
}

INSTANTIATE_TEST_SUITE_P(
    Batch, AStop,
    testing::Values(
        // The encoder is asked to end: its partial output goes, and nothing starts after it.
        StopRow{"during the second file", 2, 0, false, 2},
        StopRow{"between the first and the second file", 0, 1, false, 1},
        // No further command line is logged, and no encoder starts only to be stopped at once.
        StopRow{"while the second file waits for a free name", 0, 0, true, 1}),
    nameOf<StopRow>);

struct StatusRow {
    const char* name;
    std::uint32_t code;
    std::string reason;
};
void PrintTo(const StatusRow& r, std::ostream* os) { *os << r.name; }

class WindowsStatusCode : public testing::TestWithParam<StatusRow> {};

// Windows ends a crashed encoder with a status code; as a plain exit code it would read -1073741819.
TEST_P(WindowsStatusCode, IsShownInHexWithItsMeaning) {
    const StatusRow& r = GetParam();
    FileOutcome outcome;
    outcome.source = R"(D:\Footage\a.mp4)";
    outcome.failure = Failure::ExitCode;
    outcome.code = static_cast<int>(r.code);
    outcome.outputRemoved = true;
    EXPECT_EQ(failureLine(outcome, BuiltInTexts()), "Conversion failed for \"D:\\Footage\\a.mp4\": " +
                                                        r.reason + "; its partial output was removed.");
}

INSTANTIATE_TEST_SUITE_P(
    Batch, WindowsStatusCode,
    testing::Values(
        StatusRow{"access violation", 0xC0000005u,
                  "the encoder ended with Windows status 0xC0000005 (access violation: the encoder crashed)"},
        StatusRow{"stack overflow", 0xC00000FDu,
                  "the encoder ended with Windows status 0xC00000FD (stack overflow: the encoder crashed)"},
        StatusRow{
            "Ctrl+C", 0xC000013Au,
            "the encoder ended with Windows status 0xC000013A (interrupted with Ctrl+C, or its console was "
            "closed)"},
        StatusRow{
            "DLL not found", 0xC0000135u,
            "the encoder ended with Windows status 0xC0000135 (a DLL that the encoder needs was not found)"},
        StatusRow{"unknown status", 0xC0000000u,
                  "the encoder ended with exit code -1073741824 (Windows status 0xC0000000)"},
        StatusRow{"all bits set", 0xFFFFFFFFu,
                  "the encoder ended with exit code -1 (Windows status 0xFFFFFFFF)"},
        // Below the error range: ordinary exit codes, as large as they come.
        StatusRow{"just below the error range", 0xBFFFFFFFu, "the encoder ended with exit code -1073741825"},
        StatusRow{"largest positive", 0x7FFFFFFFu, "the encoder ended with exit code 2147483647"},
        StatusRow{"one", 1u, "the encoder ended with exit code 1"}),
    nameOf<StatusRow>);

TEST(Batch, FinalBoxSaysHowManyFailed) {
    Fake f;
    f.exits["/v/a.mp4"] = {1, 0};
    f.exits["/v/c.mp4"] = {2, 0};
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
    EXPECT_EQ(failedCount(result), 2u);
    EXPECT_EQ(completionText(result, BuiltInTexts()),
              "Job finished: 2 of 3 files failed. The log lists each failure.");
}

std::vector<Codec> everyCodec() {
    std::vector<Codec> codecs;
    for (const CodecRow& row : kCodecs) codecs.push_back(row.codec);
    return codecs;
}

class EveryOutcome : public testing::TestWithParam<Codec> {};

// What is said of a file may name the other codecs, so each outcome knows the codec it was tried with,
// however the file went and however the batch ended.
TEST_P(EveryOutcome, CarriesTheBatchsCodec) {
    for (const Failure end : {Failure::NotStarted, Failure::WaitFailed, Failure::Stopped}) {
        SCOPED_TRACE(static_cast<int>(end));
        Fake f;
        f.codec = GetParam();
        f.exits["/v/b.mp4"] = {1, 0};
        // Another window holds every name c could take: its turn at 11, then three seconds more.
        for (int second = 11; second <= 14; ++second)
            f.claimedElsewhere.insert("/out/" + outputFileName("/v/c.mp4", f.choices(),
                                                               LocalTime{2024, 3, 5, 7, 8, second},
                                                               PathStyle::Posix));
        f.foreign["/v/d.mp4"] = FileState{7, 7, 7};
        if (end == Failure::NotStarted) f.startErrors["/v/e.mp4"] = 2;
        if (end == Failure::WaitFailed) f.waitErrors["/v/e.mp4"] = 10;
        if (end == Failure::Stopped) f.stopDuringRun = 4;
        const BatchResult result =
            f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4", "/v/d.mp4", "/v/e.mp4", "/v/f.mp4"});
        std::vector<Failure> failures;
        for (const FileOutcome& o : result.outcomes) {
            failures.push_back(o.failure);
            EXPECT_EQ(o.codec, GetParam()) << o.source;
        }
        EXPECT_EQ(failures, (std::vector<Failure>{Failure::None, Failure::ExitCode, Failure::OutputClaimed,
                                                  Failure::OutputAppeared, end}));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryOutcome, testing::ValuesIn(everyCodec()),
                         [](const testing::TestParamInfo<Codec>& codec) {
                             return test::rowName(std::string(codecRow(codec.param).listText));
                         });

// The outcomes of the files before it stay in the result; the error report quotes the failing line.
TEST(Batch, StartFailureEndsTheBatchWithTheExactMessage) {
    Fake f;
    f.exits["/v/a.mp4"] = {1, 0};
    f.startErrors["/v/b.mp4"] = 2;
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
    EXPECT_EQ(result.end(), BatchEnd::NotStarted);
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_EQ(result.outcomes[0].failure, Failure::ExitCode);
    EXPECT_EQ(result.outcomes[1].code, 2);
    EXPECT_EQ(result.commandLine, line("/v/b.mp4", "b", "20240305_070810"));
    EXPECT_EQ(startFailureText(result, BuiltInTexts()),
              "Failed to execute \"" + line("/v/b.mp4", "b", "20240305_070810") + "\", error code: 2");
    // The failing file's line, then which file could not be started and how many were not converted,
    // before the error goes on to be reported.
    EXPECT_EQ(
        f.timeline,
        (std::vector<std::string>{
            "log " + line("/v/a.mp4", "a", "20240305_070809"),
            "run /w/ffmpeg.exe -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4",
            "remove /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4",
            "log Conversion failed for \"/v/a.mp4\": the encoder ended with exit code 1; its partial output "
            "was removed.",
            "log " + line("/v/b.mp4", "b", "20240305_070810"),
            "log The encoder could not be started for \"/v/b.mp4\"; 2 listed files were not converted. The "
            "system said: no such file or folder. The program looked for ffmpeg.exe at \"/w/ffmpeg.exe\": start the program from its menu entry, or put "
            "ffmpeg.exe in that folder."}));
    EXPECT_EQ(result.outcomes[1].encoder, "/w/ffmpeg.exe");
    EXPECT_TRUE(f.reportFiles.empty());
}

struct StartCauseRow {
    const char* name;
    int code;
    const char* words;  // empty: none
};
void PrintTo(const StartCauseRow& r, std::ostream* os) { *os << r.name; }

class StartCause : public testing::TestWithParam<StartCauseRow> {};

// The error report gives the number; the line says what it means.
TEST_P(StartCause, TheLineSaysTheSystemsReasonInWords) {
    Fake f;
    f.startErrors["/v/a.mp4"] = GetParam().code;
    f.run({"/v/a.mp4", "/v/b.mp4"});
    const std::string said = std::string(" The system said: ") + GetParam().words + ".";
    const std::string& last = f.timeline.back();
    EXPECT_EQ(last.find(" The system said:") != std::string::npos, *GetParam().words != '\0') << last;
    if (*GetParam().words != '\0') {
        EXPECT_NE(last.find("not converted." + said), std::string::npos) << last;
    }
}

#ifdef _WIN32
const StartCauseRow kStartCauses[] = {
    {"no such file", 2, "no such file or folder"},
    {"access denied", 5, "permission denied"},
    {"not a program", 193, "not a program this system can run"},
    {"too many open files", 4, "the program has too many files open"},
    {"not enough memory", 8, "not enough memory"},
    {"an unknown number", 31, ""},
};
#else
const StartCauseRow kStartCauses[] = {
    {"no such file", ENOENT, "no such file or folder"},
    {"permission denied", EACCES, "permission denied"},
    {"not a program", ENOEXEC, "not a program this system can run"},
    {"too many open files", EMFILE, "the program has too many files open"},
    {"too many processes", EAGAIN, "too many processes are running"},
    {"not enough memory", ENOMEM, "not enough memory"},
    {"an argument with a NUL", EINVAL, ""},
};
#endif

INSTANTIATE_TEST_SUITE_P(Table, StartCause, testing::ValuesIn(kStartCauses),
                         [](const testing::TestParamInfo<StartCauseRow>& row) {
                             return test::rowName(row.param.name);
                         });

// The system ended the encoder it lost track of; the batch says so in words of its own, and removes
// what that encoder wrote.
TEST(Batch, AFailedWaitEndsTheBatchWithALineOfItsOwn) {
    Fake f;
    f.waitErrors["/v/b.mp4"] = 10;
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
    EXPECT_EQ(result.end(), BatchEnd::WaitFailed);
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_TRUE(result.outcomes[0].converted());
    EXPECT_EQ(result.outcomes[1].failure, Failure::WaitFailed);
    EXPECT_EQ(f.runs, 2) << "c never started";
    EXPECT_EQ(f.files.count("/out/b_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070810.mp4"), 0u);
    EXPECT_EQ(f.timeline.back(),
              "log Waiting for the encoder failed at \"/v/b.mp4\" (error code 10), so it was "
              "ended; 2 listed files were not converted.");
    EXPECT_EQ(startFailureText(result, BuiltInTexts()), "");
    // Counted against the three listed: c was never tried.
    EXPECT_EQ(completionText(result, BuiltInTexts()),
              "Job finished: 1 file out of 3 failed. The log says why.\n1 listed file was not converted.");
    EXPECT_FALSE(f.held.has_value()) << "the name is released";
    EXPECT_TRUE(f.reportFiles.empty());
}

TEST(Batch, UnreadableWorkingDirectoryNamesNoProgramToStart) {
    Fake f;
    f.cwd = "";  // what the system answers once the folder has been removed
    f.run({"/v/a.mp4"});
    // No program at all, not "/ffmpeg.exe", which would run whatever lies at the root. That the start
    // then fails is the platform's part: the start failures of test_process and test_windows_platform
    // have a row for an empty program.
    EXPECT_NE(std::find(f.timeline.begin(), f.timeline.end(),
                        "run  -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4"),
              f.timeline.end());
}

// Whatever the batch has no rule for still ends it with a result: what came before is kept, the log and
// the box say how far it got, and the name is released.
TEST(Batch, AnUnexpectedErrorEndsTheBatchWithItsResult) {
    Fake f;
    f.failsUnexpectedly = "/v/b.mp4";
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
    EXPECT_EQ(result.end(), BatchEnd::Unexpected);
    ASSERT_EQ(result.outcomes.size(), 2u);
    EXPECT_TRUE(result.outcomes[0].converted());
    EXPECT_EQ(result.outcomes[1].failure, Failure::Unexpected);
    EXPECT_EQ(f.runs, 2) << "c never started";
    EXPECT_EQ(f.timeline.back(),
              "log The conversion ended at \"/v/b.mp4\" on an unexpected error (out of luck); 2 listed files "
              "were not converted.");
    EXPECT_EQ(completionText(result, BuiltInTexts()),
              "Job finished: 1 file out of 3 failed. The log says why.\n1 listed file was not converted.");
    EXPECT_FALSE(f.held.has_value()) << "the name is released";
}

TEST(Batch, AClockThatCannotBeReadEndsTheBatchBeforeAnythingStarts) {
    Fake f;
    f.clockFails = true;
    const BatchResult result = f.run({"/v/a.mp4", "/v/b.mp4"});
    EXPECT_EQ(result.end(), BatchEnd::Unexpected);
    EXPECT_EQ(f.runs, 0);
    EXPECT_EQ(f.timeline,
              (std::vector<std::string>{"log The conversion ended at \"/v/a.mp4\" on an unexpected "
                                        "error (no clock); 2 listed files were not converted."}));
    EXPECT_EQ(failedCount(result) + notConvertedCount(result), 2u);
}

// The one rule for what the log shows of a batch: every command line, and a line only for a file that
// failed or converted with warnings, in the chosen language.
TEST(BatchLogLines, ACommandLineAndALineForEachFailureOrWarning) {
    struct Bracketed final : Translator {
        std::string translate(const std::string&, const std::string& builtIn) const override {
            return "[" + builtIn + "]";
        }
    } bracketed;
    std::vector<std::string> lines;
    BatchLogLines log(bracketed, [&](const std::string& l) { lines.push_back(l); });
    FileOutcome converted;
    converted.source = "/v/a.mp4";
    FileOutcome warned = converted;
    warned.encoderMessage = "damaged";
    FileOutcome failed = converted;
    failed.failure = Failure::NoOutput;

    log.commandLine("\"/w/ffmpeg.exe\"  -i \"/v/a.mp4\"");
    log.fileDone(converted);
    log.fileDone(warned);
    log.fileDone(failed);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "\"/w/ffmpeg.exe\"  -i \"/v/a.mp4\"",
                         "[Converted \"/v/a.mp4\" with warnings (the encoder said: damaged).] [The source is "
                         "damaged in places: check the output.]",
                         "[Conversion failed for \"/v/a.mp4\": [the encoder wrote no output file].]"}));
}

}  // namespace
}  // namespace vmc
