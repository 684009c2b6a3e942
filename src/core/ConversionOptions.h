#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DropDown.h"
#include "core/Naming.h"

namespace vmc {

// The four option lists with their per-codec memory. This is the only place that holds the choices:
// the window shows these lists and hands every user pick here as one call; the program's own changes
// (filling, selecting) never count as picks.
class ConversionOptions {
public:
    // Start-up, before the note: the tables, the memory, and H.264 selected.
    void createTablesAndSelectCodec();
    // Start-up, after the note: item 0 of the resolution list, its first selection, the quality list.
    void finishStartup(const std::string& sameAsSourceText);

    // The user picked an item. A position outside the list changes nothing.
    void pickCodec(std::int32_t position);
    void pickResolution(std::int32_t position);
    void pickQuality(std::int32_t position);
    void pickSpeed(std::int32_t position);

    const DropDown& codecList() const { return codec_; }
    const DropDown& resolutionList() const { return resolution_; }
    const DropDown& qualityList() const { return quality_; }
    const DropDown& speedList() const { return preset_; }
    bool presetLabelEnabled() const { return preset_.enabled; }
    bool resolutionLabelEnabled() const { return resolution_.enabled; }

    // What one batch converts with; nullopt while no codec is selected.
    std::optional<ConversionChoices> choices(const std::string& outputFolder) const;

private:
    void refreshQualityChoices();

    DropDown codec_{{"H.264", "H.265 (HEVC)", "ProRes 422"}};
    DropDown resolution_{{"Same as Source", "1920x1080", "2048x1080"}};
    DropDown quality_{{"0", "1", "2", "4", "6", "8", "10", "15", "20", "25", "30", "40", "51"}};
    DropDown preset_{{"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"}};

    std::vector<std::string> proResProfiles_;
    std::vector<std::string> crfValues_;
    std::int32_t proResProfileIndex_ = 1;
    std::int32_t h264CrfIndex_ = 6;
    std::int32_t h265CrfIndex_ = 6;
    std::int32_t h264PresetIndex_ = 0;
    std::int32_t h265PresetIndex_ = 8;
};

}  // namespace vmc
