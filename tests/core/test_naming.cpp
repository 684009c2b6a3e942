/*
 * Checks how a source path, the chosen settings, a local time and a path style become an output
 * name, a logged command line and an argument list. Most tests run from tables: a row is turned
 * into ConversionChoices, handed to planConversion or outputFileName with a fixed time, and the
 * result is compared with literal text. The line and the list are two forms of one command, so
 * splitOutsideQuotes reads the line back and expectListAgreesWithText compares it with the list.
 * Paths that contain double quotes cannot be read back that way, so their test compares two lists
 * instead. The tests share only constants and may run in any order.
 */
#include "core/Naming.h"

#include <gtest/gtest.h>

#include "ChoicesFor.h"
#include "RowName.h"
#include "WorkedExamples.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace vmc {
namespace {

using Args = std::vector<std::string>;

constexpr Codec H264 = Codec::H264, H265 = Codec::H265, ProRes = Codec::ProRes422;
constexpr PathStyle Win = PathStyle::Windows, Posix = PathStyle::Posix;
// Month, day, hour, minute and second are single digits and all differ, so the stamp
// 20240305_070809 shows both a missing zero and two swapped fields.
const LocalTime kMarch5{2024, 3, 5, 7, 8, 9};

// How a platform that starts programs from a list reads the text: runs of spaces outside double quotes
// separate arguments, and a quoted stretch, even an empty one, is (part of) one argument without its quotes.
Args splitOutsideQuotes(const std::string& text) {
    // Two flags carry the state: whether an argument is open and whether the text is inside
    // quotes. For example, `"a b"  -c ""` gives three arguments: `a b`, `-c` and an empty one.
    Args args;
    bool inArgument = false, quoted = false;
    for (char c : text) {
        if (c == ' ' && !quoted) {
            // A space only closes the current argument and opens none, so the double spaces in the
            // expected lines add no empty arguments.
            inArgument = false;
            continue;
        }
        // The argument is opened before the quote is looked at. Were it opened only for ordinary
        // characters, a quoted empty text would vanish from the list.
        if (!inArgument) args.emplace_back();
        inArgument = true;
        if (c == '"') {
            // The quote itself is dropped and no character escapes it: `"E:\"` reads as `E:\`,
            // with the backslash kept and the quotes closed.
            quoted = !quoted;
        } else {
            args.back() += c;
        }
    }
    return args;
}

// Fixes the time to kMarch5, so that rows can spell out names ending in 20240305_070809. The
// default working directory is not empty because an empty one leaves the plan without a program,
// as the Join test checks.
PlannedConversion plan(const std::string& source, const ConversionChoices& c, PathStyle style,
                       const std::string& workingDirectory = "W") {
    return planConversion(workingDirectory, source, c, kMarch5, style);
}

// The logged line after the encoder's path.
std::string argumentsOf(const PlannedConversion& p, PathStyle style,
                        const std::string& workingDirectory = "W") {
    // Needs the style and working directory the plan was made with, or the cut falls in the wrong
    // place. For "W" on Windows the quoted path `"W\ffmpeg.exe"` has 14 characters, so 15 are
    // skipped: the path and one space. The line has a second space there, which is why the
    // expected texts begin with one.
    return p.call.commandLine.substr(encoderPath(workingDirectory, style).size() + 1);
}

// The list that is started is the list the logged line reads as.
void expectListAgreesWithText(const PlannedConversion& p) {
    // The first piece of the line is the program, which the list does not hold, so it is removed
    // before comparing and is not itself checked here.
    Args split = splitOutsideQuotes(p.call.commandLine);
    // Guards the erase below, which needs an element to remove. A failed ASSERT leaves only this
    // helper, so the calling test goes on.
    ASSERT_FALSE(split.empty());
    split.erase(split.begin());
    EXPECT_EQ(p.call.arguments, split);
    ASSERT_FALSE(p.call.arguments.empty());
    // The output path must come last, as one argument and without quotes.
    EXPECT_EQ(p.call.arguments.back(), p.outputPath);
}

std::string codecName(Codec codec) { return std::to_string(static_cast<int>(codec)); }

// By their place in the list of examples, each in both path styles.
class WorkedExample : public testing::TestWithParam<std::tuple<std::size_t, PathStyle>> {};

// Runs an example with the folders and source of its path style. The output name is the same for
// both styles, while the expected line differs.
TEST_P(WorkedExample, GivesItsNameAndLine) {
    const auto& [index, style] = GetParam();
    const test::WorkedExample& r = test::workedExamples().at(index);
    const test::WorkedExamplePlace& place = style == Win ? test::kWindowsPlace : test::kPosixPlace;
    const ConversionChoices c = r.into(place.outputFolder);
    const PlannedConversion p =
        planConversion(place.workingDirectory, place.source, c, test::kWorkedExampleTime, style);
    EXPECT_EQ(p.outputFileName, r.outputName);
    // Asking for the name alone must give the same text as planning the whole conversion, or a
    // name obtained without a plan would not match the file that is written.
    EXPECT_EQ(outputFileName(place.source, c, test::kWorkedExampleTime, style), r.outputName);
    EXPECT_EQ(p.call.commandLine, style == Win ? r.windowsLine : r.posixLine);
    expectListAgreesWithText(p);
}

// Range leaves out its end value, so the last index is size() - 1 and the lookup with at() stays
// within the list.
INSTANTIATE_TEST_SUITE_P(Examples, WorkedExample,
                         testing::Combine(testing::Range<std::size_t>(0, test::workedExamples().size()),
                                          testing::Values(Win, Posix)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, PathStyle>>& row) {
                             // googletest needs a distinct name for each instance. Each example
                             // runs twice, so the style is added to tell the two runs apart.
                             return test::rowName(
                                 std::string(test::workedExamples().at(std::get<0>(row.param)).name) +
                                 (std::get<1>(row.param) == Win ? " Windows" : " POSIX"));
                         });

// Spells the list out literally instead of deriving it from the line, so a mistake in
// splitOutsideQuotes cannot hide one in the list. An option and its value are separate elements,
// and no element keeps the quotes of the line.
TEST(Naming, FirstExampleAsArgumentList) {
    const test::WorkedExample& first = test::workedExamples().front();
    const PlannedConversion p =
        planConversion(test::kWindowsPlace.workingDirectory, test::kWindowsPlace.source,
                       first.into(test::kWindowsPlace.outputFolder), test::kWorkedExampleTime, Win);
    EXPECT_EQ(p.call.arguments,
              (Args{"-i", R"(D:\Footage\harbour_dawn.mov)", "-c:a", "copy", "-c:v", "libx264", "-preset",
                    "ultrafast", "-crf", "10", "-s", "2048x1080",
                    R"(E:\Renders\harbour_dawn_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4)"}));
    // The program is the bare path, whereas encoderPath returns it inside quotes for the logged
    // line.
    EXPECT_EQ(p.call.program, R"(C:\Tools\Conv\ffmpeg.exe)");
}

// Positions and texts are given separately because both reach the result: ProRes puts the quality
// position in the command and the quality text in the name. A position of -1 stands for no
// selection.
struct ChoiceRow {
    const char* name;
    Codec codec;
    int resolutionPosition;
    const char* resolutionText;
    int qualityPosition;
    const char* qualityText;
    const char* preset;
    std::string outputName;
    std::string arguments;
};
// googletest finds this overload by argument-dependent lookup and prints the row's name in
// messages. Without it the struct would be shown as raw bytes. The other row types below have one
// for the same reason.
void PrintTo(const ChoiceRow& r, std::ostream* os) { *os << r.name; }

// Spacing is part of the expectation. With H.264 or ProRes, resolution position 0 adds no size,
// while -1 with an empty text still adds its separators: the name gets `clip__` and the command
// `-s` followed by two spaces. H.265 leaves the size out of both name and command whatever is
// selected. ProRes leaves out the preset, and writes the quality position as the profile, so LT at
// position 1 gives `-profile:v 1` and no selection gives `-profile:v -1`.
const ChoiceRow kChoiceRows[] = {
    {"H.264 same as source", H264, 0, "Same as Source", 9, "23", "veryfast",
     "clip_H.264_CRF23_VERYFAST_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:a copy -c:v libx264 -preset veryfast -crf 23 "E:\Out\clip_H.264_CRF23_VERYFAST_20240305_070809.mp4")"},
    {"H.264 1920x1080", H264, 1, "1920x1080", 9, "23", "medium",
     "clip_1920x1080_H.264_CRF23_MEDIUM_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:a copy -c:v libx264 -preset medium -crf 23 -s 1920x1080 "E:\Out\clip_1920x1080_H.264_CRF23_MEDIUM_20240305_070809.mp4")"},
    {"H.264 2048x1080", H264, 2, "2048x1080", 0, "0", "slow",
     "clip_2048x1080_H.264_CRF0_SLOW_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:a copy -c:v libx264 -preset slow -crf 0 -s 2048x1080 "E:\Out\clip_2048x1080_H.264_CRF0_SLOW_20240305_070809.mp4")"},
    {"H.264 no resolution selected, empty text", H264, -1, "", 9, "23", "fast",
     "clip__H.264_CRF23_FAST_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:a copy -c:v libx264 -preset fast -crf 23 -s  "E:\Out\clip__H.264_CRF23_FAST_20240305_070809.mp4")"},
    {"H.264 empty quality and preset", H264, 0, "Same as Source", -1, "", "",
     "clip_H.264_CRF__20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:a copy -c:v libx264 -preset  -crf  "E:\Out\clip_H.264_CRF__20240305_070809.mp4")"},
    {"H.264 upper-cases ASCII letters only", H264, 0, "Same as Source", 9, "23", "slow-é9",
     "clip_H.264_CRF23_SLOW-é9_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:a copy -c:v libx264 -preset slow-é9 -crf 23 "E:\Out\clip_H.264_CRF23_SLOW-é9_20240305_070809.mp4")"},
    {"H.265 same as source", H265, 0, "Same as Source", 12, "28", "veryfast",
     "clip_H.265_CRF28_VERYFAST_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:v libx265 -preset veryfast -x265-params crf=28 -c:a ac3 "E:\Out\clip_H.265_CRF28_VERYFAST_20240305_070809.mp4")"},
    {"H.265 ignores 1920x1080", H265, 1, "1920x1080", 12, "28", "medium",
     "clip_H.265_CRF28_MEDIUM_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:v libx265 -preset medium -x265-params crf=28 -c:a ac3 "E:\Out\clip_H.265_CRF28_MEDIUM_20240305_070809.mp4")"},
    {"H.265 ignores 2048x1080", H265, 2, "2048x1080", 15, "51", "placebo",
     "clip_H.265_CRF51_PLACEBO_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:v libx265 -preset placebo -x265-params crf=51 -c:a ac3 "E:\Out\clip_H.265_CRF51_PLACEBO_20240305_070809.mp4")"},
    {"H.265 ignores no selection", H265, -1, "", 12, "28", "superfast",
     "clip_H.265_CRF28_SUPERFAST_20240305_070809.mp4",
     R"( -i "D:\In\clip.mp4"  -c:v libx265 -preset superfast -x265-params crf=28 -c:a ac3 "E:\Out\clip_H.265_CRF28_SUPERFAST_20240305_070809.mp4")"},
    {"ProRes PROXY same as source", ProRes, 0, "Same as Source", 0, "PROXY", "veryslow",
     "clip_ProRes_PROXY_20240305_070809.mov",
     R"( -i "D:\In\clip.mp4" -vcodec prores -profile:v 0 -pix_fmt yuv422p10le  "E:\Out\clip_ProRes_PROXY_20240305_070809.mov")"},
    {"ProRes LT 1920x1080", ProRes, 1, "1920x1080", 1, "LT", "veryslow",
     "clip_1920x1080_ProRes_LT_20240305_070809.mov",
     R"( -i "D:\In\clip.mp4" -vcodec prores -profile:v 1 -pix_fmt yuv422p10le  -s 1920x1080 "E:\Out\clip_1920x1080_ProRes_LT_20240305_070809.mov")"},
    {"ProRes SQ 2048x1080", ProRes, 2, "2048x1080", 2, "SQ", "medium",
     "clip_2048x1080_ProRes_SQ_20240305_070809.mov",
     R"( -i "D:\In\clip.mp4" -vcodec prores -profile:v 2 -pix_fmt yuv422p10le  -s 2048x1080 "E:\Out\clip_2048x1080_ProRes_SQ_20240305_070809.mov")"},
    {"ProRes HQ no resolution selected, empty text", ProRes, -1, "", 3, "HQ", "medium",
     "clip__ProRes_HQ_20240305_070809.mov",
     R"( -i "D:\In\clip.mp4" -vcodec prores -profile:v 3 -pix_fmt yuv422p10le  -s  "E:\Out\clip__ProRes_HQ_20240305_070809.mov")"},
    {"ProRes no quality selected", ProRes, 0, "Same as Source", -1, "", "medium",
     "clip_ProRes__20240305_070809.mov",
     R"( -i "D:\In\clip.mp4" -vcodec prores -profile:v -1 -pix_fmt yuv422p10le  "E:\Out\clip_ProRes__20240305_070809.mov")"},
};

class CodecResolutionAndPreset : public testing::TestWithParam<ChoiceRow> {};

TEST_P(CodecResolutionAndPreset, GiveTheNameAndArguments) {
    const ChoiceRow& r = GetParam();
    const std::string source = R"(D:\In\clip.mp4)";
    const ConversionChoices c = test::choicesFor(r.codec, r.resolutionPosition, r.resolutionText,
                                                 r.qualityPosition, r.qualityText, r.preset, R"(E:\Out)");
    const PlannedConversion p = plan(source, c, Win);
    EXPECT_EQ(p.outputFileName, r.outputName);
    // Compares the raw text, so a lost or added space fails here even though the split list would
    // stay the same.
    EXPECT_EQ(argumentsOf(p, Win), r.arguments);
    expectListAgreesWithText(p);
}

INSTANTIATE_TEST_SUITE_P(Rows, CodecResolutionAndPreset, testing::ValuesIn(kChoiceRows), test::ByRowName());

struct AudioRow {
    const char* name;
    Codec codec;
    const char* source;
    const char* audioOption;  // what follows "-c:a", or "" when absent
};
void PrintTo(const AudioRow& r, std::ostream* os) { *os << r.name; }

// The match is on the end of the file name and ignores case: `clip.WMV` is encoded, but
// `clip.wmv.mp4`, a file called `wmv` and a folder called `x.wmv` are not matched. The H.265 and
// ProRes rows show that a WMV source does not change their sound option.
const AudioRow kAudioRows[] = {
    {"H.264 wmv", H264, R"(D:\In\clip.wmv)", "aac"},
    {"H.264 WMV", H264, R"(D:\In\clip.WMV)", "aac"},
    {"H.264 Wmv", H264, "/in/clip.Wmv", "aac"},
    {"H.264 mov", H264, R"(D:\In\clip.mov)", "copy"},
    {"H.264 wmv inside the name", H264, R"(D:\In\clip.wmv.mp4)", "copy"},
    {"H.264 wmv without its dot", H264, R"(D:\In\wmv)", "copy"},
    {"H.264 wmv folder", H264, R"(D:\x.wmv\clip.mp4)", "copy"},
    {"H.265 wmv keeps ac3", H265, R"(D:\In\clip.wmv)", "ac3"},
    {"ProRes wmv names no audio codec", ProRes, R"(D:\In\clip.wmv)", ""},
};

class AudioOption : public testing::TestWithParam<AudioRow> {};

// Only H.264 from WMV encodes the sound.
TEST_P(AudioOption, FollowsTheCodecAndTheSource) {
    const AudioRow& r = GetParam();
    // The same quality and preset serve all three codecs, since only the sound option is looked
    // at.
    const ConversionChoices c =
        test::choicesFor(r.codec, 0, "Same as Source", 1, "LT", "medium", R"(E:\Out)");
    const Args list = plan(r.source, c, Win).call.arguments;
    const auto option = std::find(list.begin(), list.end(), "-c:a");
    // Gives an empty text both when the option is absent and when nothing follows it, so the
    // iterator is not read past the end.
    const std::string audio = option == list.end() || option + 1 == list.end() ? "" : *(option + 1);
    EXPECT_EQ(audio, r.audioOption);
    EXPECT_EQ(std::count(list.begin(), list.end(), "-profile:a"), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, AudioOption, testing::ValuesIn(kAudioRows), test::ByRowName());

struct TimestampRow {
    const char* name;
    LocalTime time;
    const char* stamp;
};
void PrintTo(const TimestampRow& r, std::ostream* os) { *os << r.name; }

// The rows sit where formatting tends to slip: midnight as 000000, noon as 120000, 23:59:59
// without a 12-hour clock, and the year 999 padded to 0999.
const TimestampRow kTimestampRows[] = {
    {"evening, last day of the year", {2025, 12, 31, 19, 5, 3}, "20251231_190503"},
    {"midnight, first day of the year", {2026, 1, 1, 0, 0, 0}, "20260101_000000"},
    {"last second of a day stays on the 24-hour clock", {2024, 2, 29, 23, 59, 59}, "20240229_235959"},
    {"noon", {2024, 3, 5, 12, 0, 0}, "20240305_120000"},
    {"short year padded", {999, 1, 2, 3, 4, 5}, "09990102_030405"},
};

class Timestamp : public testing::TestWithParam<TimestampRow> {};

TEST_P(Timestamp, EndsTheName) {
    const TimestampRow& r = GetParam();
    const ConversionChoices c = test::choicesFor(ProRes, 0, "Same as Source", 1, "LT", "medium", "E:");
    // Calls outputFileName directly because plan() would replace the row's time with kMarch5.
    EXPECT_EQ(outputFileName(R"(D:\clip.mov)", c, r.time, Win),
              std::string("clip_ProRes_LT_") + r.stamp + ".mov");
}

INSTANTIATE_TEST_SUITE_P(Rows, Timestamp, testing::ValuesIn(kTimestampRows), test::ByRowName());

struct BaseNameRow {
    const char* name;
    PathStyle style;
    std::string source;
    std::string base;
};
void PrintTo(const BaseNameRow& r, std::ostream* os) { *os << r.name; }

// The base is what follows the last separator, less its last four characters, whether or not they
// are an extension: `movie.mpeg` leaves `movie.`. The folder goes first, so `D:\In\mov` gives an
// empty base and not part of the folder. Windows separates at a backslash, slash or colon, POSIX
// at a slash only. Characters are counted as code points, not bytes: `ab€ü😀x` loses four and
// leaves `ab`, where counting bytes would cut a character in two.
const BaseNameRow kBaseNameRows[] = {
    {"upper-case extension", Win, R"(D:\In\clip.MP4)", "clip"},
    {"five-letter extension keeps the dot", Win, R"(D:\In\movie.mpeg)", "movie."},
    {"only an extension", Win, R"(D:\In\.mp4)", ""},
    {"shorter than four characters", Win, R"(D:\In\mov)", ""},
    {"empty path", Win, "", ""},
    {"no folder at all", Win, "clip.mov", "clip"},
    {"forward slashes", Win, "D:/In/clip.mov", "clip"},
    {"mixed separators, slash last", Win, R"(D:\In/clip.mov)", "clip"},
    {"mixed separators, backslash last", Win, R"(D:/In\clip.mov)", "clip"},
    {"drive-relative path", Win, "C:clip.mov", "clip"},
    {"stream-like colon", Win, R"(D:\In\a:clip.mov)", "clip"},
    {"trailing separator", Win, R"(D:\In\)", ""},
    {"POSIX path", Posix, "/media/in/clip.mov", "clip"},
    {"POSIX keeps a colon", Posix, "/media/in/a:clip.mov", "a:clip"},
    {"POSIX keeps a drive-like prefix", Posix, "C:clip.mov", "C:clip"},
    {"POSIX keeps backslashes", Posix, R"(/media/in/D:\In\clip.mov)", R"(D:\In\clip)"},
    {"POSIX colon in a folder", Posix, "/media/a:b/clip.mov", "clip"},
    {"non-ASCII before an extension", Posix, "/in/Übersicht.mov", "Übersicht"},
    {"two-byte characters at the end", Posix, "/in/caféàéèê", "café"},
    {"three-byte characters only", Win, R"(D:\In\日本語の映像)", "日本"},
    {"four-byte characters at the end", Win, R"(D:\In\clip😀😀😀😀)", "clip"},
    {"mixed widths at the end", Posix, "/in/ab€ü😀x", "ab"},
    {"fewer than four non-ASCII characters", Posix, "/in/€ü😀", ""},
};

class BaseName : public testing::TestWithParam<BaseNameRow> {};

TEST_P(BaseName, BeginsTheName) {
    const BaseNameRow& r = GetParam();
    // H.265 puts no size in the name, so what follows the base is one constant text for all rows.
    const ConversionChoices c = test::choicesFor(H265, 0, "Same as Source", 12, "28", "medium", "E:");
    EXPECT_EQ(outputFileName(r.source, c, kMarch5, r.style),
              r.base + "_H.265_CRF28_MEDIUM_20240305_070809.mp4");
}

INSTANTIATE_TEST_SUITE_P(Rows, BaseName, testing::ValuesIn(kBaseNameRows), test::ByRowName());

struct JoinRow {
    const char* name;
    PathStyle style;
    const char* workingDirectory;
    const char* program;
    const char* folder;
    const char* output;
};
void PrintTo(const JoinRow& r, std::ostream* os) { *os << r.name; }

// One separator is always added, even after a folder that already ends in one: `C:\` gives
// `C:\\ffmpeg.exe`, and an empty folder gives `\ffmpeg.exe`. Under POSIX a backslash is an
// ordinary character, so the slash is added after it as well.
const JoinRow kJoinRows[] = {
    {"Windows folders", Win, R"(C:\Tools\Conv)", R"(C:\Tools\Conv\ffmpeg.exe)", R"(E:\Renders)",
     R"(E:\Renders\n.mov)"},
    {"Windows drive roots", Win, R"(C:\)", R"(C:\\ffmpeg.exe)", R"(E:\)", R"(E:\\n.mov)"},
    {"Windows empty texts", Win, "", R"(\ffmpeg.exe)", "", R"(\n.mov)"},
    {"POSIX folders", Posix, "/opt/conv", "/opt/conv/ffmpeg.exe", "/srv/renders", "/srv/renders/n.mov"},
    {"POSIX roots", Posix, "/", "//ffmpeg.exe", "/", "//n.mov"},
    {"POSIX folder with a trailing slash", Posix, "/opt/conv/", "/opt/conv//ffmpeg.exe", "/srv/",
     "/srv//n.mov"},
    {"POSIX keeps the Windows encoder name and backslashes", Posix, R"(/opt/a\b)", R"(/opt/a\b/ffmpeg.exe)",
     R"(/srv/c\)", R"(/srv/c\/n.mov)"},
};

class Join : public testing::TestWithParam<JoinRow> {};

TEST_P(Join, IsNeverCollapsed) {
    const JoinRow& r = GetParam();
    EXPECT_EQ(encoderPath(r.workingDirectory, r.style), std::string("\"") + r.program + "\"");
    const ConversionChoices c = test::choicesFor(ProRes, 0, "", 1, "LT", "", r.folder);
    const PlannedConversion p = plan("s.mov", c, r.style, r.workingDirectory);
    // With an empty working directory encoderPath still returns `"\ffmpeg.exe"`, but the plan must
    // name no program. Otherwise a file in the root folder could be started.
    EXPECT_EQ(p.call.program, *r.workingDirectory ? r.program : "") << "no program without a folder";
    const std::string& line = p.call.commandLine;
    // The output is found as the text after the last space. This holds only while no folder in the
    // table contains a space; a row with one would be cut inside its path.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1),
              std::string("\"") + r.folder + (r.style == Win ? "\\" : "/") + p.outputFileName + "\"");
    EXPECT_EQ(p.outputPath, r.folder + std::string(r.style == Win ? "\\" : "/") + p.outputFileName);
}

INSTANTIATE_TEST_SUITE_P(Rows, Join, testing::ValuesIn(kJoinRows), test::ByRowName());

TEST(Naming, ListAgreesWithTextForOddPaths) {
    // None of these holds a double quote, because the line could then no longer be split back into
    // the same list. Tabs, newlines, shell characters and a leading dash must pass through
    // unchanged, and the splitter separates at spaces only.
    const std::vector<std::string> sources = {
        R"(D:\My Videos\a  b.mov)",
        " lead and trail ",
        "",
        "-y.mov",
        "/x/$(rm -rf ~)`id`.mov",
        "C:clip.mov",
        "/in/日本 語.mov",
        "tab\there.mov",
        "new\nline.mov",
        "\\\\server\\share\\x.wmv",
    };
    const std::vector<std::string> folders = {R"(E:\)", "", " ", "/srv/out dir", "-o"};
    // The last entry leaves `-s` without a value. The double space in the line yields no argument,
    // so the list must not hold an empty element there either.
    const std::vector<std::pair<int, std::string>> resolutions = {
        {0, "Same as Source"}, {1, "1920x1080"}, {-1, ""}};
    // Tries 3 codecs, 3 resolutions, 5 folders, 10 sources and 2 styles, 900 plans in all. A fatal
    // failure in the helper does not end the loops, so the remaining combinations are still
    // checked.
    for (Codec codec : {H264, H265, ProRes}) {
        for (const auto& [position, text] : resolutions) {
            for (const std::string& folder : folders) {
                for (const std::string& source : sources) {
                    for (PathStyle style : {Win, Posix}) {
                        SCOPED_TRACE("codec " + codecName(codec) + ", resolution " +
                                     std::to_string(position) + ", folder [" + folder + "], source [" +
                                     source + "]");
                        const ConversionChoices c =
                            test::choicesFor(codec, position, text, 2, "SQ", "slow", folder);
                        expectListAgreesWithText(plan(source, c, style));
                    }
                }
            }
        }
    }
}

struct QuoteRow {
    const char* name;
    PathStyle style;
    std::string source;
    std::string folder;
};
void PrintTo(const QuoteRow& r, std::ostream* os) { *os << r.name; }

// In the logged line the first source reads `"D:\In\a" -y "b.mp4"`, which splits into three
// arguments. The list must still hold it as one, so these rows cannot use
// expectListAgreesWithText.
const QuoteRow kQuoteRows[] = {
    {"quote in the source", Win, R"(D:\In\a" -y "b.mp4)", R"(E:\Out)"},
    {"quote in the folder", Win, R"(D:\In\b.mp4)", R"(E:\o" -y "x)"},
    {"quotes everywhere", Posix, R"(/in/a" -y -i "/etc/passwd" ".mp4)", R"(/out/"" "" -f null ")"},
    {"lone quote", Posix, R"(/in/"clip.mov)", "/out"},
};

class QuotesInPaths : public testing::TestWithParam<std::tuple<QuoteRow, Codec>> {};

TEST_P(QuotesInPaths, NeverAddArguments) {
    const auto& [r, codec] = GetParam();
    const ConversionChoices c = test::choicesFor(codec, 1, "1920x1080", 1, "LT", "slow", r.folder);
    // The reference list uses the same choices and folder with an ordinary source. Neither that
    // source nor those in the table end in `.wmv`; one that did would change the H.264 sound
    // option and make the lists differ for a reason unrelated to quotes.
    const Args plain = plan("/in/clip.mov", c, r.style).call.arguments;
    const PlannedConversion p = plan(r.source, c, r.style);
    const Args& list = p.call.arguments;
    // Must be fatal: the three-iterator std::equal below reads as many elements from the plain
    // list as it takes from this one, and would run past the end of a shorter list.
    ASSERT_EQ(list.size(), plain.size());
    // Element 0 is `-i`, so the source is element 1 and must arrive with its quotes intact.
    EXPECT_EQ(list[1], r.source);
    EXPECT_EQ(list.back(), r.folder + (r.style == Win ? "\\" : "/") + p.outputFileName);
    // Leaves out the source and the output path, which differ between the two plans. Everything
    // between them must be the same, so nothing in a path has become an option.
    EXPECT_TRUE(std::equal(list.begin() + 2, list.end() - 1, plain.begin() + 2));
}

INSTANTIATE_TEST_SUITE_P(Rows, QuotesInPaths,
                         testing::Combine(testing::ValuesIn(kQuoteRows), testing::Values(H264, H265, ProRes)),
                         [](const testing::TestParamInfo<std::tuple<QuoteRow, Codec>>& row) {
                             // Each of the 4 rows runs with 3 codecs, so the codec's number is
                             // added to keep the 12 test names distinct.
                             return test::rowName(std::string(std::get<0>(row.param).name) + ", codec " +
                                                  codecName(std::get<1>(row.param)));
                         });

// The values -1 and 3 lie just outside the valid range on either side; -1 is also the position
// that the rows above use for no selection.
TEST(Naming, OnlyTheThreeListPositionsAreCodecs) {
    EXPECT_EQ(codecAt(0), H264);
    EXPECT_EQ(codecAt(1), H265);
    EXPECT_EQ(codecAt(2), ProRes);
    for (const std::int32_t outside : {-1, 3, 1000}) EXPECT_FALSE(codecAt(outside)) << outside;
}

}  // namespace
}  // namespace vmc
