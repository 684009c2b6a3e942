#include "core/ConversionOptions.h"

namespace vmc {

ConversionOptions::ConversionOptions() = default;

void ConversionOptions::createTablesAndSelectCodec() {
    proResProfiles_ = {"PROXY", "LT", "SQ", "HQ"};
    crfValues_ = {"0", "1", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20", "25", "30", "40", "51"};
    proResProfileIndex_ = 1;
    h264CrfIndex_ = 6;
    h265CrfIndex_ = 6;
    h264PresetIndex_ = 0;
    h265PresetIndex_ = 8;
    codec.selected = 0;
}

void ConversionOptions::finishStartup(const std::string& sameAsSourceText) {
    resolution.items.at(0) = sameAsSourceText;
    resolution.selected = 2;
    refreshQualityChoices();
}

void ConversionOptions::refreshQualityChoices() {
    quality.items.clear();
    quality.selected = -1;
    switch (codec.selected) {
        case 0:
            quality.items = crfValues_;
            quality.selected = h264CrfIndex_;
            preset.selected = h264PresetIndex_;
            break;
        case 1:
            quality.items = crfValues_;
            quality.selected = h265CrfIndex_;
            preset.selected = h265PresetIndex_;
            break;
        case 2:
            // The speed list keeps whatever the previous codec left in it.
            quality.items = proResProfiles_;
            quality.selected = proResProfileIndex_;
            break;
        default:
            break;
    }
}

void ConversionOptions::codecComboBoxChange() {
    switch (codec.selected) {
        case 0:
            presetLabelEnabled = preset.enabled = true;
            resolutionLabelEnabled = resolution.enabled = true;
            break;
        case 1:
            presetLabelEnabled = preset.enabled = true;
            resolutionLabelEnabled = resolution.enabled = false;
            break;
        case 2:
            presetLabelEnabled = preset.enabled = false;
            resolutionLabelEnabled = resolution.enabled = true;
            break;
        default:
            break;
    }
    refreshQualityChoices();
}

void ConversionOptions::crfComboBoxChange() {
    switch (codec.selected) {
        case 0: h264CrfIndex_ = quality.selected; break;
        case 1: h265CrfIndex_ = quality.selected; break;
        case 2: proResProfileIndex_ = quality.selected; break;
        default: break;
    }
}

void ConversionOptions::presetComboBoxChange() {
    switch (codec.selected) {
        case 0: h264PresetIndex_ = preset.selected; break;
        case 1: h265PresetIndex_ = preset.selected; break;
        default: break;
    }
}

}  // namespace vmc
