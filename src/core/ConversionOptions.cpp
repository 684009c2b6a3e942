#include "core/ConversionOptions.h"

namespace vmc {

void ConversionOptions::createTablesAndSelectCodec() {
    proResProfiles_ = {"PROXY", "LT", "SQ", "HQ"};
    crfValues_ = {"0", "1", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20", "25", "30", "40", "51"};
    proResProfileIndex_ = 1;
    h264CrfIndex_ = 6;
    h265CrfIndex_ = 6;
    h264PresetIndex_ = 0;
    h265PresetIndex_ = 8;
    codec_.selected = 0;
}

void ConversionOptions::finishStartup(const std::string& sameAsSourceText) {
    resolution_.items.at(0) = sameAsSourceText;
    resolution_.selected = 2;
    refreshQualityChoices();
}

void ConversionOptions::refreshQualityChoices() {
    quality_.items.clear();
    quality_.selected = -1;
    const std::optional<Codec> codec = codecAt(codec_.selected);
    if (!codec) return;
    switch (*codec) {
        case Codec::H264:
            quality_.items = crfValues_;
            quality_.selected = h264CrfIndex_;
            preset_.selected = h264PresetIndex_;
            break;
        case Codec::H265:
            quality_.items = crfValues_;
            quality_.selected = h265CrfIndex_;
            preset_.selected = h265PresetIndex_;
            break;
        case Codec::ProRes422:
            // The speed list keeps whatever the previous codec left in it.
            quality_.items = proResProfiles_;
            quality_.selected = proResProfileIndex_;
            break;
    }
}

void ConversionOptions::pickCodec(std::int32_t position) {
    const std::optional<Codec> codec = codecAt(position);
    if (!codec_.holds(position) || !codec) return;
    codec_.selected = position;
    // A disabled list keeps its items and its selection: the codec's command leaves that choice out.
    preset_.enabled = *codec != Codec::ProRes422;
    resolution_.enabled = *codec != Codec::H265;
    refreshQualityChoices();
}

void ConversionOptions::pickResolution(std::int32_t position) {
    if (resolution_.holds(position)) resolution_.selected = position;
}

void ConversionOptions::pickQuality(std::int32_t position) {
    const std::optional<Codec> codec = codecAt(codec_.selected);
    if (!quality_.holds(position) || !codec) return;
    quality_.selected = position;
    switch (*codec) {
        case Codec::H264: h264CrfIndex_ = position; break;
        case Codec::H265: h265CrfIndex_ = position; break;
        case Codec::ProRes422: proResProfileIndex_ = position; break;
    }
}

void ConversionOptions::pickSpeed(std::int32_t position) {
    const std::optional<Codec> codec = codecAt(codec_.selected);
    if (!preset_.holds(position) || !codec) return;
    preset_.selected = position;
    // ProRes has no speed of its own to remember.
    if (*codec == Codec::H264) h264PresetIndex_ = position;
    if (*codec == Codec::H265) h265PresetIndex_ = position;
}

std::optional<ConversionChoices> ConversionOptions::choices(const std::string& outputFolder) const {
    const std::optional<Codec> codec = codecAt(codec_.selected);
    if (!codec) return std::nullopt;
    ConversionChoices c;
    c.codec = *codec;
    c.resolutionPosition = resolution_.selected;
    c.resolutionText = resolution_.selectedText();
    c.qualityPosition = quality_.selected;
    c.qualityText = quality_.selectedText();
    c.presetText = preset_.selectedText();
    c.outputFolder = outputFolder;
    return c;
}

}  // namespace vmc
