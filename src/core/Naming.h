#pragma once

#include <cstdint>
#include <string>

#include "core/Codecs.h"
#include "platform/LocalTime.h"
#include "platform/Process.h"

namespace vmc {

enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The option values from which one file's output name and encoder call are built.
struct ConversionChoices {
    Codec codec = Codec::H264;
    std::int32_t resolutionPosition = 0;  // 0: the source's own frame size
    std::string resolutionText;
    std::int32_t qualityPosition = 0;
    std::string qualityText;
    std::string presetText;
    std::string outputFolder;
};

// "\"" + workingDirectory + separator + "ffmpeg.exe\"": the encoder as the logged line names it.
std::string encoderPath(const std::string& workingDirectory, PathStyle style = kNativePathStyle);

// "" for position 0, otherwise " -s " + resolutionText.
std::string resolutionOption(std::int32_t position, const std::string& resolutionText);

// The bare output name. The base name drops the last four UTF-8 characters of the source's file-name
// part; a Windows path is cut after its last backslash, slash or colon, a POSIX path after its last slash.
std::string outputFileName(const std::string& sourcePath, const ConversionChoices& choices,
                           const LocalTime& time, PathStyle style = kNativePathStyle);

// One file's encoder call. The program, the argument list and the logged line are built from one list of
// pieces: a path is always one whole argument, so no file name can add or split one.
struct PlannedConversion {
    platform::EncoderCall call;  // empty program when the working directory is unknown
    std::string outputFileName;
    std::string outputPath;  // the call's last argument
};

// Two mends of commands that the encoder would reject: ProRes gets no "-profile:a" but
// " -pix_fmt yuv422p10le", and a codec that copies the sound encodes it to AAC for a source whose sound
// its container cannot hold (a ".wmv" under H.264).
PlannedConversion planConversion(const std::string& workingDirectory, const std::string& sourcePath,
                                 const ConversionChoices& choices, const LocalTime& time,
                                 PathStyle style = kNativePathStyle);

}  // namespace vmc
