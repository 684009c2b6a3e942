#include "core/Batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vmc {
namespace {

const char* buttonName(BatchButton b) {
    switch (b) {
        case BatchButton::Delete: return "Delete";
        case BatchButton::AddFiles: return "AddFiles";
        case BatchButton::ChooseFolder: return "ChooseFolder";
        case BatchButton::Start: return "Start";
    }
    return "?";
}

// Window and system in one, writing everything that happens onto one timeline.
class Fake final : public BatchWindow, public BatchSystem {
public:
    std::vector<std::string> timeline;
    std::vector<std::string> sources;
    std::string folder = "/out";
    std::string cwd = "/w";
    int second = 9;
    std::map<std::string, platform::EncoderExit> exits;  // by source path
    std::map<std::string, int> startErrors;              // by source path
    std::map<std::string, FileState> files;              // what is on disk
    std::map<std::string, std::optional<std::uint64_t>> written;  // by source; default: 100 bytes
    int cwdReads = 0;
    bool clockFails = false;

    void setButtonEnabled(BatchButton b, bool on) override {
        timeline.push_back(std::string(on ? "enable " : "disable ") + buttonName(b));
    }
    std::size_t sourceCount() const override { return sources.size(); }
    std::string sourceAt(std::size_t i) const override { return sources.at(i); }
    CodecIndex codec() const override { return 0; }
    std::int32_t resolutionPosition() const override { return 2; }
    std::string resolutionText() const override { return "2048x1080"; }
    std::int32_t qualityPosition() const override { return 6; }
    std::string qualityText() const override { return "10"; }
    std::string presetText() const override { return "ultrafast"; }
    std::string outputFolder() const override { return folder; }
    void appendLog(const std::string& line) override { timeline.push_back("log " + line); }
    void showCompletion(const std::string& text) override { timeline.push_back("box " + text); }
    void updateStartButton() override { timeline.push_back("updateStartButton"); }
    std::string text(const ResourceString& r) const override { return r.text; }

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
};

std::string line(const std::string& source, const std::string& base, const std::string& stamp) {
    return "\"/w/ffmpeg.exe\"  -i \"" + source +
           "\"  -c:a copy -c:v libx264 -preset ultrafast -crf 10 -s 2048x1080 \"/out/" + base +
           "_2048x1080_H.264_CRF10_ULTRAFAST_" + stamp + ".mp4\"";
}

const std::vector<std::string> kLock = {"disable Delete", "disable AddFiles", "disable ChooseFolder",
                                        "disable Start"};
const std::vector<std::string> kUnlock = {"enable Delete", "enable AddFiles", "enable ChooseFolder",
                                          "updateStartButton"};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(Batch, RunsEachFileInOrderLoggingItsLineFirst) {
    Fake f;
    f.sources = {"/v/a.mp4", "/v/b.mov", "/v/a.mp4"};
    EXPECT_EQ(startProcessButtonClick(f, f, PathStyle::Posix), 0u);
    EXPECT_EQ(f.timeline,
              join({kLock,
                    {"log " + line("/v/a.mp4", "a", "20240305_070809"),
                     "run /w/ffmpeg.exe -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4",
                     "log " + line("/v/b.mov", "b", "20240305_070810"),
                     "run /w/ffmpeg.exe -> /out/b_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070810.mp4",
                     // the same path again: its own turn, its own time, its own name
                     "log " + line("/v/a.mp4", "a", "20240305_070811"),
                     "run /w/ffmpeg.exe -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070811.mp4",
                     "box Job Completed."},
                    kUnlock}));
    EXPECT_EQ(f.cwdReads, 1);
}

TEST(Batch, EmptyListStartsNothingAndStillCompletes) {
    Fake f;
    startProcessButtonClick(f, f, PathStyle::Posix);
    EXPECT_EQ(f.timeline, join({kLock, {"box Job Completed."}, kUnlock}));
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
        f.sources = {"/v/a.mp4", "/v/b.mp4"};
        f.exits["/v/a.mp4"] = r.exit;
        f.written["/v/a.mp4"] = r.writes ? std::optional<std::uint64_t>(r.size) : std::nullopt;
        const std::string firstOutput = "/out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4";
        if (r.existedBefore) f.files[firstOutput] = FileState{5, 5, 5};
        EXPECT_EQ(startProcessButtonClick(f, f, PathStyle::Posix), 1u);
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
    f.sources = {"/v/a.mp4", "/v/b.mp4", "/v/c.mp4"};
    f.exits["/v/a.mp4"] = {1, 0};
    f.exits["/v/c.mp4"] = {2, 0};
    EXPECT_EQ(startProcessButtonClick(f, f, PathStyle::Posix), 2u);
    const auto box = std::find_if(f.timeline.begin(), f.timeline.end(),
                                  [](const std::string& s) { return s.rfind("box ", 0) == 0; });
    ASSERT_NE(box, f.timeline.end());
    EXPECT_EQ(*box, "box Job finished: 2 of 3 files failed. The log lists each failure.");
    EXPECT_EQ(std::vector<std::string>(box + 1, f.timeline.end()), kUnlock);
}

TEST(Batch, StartFailureUnlocksThenReachesTheErrorReport) {
    Fake f;
    f.sources = {"/v/a.mp4", "/v/b.mp4"};
    f.startErrors["/v/a.mp4"] = 2;
    try {
        startProcessButtonClick(f, f, PathStyle::Posix);
        FAIL() << "no error";
    } catch (const platform::StartFailure& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to execute \"" + line("/v/a.mp4", "a", "20240305_070809") + "\", error code: 2");
        EXPECT_EQ(e.errorCode(), 2);
    }
    // Only the failing file's line was logged; no completion box; the window is unlocked again.
    EXPECT_EQ(f.timeline, join({kLock, {"log " + line("/v/a.mp4", "a", "20240305_070809")}, kUnlock}));
}

TEST(Batch, UnreadableWorkingDirectoryNamesNoProgramToStart) {
    Fake f;
    f.cwd = "";  // what the system answers once the folder has been removed
    f.sources = {"/v/a.mp4"};
    startProcessButtonClick(f, f, PathStyle::Posix);
    // Not "/ffmpeg.exe": the start must fail rather than run whatever lies at the root.
    EXPECT_NE(std::find(f.timeline.begin(), f.timeline.end(),
                        "run  -> /out/a_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4"),
              f.timeline.end());
}

}  // namespace
}  // namespace vmc

namespace vmc {
namespace {

TEST(Batch, AnyErrorUnlocksTheWindowBeforeItIsReported) {
    Fake f;
    f.sources = {"/v/a.mp4"};
    f.clockFails = true;
    EXPECT_THROW(startProcessButtonClick(f, f, PathStyle::Posix), std::runtime_error);
    EXPECT_EQ(f.timeline, join({kLock, kUnlock}));
}

}  // namespace
}  // namespace vmc
