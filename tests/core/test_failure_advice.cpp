// The advice a failure line ends with, chosen from the encoder's own words.
#include "core/BatchTexts.h"
#include "core/FailureAdvice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vmc {
namespace {

// Translates the advice only, so that the line shows which text was looked up.
class AdviceTexts final : public Translator {
public:
    std::string translate(const std::string& id, const std::string& builtIn) const override {
        return id.rfind("main.rsadvice", 0) == 0 ? "[" + id + "]" : builtIn;
    }
};

TEST(FailureAdvice, EachCauseGetsItsHintAfterTheEncodersWords) {
    struct Row {
        const char* name;
        Failure failure;
        std::string said;    // the encoder's words, as the batch keeps them
        const char* advice;  // the key, or null for none
    };
    const std::string source = "/v/clip.mov";
    const std::vector<Row> rows = {
        {"PCM sound under H.264", Failure::ExitCode,
         "Could not find tag for codec pcm_s16le in stream #1, codec not currently supported in container",
         "main.rsadvicesound"},
        {"other sound MP4 cannot hold", Failure::ExitCode,
         "Could not find tag for codec pcm_s24le in stream #1, codec not currently supported in container",
         "main.rsadvicesound"},
        {"an encoder built without the codec", Failure::ExitCode, "Unknown encoder 'libx265'",
         "main.rsadviceencodermissing"},
        {"full disk while writing", Failure::ExitCode,
         "av_interleaved_write_frame(): No space left on device", "main.rsadvicediskfull"},
        {"full disk at the end", Failure::Unfinished,
         "Error writing trailer of /out/clip.mp4: No space left on device", "main.rsadvicediskfull"},
        {"output folder not writable", Failure::ExitCode,
         "/out/clip_H.264_CRF10_ULTRAFAST_20240305_070809.mp4: Permission denied",
         "main.rsadviceoutputnotwritable"},
        {"source gone", Failure::ExitCode, source + ": No such file or directory", "main.rsadvicesourcegone"},
        // The same words about another path say something else: no advice rather than wrong advice.
        {"source not readable", Failure::ExitCode, source + ": Permission denied", nullptr},
        {"output folder gone", Failure::ExitCode, "/out/clip.mp4: No such file or directory", nullptr},
        {"a longer path that begins like the source", Failure::ExitCode,
         source + ".bak: No such file or directory", nullptr},
        {"an unknown cause", Failure::ExitCode, "Invalid data found when processing input", nullptr},
        {"no words at all", Failure::ExitCode, "", nullptr},
        {"no words, a signal", Failure::Signal, "", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FileOutcome outcome;
        outcome.source = source;
        outcome.failure = r.failure;
        outcome.code = 1;
        outcome.encoderMessage = r.said;
        outcome.outputRemoved = true;
        const ResourceString* advice = adviceFor(outcome);
        EXPECT_EQ(advice ? std::string(advice->key) : std::string(), r.advice ? r.advice : "");

        const std::string line = failureLine(outcome, AdviceTexts());
        const std::string without = failureLine(outcome, BuiltInTexts{});
        // The encoder's words stay, and the line ends as before, then the hint.
        if (!r.said.empty()) {
            EXPECT_NE(line.find("(the encoder said: " + r.said + ")"), std::string::npos) << line;
        }
        const std::string plain = "; its partial output was removed.";
        const auto endsWith = [](const std::string& text, const std::string& end) {
            return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
        };
        if (r.advice) {
            EXPECT_TRUE(endsWith(line, plain + " [" + r.advice + "]")) << line;
            EXPECT_TRUE(endsWith(without, plain + " " + advice->text)) << without;
        } else {
            EXPECT_TRUE(endsWith(line, plain)) << line;
        }
    }
}

}  // namespace
}  // namespace vmc
