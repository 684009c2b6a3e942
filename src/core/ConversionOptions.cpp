/*
 * Holds the selections of the option lists and remembers a quality and a speed position per codec.
 * The constructor fills the codec and speed texts, createTablesAndSelectCodec() sets the memory,
 * and finishStartup() then fills the quality list from both, so they must run in that order. Later
 * codec picks take the same refresh, which brings back what was last picked for that codec.
 */
#include "core/ConversionOptions.h"

namespace vmc {
namespace {

std::vector<std::string> texts(ChoiceList list) { return std::vector<std::string>(list.begin(), list.end()); }

std::vector<std::string> codecListTexts() {
    std::vector<std::string> items;
    for (const CodecRow& row : kCodecs) items.emplace_back(row.listText);
    return items;
}

}  // namespace

ConversionOptions::ConversionOptions() : codec_{codecListTexts()}, preset_{texts(kSpeedPresets)} {}

// Selects the codec without a refresh: the quality list stays empty and the speed list unselected
// until finishStartup().
void ConversionOptions::createTablesAndSelectCodec() {
    for (const CodecRow& row : kCodecs) {
        const auto at = static_cast<std::size_t>(row.codec);
        qualityIndex_[at] = row.firstQuality;
        presetIndex_[at] = row.firstSpeed;
    }
    codec_.selected = 0;
}

void ConversionOptions::finishStartup(const std::string& sameAsSourceText) {
    resolution_.items.at(0) = sameAsSourceText;
    // Position 2 is "2048x1080"; replacing the text of item 0 moves no position.
    resolution_.selected = 2;
    refreshQualityChoices();
}

// Clearing first leaves an empty list and -1 when no codec is selected. With H.264 at its first
// choice, position 6 selects "10", not a rate factor of 6.
void ConversionOptions::refreshQualityChoices() {
    quality_.items.clear();
    quality_.selected = -1;
    const std::optional<Codec> codec = codecAt(codec_.selected);
    if (!codec) return;
    const CodecRow& row = codecRow(*codec);
    const auto at = static_cast<std::size_t>(*codec);
    quality_.items = texts(row.qualities);
    quality_.selected = qualityIndex_[at];
    // Without speeds of its own, the codec leaves the speed list as the previous codec left it.
    if (row.speeds.empty()) return;
    preset_.items = texts(row.speeds);
    preset_.selected = presetIndex_[at];
}

void ConversionOptions::pickCodec(std::int32_t position) {
    const std::optional<Codec> codec = codecAt(position);
    if (!codec_.holds(position) || !codec) return;
    codec_.selected = position;
    // A disabled list keeps its items and its selection: the codec's command leaves that choice out.
    preset_.enabled = !codecRow(*codec).speeds.empty();
    resolution_.enabled = codecRow(*codec).resolutionApplies;
    // Must follow the change of codec_.selected, which the refresh reads to find the row and the
    // remembered positions.
    refreshQualityChoices();
}

void ConversionOptions::pickResolution(std::int32_t position) {
    if (resolution_.holds(position)) resolution_.selected = position;
}

void ConversionOptions::pickQuality(std::int32_t position) {
    const std::optional<Codec> codec = codecAt(codec_.selected);
    if (!quality_.holds(position) || !codec) return;
    quality_.selected = position;
    qualityIndex_[static_cast<std::size_t>(*codec)] = position;
}

void ConversionOptions::pickSpeed(std::int32_t position) {
    const std::optional<Codec> codec = codecAt(codec_.selected);
    if (!preset_.holds(position) || !codec) return;
    preset_.selected = position;
    // A pick in the disabled list of a codec without speeds is not the codec's to remember.
    if (!codecRow(*codec).speeds.empty()) presetIndex_[static_cast<std::size_t>(*codec)] = position;
}

// Quality goes out as position and text because a codec may use either one. The speed text is
// copied even from a disabled list, so after a switch from H.264 to ProRes it still holds the
// H.264 speed.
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
