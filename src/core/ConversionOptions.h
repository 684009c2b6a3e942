#pragma once

#include <array>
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
    ConversionOptions();

    // Start-up, before the note: the memory at each codec's first choices, and H.264 selected.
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

    DropDown codec_;  // the codec table's list texts
    DropDown resolution_{{"Same as Source", "1920x1080", "2048x1080"}};
    DropDown quality_;  // filled from the selected codec's row
    // The speed presets until a codec fills it: a codec without speeds keeps what stands there.
    DropDown preset_;

    // The user's last picks per codec, each a position in that codec's list; no speed for a codec without.
    std::array<std::int32_t, kCodecCount> qualityIndex_{};
    std::array<std::int32_t, kCodecCount> presetIndex_{};
};

}  // namespace vmc
