// The advice a failure line ends with, chosen from the encoder's own words.
#include "core/BatchTexts.h"
#include "core/FailureAdvice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "RowName.h"
#include "core/Codecs.h"

namespace vmc {
namespace {

// The system's error numbers for a start that failed, as the platform reports them.
#ifdef _WIN32
constexpr int kMissing = 2, kNotAllowed = 5, kNotAProgram = 193, kOtherError = 1113;
#else
// In the NotStarted rows that give a path, the first three lead to the advice on where the encoder
// was looked for, and kOtherError leads to none. The values differ by platform, so the rows use
// the names and never the numbers.
constexpr int kMissing = ENOENT, kNotAllowed = EACCES, kNotAProgram = ENOEXEC, kOtherError = EINVAL;
#endif

// With a start position of 0, rfind can match only at the very beginning, so this is a prefix
// test: "main.rsadvicesound" passes, a key with those words further on does not. Both translators
// below use it and so agree on which texts count as advice.
bool isAdvice(const std::string& id) { return id.rfind("main.rsadvice", 0) == 0; }

// Translates the advice only, so that the line shows which text was looked up.
class AdviceTexts final : public Translator {
public:
    std::string translate(const std::string& id, const std::string& builtIn) const override {
        // "main.rsadvicediskfull" becomes "[main.rsadvicediskfull]". All other texts come back as
        // built in, so the rest of the line equals the one made with NoAdviceTexts and the two can
        // be compared whole.
        return isAdvice(id) ? "[" + id + "]" : builtIn;
    }
};

// Has no advice at all: the line as it would be without one.
class NoAdviceTexts final : public Translator {
public:
    std::string translate(const std::string& id, const std::string& builtIn) const override {
        // The test relies on an empty advice adding nothing to the line, not even the space that
        // would come before it.
        return isAdvice(id) ? std::string() : builtIn;
    }
};

// Rows build messages from this, so that the path in the encoder's words and the outcome's source
// are the same string. Rows about another path write it out or add to this one.
const std::string kSource = "/v/clip.mov";

// The members after the key have defaults, so a row for a plain failed run can stop at its key.
struct AdviceRow {
    const char* name;
    Failure failure;
    std::string said;    // the encoder's words, as the batch keeps them
    const char* advice;  // the key, or null for none
    // This decides the sound rows: a refused sound gets advice under H.264, while a refusal under
    // H.265 or ProRes gets none.
    Codec codec = Codec::H264;
    // An exit code in most rows. The rows for a failed start or a failed wait put one of the
    // system error numbers here instead.
    int code = 1;
    // The path at which the encoder was looked for. When it is empty there is no place to name,
    // and even kMissing then leads to no advice.
    std::string encoder = {};
};
// googletest finds this through the row's namespace and prints the name where it would otherwise
// print the row's raw bytes.
void PrintTo(const AdviceRow& r, std::ostream* os) { *os << r.name; }

// Runs one test for each row. outcomeOf turns the row into an outcome, adviceFor picks the key,
// and outcomeLine is then built three times from that same outcome with different translators, so
// that only the advice can differ between the lines.
class Advice : public testing::TestWithParam<AdviceRow> {
protected:
    // The source, the removed output and the two files not converted are the same for each row, so
    // a difference in advice between two rows comes from what the rows themselves state.
    static FileOutcome outcomeOf(const AdviceRow& r) {
        FileOutcome outcome;
        outcome.source = kSource;
        outcome.codec = r.codec;
        outcome.failure = r.failure;
        outcome.code = r.code;
        outcome.encoderMessage = r.said;
        outcome.encoder = r.encoder;
        outcome.outputRemoved = true;
        outcome.notConverted = 2;
        return outcome;
    }
};

TEST_P(Advice, FollowsTheWholeLineItBelongsTo) {
    const AdviceRow& r = GetParam();
    const FileOutcome outcome = outcomeOf(r);
    const ResourceString* advice = adviceFor(outcome);
    // A null advice and a null key both become an empty string, because a std::string must not be
    // made from a null pointer. A missing or an unexpected advice then shows up as a readable
    // difference between two keys.
    EXPECT_EQ(advice ? std::string(advice->key) : std::string(), r.advice ? r.advice : "");

    // The line is what it would be without advice, then the advice: after the encoder's words, never in
    // their place.
    const std::string without = outcomeLine(outcome, NoAdviceTexts());
    // Without this stop, an empty line would leave the comparisons below checking little more than
    // the advice against itself.
    ASSERT_FALSE(without.empty());
    // For the full disk rows this wants the plain line followed by " [main.rsadvicediskfull]". For
    // a row with a null key it wants the two lines to be equal.
    EXPECT_EQ(outcomeLine(outcome, AdviceTexts()),
              without + (r.advice ? " [" + std::string(r.advice) + "]" : ""));
    if (!r.said.empty()) {
        // The search is in the line without advice, so nothing the advice quotes can satisfy it.
        // Rows without words are left out, as they would otherwise demand the empty quotation
        // "(the encoder said: )".
        EXPECT_NE(without.find("(the encoder said: " + r.said + ")"), std::string::npos) << without;
    }
    // Ties the two functions together with the real texts: adviceText gives something exactly when
    // the row has a key, and outcomeLine ends with that same text after one space.
    const std::string shown = adviceText(outcome, BuiltInTexts());
    EXPECT_EQ(shown.empty(), r.advice == nullptr) << shown;
    EXPECT_EQ(outcomeLine(outcome, BuiltInTexts()), without + (r.advice ? " " + shown : ""));
}

// Many rows come with a near miss. "/v/clip.mov: No such file or directory" says that the source
// is gone, while "/v/clip.mov.bak: No such file or directory" begins with the same path and must
// get no advice. Loosening a match in the encoder's words should break one of these null rows.
INSTANTIATE_TEST_SUITE_P(
    Table, Advice,
    testing::Values(
        AdviceRow{
            "PCM sound under H.264", Failure::ExitCode,
            "Could not find tag for codec pcm_s16le in stream #1, codec not currently supported in container",
            "main.rsadvicesound"},
        AdviceRow{
            "other sound MP4 cannot hold", Failure::ExitCode,
            "Could not find tag for codec pcm_s24le in stream #1, codec not currently supported in container",
            "main.rsadvicesound"},
        // These encode the sound anew: what their container refused was something else.
        AdviceRow{
            "a refusal under H.265", Failure::ExitCode,
            "Could not find tag for codec bin_data in stream #2, codec not currently supported in container",
            nullptr, Codec::H265},
        AdviceRow{
            "a refusal under ProRes", Failure::ExitCode,
            "Could not find tag for codec bin_data in stream #2, codec not currently supported in container",
            nullptr, Codec::ProRes422},
        AdviceRow{"an encoder built without the codec", Failure::ExitCode, "Unknown encoder 'libx265'",
                  "main.rsadviceencodermissing"},
        AdviceRow{"full disk while writing", Failure::ExitCode,
                  "av_interleaved_write_frame(): No space left on device", "main.rsadvicediskfull"},
        AdviceRow{"full disk at the end", Failure::Unfinished,
                  "Error writing trailer of /out/clip.mp4: No space left on device", "main.rsadvicediskfull"},
        AdviceRow{"output folder not writable", Failure::ExitCode,
                  "/out/clip_H.264_CRF10_ULTRAFAST_20240305_070809.mp4: Permission denied",
                  "main.rsadviceoutputnotwritable"},
        AdviceRow{"output folder on a read-only drive", Failure::ExitCode,
                  "/media/cd/clip_H.264_CRF10_ULTRAFAST_20240305_070809.mp4: Read-only file system",
                  "main.rsadvicereadonlydrive"},
        AdviceRow{"source gone", Failure::ExitCode, kSource + ": No such file or directory",
                  "main.rsadvicesourcegone"},
        AdviceRow{"source without its index", Failure::ExitCode,
                  "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d5c0c0] moov atom not found", "main.rsadvicesourcedamaged"},
        AdviceRow{"source that is no video", Failure::ExitCode,
                  kSource + ": Invalid data found when processing input", "main.rsadvicesourcedamaged"},
        AdviceRow{"damaged frame while writing", Failure::ExitCode,
                  "av_interleaved_write_frame(): Invalid data found when processing input",
                  "main.rsadvicesourcedamaged"},
        // The same words about another path say something else: no advice rather than wrong advice.
        AdviceRow{"source not readable", Failure::ExitCode, kSource + ": Permission denied", nullptr},
        AdviceRow{"read-only words about the source", Failure::ExitCode, kSource + ": Read-only file system",
                  nullptr},
        AdviceRow{"output folder gone", Failure::ExitCode, "/out/clip.mp4: No such file or directory",
                  nullptr},
        AdviceRow{"a longer path that begins like the source", Failure::ExitCode,
                  kSource + ".bak: No such file or directory", nullptr},
        AdviceRow{"an unknown cause", Failure::ExitCode,
                  "Error while opening encoder for output stream #0:0 - maybe incorrect parameters such as "
                  "bit_rate, rate, width or height",
                  nullptr},
        AdviceRow{"no words at all", Failure::ExitCode, "", nullptr},
        AdviceRow{"no words, a signal", Failure::Signal, "", nullptr},
        // A run that ended well: whatever the encoder reported, it could not read all of the source.
        AdviceRow{"converted with warnings", Failure::None, "Invalid NAL unit size (-16711936 > 30).",
                  "main.rsadvicedamagedinplaces"},
        AdviceRow{"converted, with words that would name a failure's cause", Failure::None,
                  "Error while decoding stream #0:1: Invalid data found when processing input",
                  "main.rsadvicedamagedinplaces"},
        // Where the encoder was looked for, for each way of not being there or not being a program.
        AdviceRow{"encoder missing", Failure::NotStarted, "", "main.rsadviceencodernotfound", Codec::H264,
                  kMissing, "/w/ffmpeg.exe"},
        AdviceRow{"encoder not allowed to run", Failure::NotStarted, "", "main.rsadviceencodernotfound",
                  Codec::H264, kNotAllowed, "/w/ffmpeg.exe"},
        AdviceRow{"encoder not a program", Failure::NotStarted, "", "main.rsadviceencodernotfound",
                  Codec::H264, kNotAProgram, "/w/ffmpeg.exe"},
        AdviceRow{"encoder not started for another reason", Failure::NotStarted, "", nullptr, Codec::H264,
                  kOtherError, "/w/ffmpeg.exe"},
        AdviceRow{"no folder to look in", Failure::NotStarted, "", nullptr, Codec::H264, kMissing, ""},
        AdviceRow{"a wait that failed", Failure::WaitFailed, "", nullptr, Codec::H264, kMissing,
                  "/w/ffmpeg.exe"}),
    test::ByRowName());

// The codec is all that changes from call to call, so differences between the advice texts come
// from the codec table and not from the encoder's words.
FileOutcome soundRefused(Codec codec) {
    FileOutcome outcome;
    outcome.source = kSource;
    outcome.codec = codec;
    outcome.failure = Failure::ExitCode;
    outcome.encoderMessage =
        "Could not find tag for codec pcm_s16le in stream #1, codec not currently supported in container";
    return outcome;
}

TEST(FailureAdvice, ASoundTheContainerRefusedNamesTheCodecsThatEncodeIt) {
    // The full sentence is pinned for one codec. The loop below checks only its parts, so that it
    // still holds when the table changes.
    EXPECT_EQ(adviceText(soundRefused(Codec::H264), BuiltInTexts()),
              "The MP4 container cannot hold this sound: choose H.265 (HEVC) or ProRes 422.");
    // Whatever the table holds: a codec that copies the sound names its container and every codec that
    // encodes the sound, and never itself.
    for (const CodecRow& failed : kCodecs) {
        // A codec that encodes the sound gets no sound advice, as the H.265 and ProRes rows above
        // show, so there would be no container name to look for.
        if (failed.sound != Sound::Copied) continue;
        SCOPED_TRACE(failed.listText);
        const std::string shown = adviceText(soundRefused(failed.codec), BuiltInTexts());
        EXPECT_NE(shown.find("The " + std::string(failed.container) + " container"), std::string::npos)
            << shown;
        for (const CodecRow& other : kCodecs) {
            // A plain substring search: it tells the codecs apart only while no listText is
            // contained in another one or in the rest of the sentence.
            const bool named = shown.find(other.listText) != std::string::npos;
            // Checked in both directions: an encoding codec left out fails, and so does a copying
            // codec that is named. For H.264, H.265 and ProRes 422 must appear and H.264 must not.
            EXPECT_EQ(named, other.sound == Sound::Encoded && other.codec != failed.codec) << other.listText;
        }
    }
}

TEST(FailureAdvice, AnEncoderNotStartedSaysWhereItWasLookedFor) {
    FileOutcome outcome;
    outcome.source = R"(D:\Footage\harbour_dawn.mov)";
    outcome.failure = Failure::NotStarted;
    // Each platform has its own number for this, and the same words, "no such file or folder", are
    // expected for either.
    outcome.code = kMissing;
    outcome.encoder = R"(C:\Tools\Conv\ffmpeg.exe)";
    outcome.notConverted = 1;
    // A count of 1 must give the singular "1 listed file was". The raw literals keep the
    // backslashes of the paths, and the compiler joins the four pieces into one string.
    EXPECT_EQ(failureLine(outcome, BuiltInTexts()),
              R"(The encoder could not be started for "D:\Footage\harbour_dawn.mov"; 1 listed file was not )"
              R"(converted. The system said: no such file or folder. The program looked for ffmpeg.exe at )"
              R"("C:\Tools\Conv\ffmpeg.exe": start the )"
              R"(program from its menu entry, or put ffmpeg.exe in that folder.)");
}

TEST(FailureAdvice, ChoicesAreJoinedAsTheLanguageJoinsThem) {
    // Puts brackets around each looked-up join, so the nesting shows which parts were joined
    // first.
    struct Bracketed final : Translator {
        std::string translate(const std::string&, const std::string& builtIn) const override {
            return "<" + builtIn + ">";
        }
    };
    struct Row {
        std::vector<std::string> items;
        std::string builtIn;
        std::string bracketed;  // which join made which part
    };
    // An empty list gives an empty text, and a single item is returned without any lookup. Longer
    // lists grow from the left: A, B and C first become "<A, B>" and then "<<A, B> or C>", so "or"
    // is used once, for the last item.
    const std::vector<Row> rows = {
        {{}, "", ""},
        {{"A"}, "A", "A"},
        {{"A", "B"}, "A or B", "<A or B>"},
        {{"A", "B", "C"}, "A, B or C", "<<A, B> or C>"},
        {{"A", "B", "C", "D"}, "A, B, C or D", "<<<A, B>, C> or D>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.builtIn);
        EXPECT_EQ(eitherOf(r.items, BuiltInTexts()), r.builtIn);
        EXPECT_EQ(eitherOf(r.items, Bracketed()), r.bracketed);
    }
}

}  // namespace
}  // namespace vmc
