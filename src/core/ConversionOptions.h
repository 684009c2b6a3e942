#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DropDown.h"

namespace vmc {

// The four option lists with their per-codec memory. Handlers run only for the user's picks; the
// routines that fill or select lists never call them.
class ConversionOptions {
public:
    ConversionOptions();

    DropDown codec{{"H.264", "H.265 (HEVC)", "ProRes 422"}};
    DropDown resolution{{"Same as Source", "1920x1080", "2048x1080"}};
    DropDown quality{{"0", "1", "2", "4", "6", "8", "10", "15", "20", "25", "30", "40", "51"}};
    DropDown preset{{"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"}};
    bool presetLabelEnabled = true;
    bool resolutionLabelEnabled = true;

    // Start-up, before and after the note: steps 1-4 and 6-8.
    void createTablesAndSelectCodec();
    void finishStartup(const std::string& sameAsSourceText);

    void codecComboBoxChange();
    void crfComboBoxChange();
    void presetComboBoxChange();
    void refreshQualityChoices();

    const std::vector<std::string>& proResProfiles() const { return proResProfiles_; }
    const std::vector<std::string>& crfValues() const { return crfValues_; }

private:
    std::vector<std::string> proResProfiles_;
    std::vector<std::string> crfValues_;
    std::int32_t proResProfileIndex_ = 1;
    std::int32_t h264CrfIndex_ = 6;
    std::int32_t h265CrfIndex_ = 6;
    std::int32_t h264PresetIndex_ = 0;
    std::int32_t h265PresetIndex_ = 8;
};

}  // namespace vmc
