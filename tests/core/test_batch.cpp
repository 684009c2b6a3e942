#include "core/Batch.h"

#include "core/BatchTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmc {
namespace {

using platform::FileState;

// Log and system in one, writing everything that happens onto one timeline.
class Fake final : public BatchLog, public BatchSystem {
public:
    std::vector<std::string> timeline;
    std::string cwd = "/w";
    int second = 9;
    std::map<std::string, platform::EncoderExit> exits;  // by source path
    std::map<std::string, int> startErrors;              // by source path
    std::map<std::string, FileState> files;              // what is on disk
    std::map<std::string, std::optional<std::uint64_t>> written;  // by source; default: 100 bytes
    int cwdReads = 0;
    bool clockFails = false;

    void commandLine(const std::string& line) override { timeline.push_back("log " + line); }
    void fileDone(const FileOutcome& outcome) override {
        if (!outcome.converted()) timeline.push_back("log " + failureLine(outcome, BuiltInTexts()));
    }

    std::string currentDirectory() override {
        ++cwdReads;
        return cwd;
    }
    LocalTime localTimeNow() override {
        if (clockFails) throw std::runtime_error("no clock");
        return LocalTime{2024, 3, 5, 7, 8, second++};
    }
    platform::EncoderExit runEncoderAndWait(const platform::EncoderCall& call) override {
        const std::string source = call.arguments.at(1);
        if (startErrors.count(source)) throw platform::StartFailure(call.commandLine, startErrors[source]);
        timeline.push_back("run " + call.program + " -> " + call.arguments.back());
        const std::optional<std::uint64_t> size = written.count(source) ? written[source] : 100;
        if (size && !files.count(call.arguments.back())) files[call.arguments.back()] = FileState{*size, 1, 1};
        return exits.count(source) ? exits[source] : platform::EncoderExit{};
    }
    std::optional<FileState> fileState(const std::string& path) override {
        if (!files.count(path)) return std::nullopt;
        return files[path];
    }

    std::vector<FileOutcome> run(const std::vector<std::string>& sources) {
        ConversionChoices choices;
        choices.codec = Codec::H264;
        choices.resolutionPosition = 2;
        choices.resolutionText = "2048x1080";
        choices.qualityPosition = 6;
        choices.qualityText = "10";
        choices.presetText = "ultrafast";
        choices.outputFolder = "/out";
        return runBatch({sources, choices}, *this, *this, PathStyle::Posix);
    }
};

std::string line(const std::string& source, const std::string& base, const std::string& stamp) {
    return "\"/w/ffmpeg.exe\"  -i \"" + source +
           "\"  -c:a copy -c:v libx264 -preset ultrafast -crf 10 -s 2048x1080 \"/out/" + base +
           "_2048x1080_H.264_CRF10_ULTRAFAST_" + stamp + ".mp4\"";
}

TEST(Batch, RunsEachFileInOrderLoggingItsLineFirst) {
    Fake f;
    const std::vector<FileOutcome> outcomes = f.run({"/v/a.mp4", "/v/b.mov", "/v/a.mp4"});
    EXPECT_EQ(failedCount(outcomes), 0u);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[1].source, "/v/b.mov");
    EXPECT_EQ(f.timeline,
              (std::vector<std::string>{"log " + line("/v/a.mp4", "a", "20240305_070809"),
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
    const std::vector<FileOutcome> outcomes = f.run({});
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(f.timeline.empty());
    EXPECT_EQ(completionText(outcomes, BuiltInTexts()), "Job Completed.");
}

TEST(Batch, FailedFilesAreLoggedAndCountedAndTheNextFileStillRuns) {
    struct Row {
        const char* name;
        platform::EncoderExit exit;
        bool writes;
        std::uint64_t size;
        bool existedBefore;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"exit code 1", {1, 0}, false, 100, false, "the encoder ended with exit code 1"},
        {"killed by a signal", {0, 9}, false, 100, false, "the encoder was ended by signal 9"},
        {"exit 0 without output", {0, 0}, false, 100, false, "the encoder wrote no output file"},
        {"exit 0 with an empty output", {0, 0}, true, 0, false, "the output file is empty"},
        {"output there before", {0, 0}, false, 100, true, "the output file existed before and was left untouched"},
        {"output there before, encoder refused", {1, 0}, false, 100, true,
         "the output file existed before and was left untouched"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fake f;
        f.exits["/v/a.mp4"] = r.exit;
        f.written["/v/a.mp4"] = r.writes ? std::optional<std::uint64_t>(r.size) : std::nullopt;
        const std::string firstOutput = "/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4";
        if (r.existedBefore) f.files[firstOutput] = FileState{5, 5, 5};
        EXPECT_EQ(failedCount(f.run({"/v/a.mp4", "/v/b.mp4"})), 1u);
        const auto at = std::find(f.timeline.begin(), f.timeline.end(), "run /w/ffmpeg.exe -> " + firstOutput);
        ASSERT_NE(at, f.timeline.end());
        EXPECT_EQ(*(at + 1), "log Conversion failed for \"/v/a.mp4\": " + r.reason + ".");
        EXPECT_EQ(*(at + 2), "log " + line("/v/b.mp4", "b", "20240305_070810"));
        if (r.existedBefore) {
            EXPECT_EQ(f.files[firstOutput], (FileState{5, 5, 5}));
        }
    }
}

TEST(Batch, FinalBoxSaysHowManyFailed) {
    Fake f;
    f.exits["/v/a.mp4"] = {1, 0};
    f.exits["/v/c.mp4"] = {2, 0};
    const std::vector<FileOutcome> outcomes = f.run({"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"});
    EXPECT_EQ(failedCount(outcomes), 2u);
    EXPECT_EQ(completionText(outcomes, BuiltInTexts()),
              "Job finished: 2 of 3 files failed. The log lists each failure.");
}

TEST(Batch, StartFailureEndsTheBatchWithTheExactMessage) {
    Fake f;
    f.startErrors["/v/a.mp4"] = 2;
    try {
        f.run({"/v/a.mp4", "/v/b.mp4"});
        FAIL() << "no error";
    } catch (const platform::StartFailure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to execute \"" + line("/v/a.mp4", "a", "20240305_070809") + "\", error code: 2");
        EXPECT_EQ(e.errorCode(), 2);
    }
    // Only the failing file's line was logged.
    EXPECT_EQ(f.timeline, (std::vector<std::string>{"log " + line("/v/a.mp4", "a", "20240305_070809")}));
}

TEST(Batch, UnreadableWorkingDirectoryNamesNoProgramToStart) {
    Fake f;
    f.cwd = "";  // what the system answers once the folder has been removed
    f.run({"/v/a.mp4"});
    // Not "/ffmpeg.exe": the start must fail rather than run whatever lies at the root.
    EXPECT_NE(std::find(f.timeline.begin(), f.timeline.end(),
                        "run  -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4"),
              f.timeline.end());
}

}  // namespace
}  // namespace vmc

namespace vmc {
namespace {

TEST(Batch, AnyOtherErrorEndsTheBatchBeforeAnythingStarts) {
    Fake f;
    f.clockFails = true;
    EXPECT_THROW(f.run({"/v/a.mp4"}), std::runtime_error);
    EXPECT_TRUE(f.timeline.empty());
}

}  // namespace
}  // namespace vmc
