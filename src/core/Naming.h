#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/LocalTime.h"

namespace vmc {

// Position in the codec list: 0 H.264, 1 H.265 (HEVC), 2 ProRes 422; anything else selects no template.
using CodecIndex = std::int32_t;

enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

struct ConversionChoices {
    CodecIndex codec = 0;
    std::string resolutionOption;  // "" or " -s " + resolutionText
    std::string resolutionText;
    std::int32_t qualityPosition = -1;
    std::string qualityText;
    std::string presetText;
    std::string outputFolder;
};

// "\"" + workingDirectory + separator + "ffmpeg.exe\"".
std::string encoderPath(const std::string& workingDirectory, PathStyle style = kNativePathStyle);

// The encoder path without its quotes: the program that is actually started.
std::string encoderProgram(const std::string& workingDirectory, PathStyle style = kNativePathStyle);

std::string resolutionOption(std::int32_t position, const std::string& resolutionText);

// The bare output name. The base name drops the last four UTF-8 characters of the source's file-name
// part; a Windows path is cut after its last backslash, slash or colon, a POSIX path after its last slash.
std::string outputFileName(const std::string& sourcePath, const ConversionChoices& choices,
                           const LocalTime& time, PathStyle style = kNativePathStyle);

// The argument string; it begins with a space. Codecs outside 0..2 give an empty text.
// Two mends of commands that the encoder would reject: ProRes gets no "-profile:a" but
// " -pix_fmt yuv422p10le", and H.264 encodes the audio of a ".wmv" source to AAC instead of copying it.
std::string encoderArguments(const std::string& sourcePath, const ConversionChoices& choices,
                             const std::string& outputFileName, PathStyle style = kNativePathStyle);

// The same arguments as a list (without the program), built from the same pieces, so that no file
// name can ever add or split an argument.
std::vector<std::string> encoderArgumentList(const std::string& sourcePath, const ConversionChoices& choices,
                                             const std::string& outputFileName,
                                             PathStyle style = kNativePathStyle);

std::string encoderCommandLine(const std::string& encoderPath, const std::string& arguments);

}  // namespace vmc
