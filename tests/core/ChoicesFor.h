/*
 * Fills a ConversionChoices from plain arguments, assigning by field name so that the order of its
 * members does not matter; a position and its text are stored independently, so the caller must
 * pass a matching pair.
 */
#pragma once

#include <string>

#include "core/Naming.h"

namespace vmc::test {

// The choices for these list positions and texts.
inline ConversionChoices choicesFor(Codec codec, int resolutionPosition, const std::string& resolutionText,
                                    int qualityPosition, const std::string& qualityText,
                                    const std::string& presetText, const std::string& outputFolder) {
    ConversionChoices c;
    c.codec = codec;
    c.resolutionPosition = resolutionPosition;
    c.resolutionText = resolutionText;
    c.qualityPosition = qualityPosition;
    c.qualityText = qualityText;
    c.presetText = presetText;
    c.outputFolder = outputFolder;
    return c;
}

}  // namespace vmc::test
