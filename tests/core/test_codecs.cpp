// Each row of the codec table is whole and agrees with itself; a new row is checked as soon as it exists.

#include "core/Codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/ConversionOptions.h"
#include "core/Naming.h"
#include "core/TextFormat.h"

namespace vmc {
namespace {

bool holds(ChoiceList list, std::int32_t position) {
    return position >= 0 && static_cast<std::size_t>(position) < list.size();
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A dot and lower-case letters or digits: names and sources are matched on it as it stands.
bool isExtension(std::string_view text) {
    return text.size() > 1 && text[0] == '.' &&
           text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", 1) == std::string_view::npos;
}

class CodecRows : public testing::TestWithParam<std::size_t> {
protected:
    const CodecRow& row() const { return kCodecs[GetParam()]; }
};

TEST_P(CodecRows, AreComplete) {
    const CodecRow& r = row();
    EXPECT_FALSE(r.listText.empty());
    EXPECT_FALSE(r.nameTag.empty());
    EXPECT_TRUE(isExtension(r.extension)) << r.extension;
    EXPECT_FALSE(r.container.empty());
    for (const std::string_view extension : r.soundEncodedFrom)
        EXPECT_TRUE(isExtension(extension)) << extension;
    EXPECT_FALSE(r.qualities.empty());
    for (const std::string_view quality : r.qualities) EXPECT_FALSE(quality.empty());
    EXPECT_TRUE(holds(r.qualities, r.firstQuality)) << r.firstQuality;
    EXPECT_TRUE(r.speeds.empty() || holds(r.speeds, r.firstSpeed)) << r.firstSpeed;
}

// The output name takes the size and the speed by these fields, the command by its slots: they must agree,
// or a name would claim what the command does not do.
TEST_P(CodecRows, NameAndCommandTakeTheSameChoices) {
    const CodecRow& r = row();
    EXPECT_EQ(has(r.arguments, "{size}"), r.resolutionApplies) << r.arguments;
    EXPECT_EQ(has(r.arguments, "{preset}"), !r.speeds.empty()) << r.arguments;
    EXPECT_TRUE(has(r.arguments, "{quality}")) << r.arguments;
}

// Two codecs alike in the list could not be told apart, and alike in the name would take each other's names.
// One extension is one container, which the advice names one way.
TEST_P(CodecRows, DifferFromEveryOtherRow) {
    for (std::size_t other = 0; other < kCodecCount; ++other) {
        if (other == GetParam()) continue;
        EXPECT_NE(kCodecs[other].listText, row().listText) << "row " << other;
        EXPECT_FALSE(kCodecs[other].nameTag == row().nameTag && kCodecs[other].extension == row().extension)
            << "row " << other;
        EXPECT_EQ(kCodecs[other].extension == row().extension, kCodecs[other].container == row().container)
            << "row " << other;
    }
}

// The advice on a sound the container refused suggests the rows that encode it: those must never copy it,
// and a row that copies must encode what its container cannot hold.
TEST_P(CodecRows, CopyTheSoundOnlyWhereTheRowSays) {
    const CodecRow& r = row();
    ConversionChoices choices;
    choices.codec = r.codec;
    choices.outputFolder = "/out";
    for (const std::string_view extension : {".mp4", ".MOV", ".wmv", ".WMV"}) {
        SCOPED_TRACE(extension);
        const std::string source = "/v/clip" + std::string(extension);
        const std::vector<std::string> arguments =
            planConversion("/w", source, choices, LocalTime{2024, 3, 5, 7, 8, 9}, PathStyle::Posix)
                .call.arguments;
        const auto audio = std::find(arguments.begin(), arguments.end(), "-c:a");
        const std::string codec =
            audio == arguments.end() || audio + 1 == arguments.end() ? "" : *(audio + 1);
        const bool refused = std::any_of(r.soundEncodedFrom.begin(), r.soundEncodedFrom.end(),
                                         [&](std::string_view e) { return e == asciiLower(extension); });
        const bool copied = r.sound == Sound::Copied && !refused;
        EXPECT_EQ(codec == "copy", copied) << codec;
        if (r.sound == Sound::Copied) {
            EXPECT_EQ(codec, copied ? "copy" : "aac");
        }
    }
}

// Picked for the first time, a codec shows its row: its place in the list, its qualities and first choices.
TEST_P(CodecRows, FirstPickShowsTheRow) {
    const CodecRow& r = row();
    ConversionOptions options;
    options.createTablesAndSelectCodec();
    options.finishStartup("Same as Source");
    const std::string speedBefore = options.speedList().selectedText();
    options.pickCodec(static_cast<std::int32_t>(GetParam()));
    EXPECT_EQ(options.codecList().selectedText(), r.listText);
    EXPECT_EQ(options.qualityList().items, std::vector<std::string>(r.qualities.begin(), r.qualities.end()));
    EXPECT_EQ(options.qualityList().selectedText(), r.qualities[static_cast<std::size_t>(r.firstQuality)]);
    EXPECT_EQ(options.speedList().selectedText(),
              r.speeds.empty() ? speedBefore : r.speeds[static_cast<std::size_t>(r.firstSpeed)]);
    EXPECT_EQ(options.speedList().enabled, !r.speeds.empty());
    EXPECT_EQ(options.resolutionList().enabled, r.resolutionApplies);
    const std::optional<ConversionChoices> choices = options.choices("/out");
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->codec, r.codec);
}

std::string rowName(const testing::TestParamInfo<std::size_t>& info) {
    std::string name;
    for (const char c : kCodecs[info.param].listText)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, CodecRows, testing::Range<std::size_t>(0, kCodecCount), rowName);

}  // namespace
}  // namespace vmc
