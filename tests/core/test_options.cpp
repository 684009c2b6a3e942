#include "core/ConversionOptions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "RowName.h"

namespace vmc {
namespace {

// The user's picks, as the window hands them over.
enum class List { Codec, Quality, Preset, Resolution };
struct Pick {
    List list;
    int position;
};

struct Shown {
    std::string codec, resolution, quality, preset;
    std::size_t qualityCount;
    bool presetEnabled, resolutionEnabled;
};

struct Case {
    const char* name;
    std::vector<Pick> picks;
    Shown expected;
};

ConversionOptions started() {
    ConversionOptions o;
    o.createTablesAndSelectCodec();
    o.finishStartup("Same as Source");
    return o;
}

void apply(ConversionOptions& o, const Pick& p) {
    switch (p.list) {
        case List::Codec:
            o.pickCodec(p.position);
            break;
        case List::Quality:
            o.pickQuality(p.position);
            break;
        case List::Preset:
            o.pickSpeed(p.position);
            break;
        case List::Resolution:
            o.pickResolution(p.position);
            break;
    }
}

constexpr int H264 = 0, H265 = 1, ProRes = 2;

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kSequences[] = {
    {"at start", {}, {"H.264", "2048x1080", "10", "ultrafast", 16, true, true}},
    {"first switch to H.265",
     {{List::Codec, H265}},
     {"H.265 (HEVC)", "2048x1080", "10", "veryslow", 16, true, false}},
    {"first switch to ProRes keeps the previous speed shown",
     {{List::Codec, ProRes}},
     {"ProRes 422", "2048x1080", "LT", "ultrafast", 4, false, true}},
    {"ProRes after H.265 shows H.265's speed",
     {{List::Codec, H265}, {List::Codec, ProRes}},
     {"ProRes 422", "2048x1080", "LT", "veryslow", 4, false, true}},
    {"H.264 choices survive a visit to ProRes",
     {{List::Quality, 11}, {List::Preset, 5}, {List::Codec, ProRes}, {List::Codec, H264}},
     {"H.264", "2048x1080", "20", "medium", 16, true, true}},
    {"H.265 memory is its own: back to H.264",
     {{List::Codec, H265}, {List::Quality, 12}, {List::Preset, 4}, {List::Codec, H264}},
     {"H.264", "2048x1080", "10", "ultrafast", 16, true, true}},
    {"H.265 memory is its own: and back to H.265",
     {{List::Codec, H265}, {List::Quality, 12}, {List::Preset, 4}, {List::Codec, H264}, {List::Codec, H265}},
     {"H.265 (HEVC)", "2048x1080", "25", "fast", 16, true, false}},
    {"a ProRes profile comes back after many switches",
     {{List::Codec, ProRes},
      {List::Quality, 3},
      {List::Codec, H264},
      {List::Codec, H265},
      {List::Codec, H264},
      {List::Codec, ProRes}},
     {"ProRes 422", "2048x1080", "HQ", "ultrafast", 4, false, true}},
    {"a pick in the disabled speed list under ProRes is not remembered",
     {{List::Codec, ProRes}, {List::Preset, 7}, {List::Codec, H264}},
     {"H.264", "2048x1080", "10", "ultrafast", 16, true, true}},
    {"a disabled resolution keeps its selection",
     {{List::Resolution, 1}, {List::Codec, H265}, {List::Codec, H264}},
     {"H.264", "1920x1080", "10", "ultrafast", 16, true, true}},
};

class SwitchingSequence : public testing::TestWithParam<Case> {};

TEST_P(SwitchingSequence, ShowsWhatTheCodecRemembers) {
    const Case& c = GetParam();
    ConversionOptions o = started();
    for (const Pick& p : c.picks) apply(o, p);
    EXPECT_EQ(o.codecList().selectedText(), c.expected.codec);
    EXPECT_EQ(o.resolutionList().selectedText(), c.expected.resolution);
    EXPECT_EQ(o.qualityList().selectedText(), c.expected.quality);
    EXPECT_EQ(o.speedList().selectedText(), c.expected.preset);
    EXPECT_EQ(o.qualityList().items.size(), c.expected.qualityCount);
    EXPECT_EQ(o.speedList().enabled, c.expected.presetEnabled);
    EXPECT_EQ(o.presetLabelEnabled(), c.expected.presetEnabled);
    EXPECT_EQ(o.resolutionList().enabled, c.expected.resolutionEnabled);
    EXPECT_EQ(o.resolutionLabelEnabled(), c.expected.resolutionEnabled);
}

INSTANTIATE_TEST_SUITE_P(Rows, SwitchingSequence, testing::ValuesIn(kSequences), test::ByRowName());

TEST(ConversionOptions, QualityListNeverAccumulates) {
    ConversionOptions o = started();
    const std::vector<std::string> crf = {"0",  "1",  "2",  "4",  "6",  "8",  "10", "12",
                                          "14", "16", "18", "20", "25", "30", "40", "51"};
    for (int round = 0; round < 5; ++round) {
        apply(o, {List::Codec, ProRes});
        EXPECT_EQ(o.qualityList().items, (std::vector<std::string>{"PROXY", "LT", "SQ", "HQ"}));
        apply(o, {List::Codec, round % 2 ? H264 : H265});
        EXPECT_EQ(o.qualityList().items, crf);
    }
}

TEST(ConversionOptions, TranslatedSameAsSourceOnlyChangesTheText) {
    ConversionOptions o;
    o.createTablesAndSelectCodec();
    o.finishStartup("Wie Quelle");
    EXPECT_EQ(o.resolutionList().items, (std::vector<std::string>{"Wie Quelle", "1920x1080", "2048x1080"}));
    EXPECT_EQ(o.resolutionList().selected, 2);
}

TEST(ConversionOptions, PicksOutsideTheListsChangeNothing) {
    ConversionOptions o = started();
    for (const int outside : {-1, 1 << 30}) {
        for (const List list : {List::Codec, List::Quality, List::Preset, List::Resolution})
            apply(o, {list, outside});
    }
    apply(o, {List::Codec, static_cast<int>(kCodecCount)});
    apply(o, {List::Quality, 16});
    apply(o, {List::Preset, 9});
    apply(o, {List::Resolution, 3});
    EXPECT_EQ(o.codecList().selectedText(), "H.264");
    EXPECT_EQ(o.qualityList().selectedText(), "10");
    EXPECT_EQ(o.speedList().selectedText(), "ultrafast");
    EXPECT_EQ(o.resolutionList().selectedText(), "2048x1080");
}

TEST(ConversionOptions, NoChoicesBeforeACodecIsSelected) {
    ConversionOptions o;
    EXPECT_FALSE(o.choices("/out"));
    o.createTablesAndSelectCodec();
    o.finishStartup("Same as Source");
    apply(o, {List::Resolution, 0});
    apply(o, {List::Codec, ProRes});
    apply(o, {List::Quality, 3});
    const std::optional<ConversionChoices> c = o.choices("/out");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->codec, Codec::ProRes422);
    EXPECT_EQ(c->resolutionPosition, 0);
    EXPECT_EQ(c->resolutionText, "Same as Source");
    EXPECT_EQ(c->qualityPosition, 3);
    EXPECT_EQ(c->qualityText, "HQ");
    EXPECT_EQ(c->presetText, "ultrafast");
    EXPECT_EQ(c->outputFolder, "/out");
}

}  // namespace
}  // namespace vmc
