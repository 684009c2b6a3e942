#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

namespace vmc {

// Adding a codec: an enumerator here and its row in kCodecs below. The build stops on a row missing or out
// of place (the checks under the table), on a switch over Codec without it (-Werror=switch), on an argument
// string with an unknown slot or without its paths, and on a sound rule at odds with {audio} (Naming.cpp);
// test_codecs checks the row. The row alone drives the option lists, the name, the command, the sound
// advice and the tests' and benchmarks' codec lists. Nothing checks MainForm.ui's items, kept for Designer.
enum class Codec { H264, H265, ProRes422 };
inline constexpr std::size_t kCodecCount = 3;

// What the selected quality tells the encoder.
enum class QualityMeaning {
    RateFactor,  // its text, a constant rate factor
    Profile,     // its position, a profile number; the text only names it
};

using ChoiceList = std::span<const std::string_view>;

// What the arguments do with the source's sound. The container must hold a copied sound as it is; a
// sound encoded anew always fits.
enum class Sound {
    Copied,   // by {audio}
    Encoded,  // by the arguments' own audio codec, or the container's default one
};

inline constexpr std::string_view kCrfValues[] = {"0",  "1",  "2",  "4",  "6",  "8",  "10", "12",
                                                  "14", "16", "18", "20", "25", "30", "40", "51"};
inline constexpr std::string_view kProResProfiles[] = {"PROXY", "LT", "SQ", "HQ"};
inline constexpr std::string_view kSpeedPresets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                                     "medium",    "slow",      "slower",   "veryslow"};
// MP4 cannot hold WMA, the sound of a WMV source.
inline constexpr std::string_view kSoundMp4CannotHold[] = {".wmv"};

// Everything that varies by codec.
//
// `arguments` is the encoder's argument string with slots: {source} and {output}, each always one whole
// argument; {audio}, the audio codec for the source: "copy", or "aac" for a source `soundEncodedFrom`
// names; {preset}; {quality}, as `qualityMeaning` says; {size}, " -s " and the resolution, or nothing for
// the source's own frame size.
struct CodecRow {
    Codec codec;
    std::string_view listText;   // as the codec list shows it
    std::string_view nameTag;    // in the output name, before the quality text
    std::string_view extension;  // lower case, with its dot
    std::string_view container;  // the output's container, as the advice on a sound it cannot hold names it
    std::string_view arguments;
    Sound sound;  // Copied exactly when the arguments have {audio}
    // Extensions (lower case, with the dot) of sources whose sound the container cannot hold, so that a
    // copy would fail; only for Copied.
    ChoiceList soundEncodedFrom;
    ChoiceList qualities;
    QualityMeaning qualityMeaning;
    std::int32_t firstQuality;  // selected until the user picks another quality for this codec
    // Empty: the codec takes no speed; the speed list is disabled and keeps what the previous codec left.
    ChoiceList speeds;
    std::int32_t firstSpeed;
    // Whether the output size is in the command and the name; otherwise the resolution list is disabled.
    bool resolutionApplies;
};

inline constexpr CodecRow kCodecs[] = {
    {.codec = Codec::H264,
     .listText = "H.264",
     .nameTag = "_H.264_CRF",
     .extension = ".mp4",
     .container = "MP4",
     .arguments = " -i {source}  -c:a {audio} -c:v libx264 -preset {preset} -crf {quality}{size} {output}",
     .sound = Sound::Copied,
     .soundEncodedFrom = kSoundMp4CannotHold,
     .qualities = kCrfValues,
     .qualityMeaning = QualityMeaning::RateFactor,
     .firstQuality = 6,
     .speeds = kSpeedPresets,
     .firstSpeed = 0,
     .resolutionApplies = true},
    {.codec = Codec::H265,
     .listText = "H.265 (HEVC)",
     .nameTag = "_H.265_CRF",
     .extension = ".mp4",
     .container = "MP4",
     .arguments = " -i {source}  -c:v libx265 -preset {preset} -x265-params crf={quality} -c:a ac3 {output}",
     .sound = Sound::Encoded,
     .soundEncodedFrom = {},
     .qualities = kCrfValues,
     .qualityMeaning = QualityMeaning::RateFactor,
     .firstQuality = 6,
     .speeds = kSpeedPresets,
     .firstSpeed = 8,
     .resolutionApplies = false},
    // No "-profile:a": the profile number means nothing to the audio encoder (3 asks AAC for an
    // experimental profile). The pixel format makes a 4:4:4 source still come out as ProRes 422. Without
    // an audio codec, the encoder encodes the sound with the container's default one.
    {.codec = Codec::ProRes422,
     .listText = "ProRes 422",
     .nameTag = "_ProRes_",
     .extension = ".mov",
     .container = "MOV",
     .arguments = " -i {source} -vcodec prores -profile:v {quality} -pix_fmt yuv422p10le {size} {output}",
     .sound = Sound::Encoded,
     .soundEncodedFrom = {},
     .qualities = kProResProfiles,
     .qualityMeaning = QualityMeaning::Profile,
     .firstQuality = 1,
     .speeds = {},
     .firstSpeed = 0,
     .resolutionApplies = true},
};

namespace codec_checks {

// No default: an enumerator without a case stops the build, and the cases tie kCodecCount to the enumeration.
constexpr bool isCodec(Codec codec) {
    switch (codec) {
        case Codec::H264:
        case Codec::H265:
        case Codec::ProRes422:
            return true;
    }
    return false;
}
static_assert(isCodec(static_cast<Codec>(kCodecCount - 1)) && !isCodec(static_cast<Codec>(kCodecCount)),
              "kCodecCount must count the enumerators of Codec");

constexpr bool rowsInOrder() {
    for (std::size_t i = 0; i < std::size(kCodecs); ++i)
        if (kCodecs[i].codec != static_cast<Codec>(i)) return false;
    return true;
}
static_assert(std::size(kCodecs) == kCodecCount, "kCodecs needs one row per codec");
static_assert(rowsInOrder(), "a row of kCodecs stands at its codec's position");

}  // namespace codec_checks

constexpr const CodecRow& codecRow(Codec codec) { return kCodecs[static_cast<std::size_t>(codec)]; }

// The codec at a position of the codec list; nullopt outside it.
constexpr std::optional<Codec> codecAt(std::int32_t position) {
    if (position < 0 || static_cast<std::size_t>(position) >= kCodecCount) return std::nullopt;
    return static_cast<Codec>(position);
}

}  // namespace vmc
