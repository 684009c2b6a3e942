#pragma once

#include <string>

#include "core/Naming.h"

namespace vmc::test {

// The choices the batch would read from the window for these list positions and texts.
inline ConversionChoices choicesFor(CodecIndex codec, int resolutionPosition,
                                    const std::string& resolutionText, int qualityPosition,
                                    const std::string& qualityText, const std::string& presetText,
                                    const std::string& outputFolder) {
    ConversionChoices c;
    c.codec = codec;
    c.resolutionOption = resolutionOption(resolutionPosition, resolutionText);
    c.resolutionText = resolutionText;
    c.qualityPosition = qualityPosition;
    c.qualityText = qualityText;
    c.presetText = presetText;
    c.outputFolder = outputFolder;
    return c;
}

}  // namespace vmc::test
