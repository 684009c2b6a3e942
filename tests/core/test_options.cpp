#include "core/ConversionOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vmc {
namespace {

// The user's picks, each followed by the handler the window would run.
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
        case List::Codec: o.codec.selected = p.position; o.codecComboBoxChange(); break;
        case List::Quality: o.quality.selected = p.position; o.crfComboBoxChange(); break;
        case List::Preset: o.preset.selected = p.position; o.presetComboBoxChange(); break;
        case List::Resolution: o.resolution.selected = p.position; break;  // no handler of its own
    }
}

constexpr int H264 = 0, H265 = 1, ProRes = 2;

TEST(ConversionOptions, SwitchingSequences) {
    const std::vector<Case> cases = {
        {"at start", {}, {"H.264", "2048x1080", "10", "ultrafast", 16, true, true}},
        {"first switch to H.265", {{List::Codec, H265}}, {"H.265 (HEVC)", "2048x1080", "10", "veryslow", 16, true, false}},
        {"first switch to ProRes keeps the previous speed shown",
         {{List::Codec, ProRes}}, {"ProRes 422", "2048x1080", "LT", "ultrafast", 4, false, true}},
        {"ProRes after H.265 shows H.265's speed",
         {{List::Codec, H265}, {List::Codec, ProRes}}, {"ProRes 422", "2048x1080", "LT", "veryslow", 4, false, true}},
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
         {{List::Codec, ProRes}, {List::Quality, 3}, {List::Codec, H264}, {List::Codec, H265}, {List::Codec, H264},
          {List::Codec, ProRes}},
         {"ProRes 422", "2048x1080", "HQ", "ultrafast", 4, false, true}},
        {"a pick in the disabled speed list under ProRes is not remembered",
         {{List::Codec, ProRes}, {List::Preset, 7}, {List::Codec, H264}},
         {"H.264", "2048x1080", "10", "ultrafast", 16, true, true}},
        {"a disabled resolution keeps its selection",
         {{List::Resolution, 1}, {List::Codec, H265}, {List::Codec, H264}},
         {"H.264", "1920x1080", "10", "ultrafast", 16, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionOptions o = started();
        for (const Pick& p : c.picks) apply(o, p);
        EXPECT_EQ(o.codec.selectedText(), c.expected.codec);
        EXPECT_EQ(o.resolution.selectedText(), c.expected.resolution);
        EXPECT_EQ(o.quality.selectedText(), c.expected.quality);
        EXPECT_EQ(o.preset.selectedText(), c.expected.preset);
        EXPECT_EQ(o.quality.items.size(), c.expected.qualityCount);
        EXPECT_EQ(o.preset.enabled, c.expected.presetEnabled);
        EXPECT_EQ(o.presetLabelEnabled, c.expected.presetEnabled);
        EXPECT_EQ(o.resolution.enabled, c.expected.resolutionEnabled);
        EXPECT_EQ(o.resolutionLabelEnabled, c.expected.resolutionEnabled);
    }
}

TEST(ConversionOptions, QualityListNeverAccumulates) {
    ConversionOptions o = started();
    const std::vector<std::string> crf = {"0", "1", "2", "4", "6", "8", "10", "12",
                                          "14", "16", "18", "20", "25", "30", "40", "51"};
    for (int round = 0; round < 5; ++round) {
        apply(o, {List::Codec, ProRes});
        EXPECT_EQ(o.quality.items, (std::vector<std::string>{"PROXY", "LT", "SQ", "HQ"}));
        apply(o, {List::Codec, round % 2 ? H264 : H265});
        EXPECT_EQ(o.quality.items, crf);
    }
}

TEST(ConversionOptions, TranslatedSameAsSourceOnlyChangesTheText) {
    ConversionOptions o;
    o.createTablesAndSelectCodec();
    o.finishStartup("Wie Quelle");
    EXPECT_EQ(o.resolution.items, (std::vector<std::string>{"Wie Quelle", "1920x1080", "2048x1080"}));
    EXPECT_EQ(o.resolution.selected, 2);
}

TEST(ConversionOptions, NoCodecSelectedLeavesQualityEmptyAndMemoryAlone) {
    ConversionOptions o = started();
    apply(o, {List::Codec, -1});
    EXPECT_TRUE(o.quality.items.empty());
    EXPECT_EQ(o.quality.selected, -1);
    EXPECT_TRUE(o.preset.enabled);
    o.crfComboBoxChange();  // stores nothing without a codec
    apply(o, {List::Codec, H264});
    EXPECT_EQ(o.quality.selectedText(), "10");
}

}  // namespace
}  // namespace vmc
