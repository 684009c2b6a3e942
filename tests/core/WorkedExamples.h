/*
 * Holds a fixed table of conversions, each with the exact file name and command lines expected for
 * it. A row's choices get an output folder through into(), and with the source and working
 * directory of the same place and kWorkedExampleTime they lead to the row's expected texts. The
 * places and the time are also spelled out inside those texts, so changing one means changing the
 * rows too.
 */
#pragma once

// The four worked examples: the source D:\Footage\harbour_dawn.mov converted into E:\Renders by the
// encoder in C:\Tools\Conv at 5 March 2024 07:08:09, and the same on POSIX paths. The naming tests
// build these lines; the Windows tests also start them and read them back from the encoder.

#include <string>
#include <utility>
#include <vector>

#include "ChoicesFor.h"
#include "core/Naming.h"
#include "platform/LocalTime.h"

namespace vmc::test {

struct WorkedExample {
    const char* name;
    ConversionChoices choices;  // without an output folder: each place has its own
    std::string outputName;
    std::string windowsLine;
    std::string posixLine;

    // Works on a copy, so the shared row keeps its empty folder and can serve several places in
    // turn.
    ConversionChoices into(const std::string& outputFolder) const {
        ConversionChoices c = choices;
        c.outputFolder = outputFolder;
        return c;
    }
};

// Year, month, day, hour, minute, second; single digits are padded with a zero in the expected
// names, which gives 20240305_070809.
inline const LocalTime kWorkedExampleTime{2024, 3, 5, 7, 8, 9};

struct WorkedExamplePlace {
    const char* workingDirectory;
    const char* source;
    const char* outputFolder;
};
inline const WorkedExamplePlace kWindowsPlace{R"(C:\Tools\Conv)", R"(D:\Footage\harbour_dawn.mov)",
                                              R"(E:\Renders)"};
inline const WorkedExamplePlace kPosixPlace{"/opt/conv", "/media/footage/harbour_dawn.mov", "/srv/renders"};

// The table is built on the first call and lives until the program ends, so references to its rows
// may be kept.
inline const std::vector<WorkedExample>& workedExamples() {
    const auto example = [](const char* name, Codec codec, int resolutionPosition, const char* resolutionText,
                            int qualityPosition, const char* qualityText, const char* preset,
                            std::string outputName, std::string windowsLine, std::string posixLine) {
        return WorkedExample{
            name,
            choicesFor(codec, resolutionPosition, resolutionText, qualityPosition, qualityText, preset, ""),
            std::move(outputName), std::move(windowsLine), std::move(posixLine)};
    };
    // The rows cover where a choice shows up and where it must not. H.264 puts 2048x1080 in the
    // name and after -s; H.265 gets the same choice and shows it in neither. ProRes leaves the
    // size out at position 0 and writes it at position 1, and its "ultrafast" preset appears
    // nowhere. Quality 10 at position 6 becomes crf 10, from the text, whereas LT at position 1
    // becomes -profile:v 1.
    static const std::vector<WorkedExample> examples = {
        example(
            "H.264 at 2048x1080", Codec::H264, 2, "2048x1080", 6, "10", "ultrafast",
            "harbour_dawn_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4",
            R"("C:\Tools\Conv\ffmpeg.exe"  -i "D:\Footage\harbour_dawn.mov"  -c:a copy -c:v libx264 -preset ultrafast -crf 10 -s 2048x1080 "E:\Renders\harbour_dawn_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4")",
            R"("/opt/conv/ffmpeg.exe"  -i "/media/footage/harbour_dawn.mov"  -c:a copy -c:v libx264 -preset ultrafast -crf 10 -s 2048x1080 "/srv/renders/harbour_dawn_2048x1080_H.264_CRF10_ULTRAFAST_20240305_070809.mp4")"),
        example(
            "H.265 ignores the resolution", Codec::H265, 2, "2048x1080", 6, "10", "veryslow",
            "harbour_dawn_H.265_CRF10_VERYSLOW_20240305_070809.mp4",
            R"("C:\Tools\Conv\ffmpeg.exe"  -i "D:\Footage\harbour_dawn.mov"  -c:v libx265 -preset veryslow -x265-params crf=10 -c:a ac3 "E:\Renders\harbour_dawn_H.265_CRF10_VERYSLOW_20240305_070809.mp4")",
            R"("/opt/conv/ffmpeg.exe"  -i "/media/footage/harbour_dawn.mov"  -c:v libx265 -preset veryslow -x265-params crf=10 -c:a ac3 "/srv/renders/harbour_dawn_H.265_CRF10_VERYSLOW_20240305_070809.mp4")"),
        example(
            "ProRes LT at the source size", Codec::ProRes422, 0, "Same as Source", 1, "LT", "ultrafast",
            "harbour_dawn_ProRes_LT_20240305_070809.mov",
            R"("C:\Tools\Conv\ffmpeg.exe"  -i "D:\Footage\harbour_dawn.mov" -vcodec prores -profile:v 1 -pix_fmt yuv422p10le  "E:\Renders\harbour_dawn_ProRes_LT_20240305_070809.mov")",
            R"("/opt/conv/ffmpeg.exe"  -i "/media/footage/harbour_dawn.mov" -vcodec prores -profile:v 1 -pix_fmt yuv422p10le  "/srv/renders/harbour_dawn_ProRes_LT_20240305_070809.mov")"),
        example(
            "ProRes HQ at 1920x1080", Codec::ProRes422, 1, "1920x1080", 3, "HQ", "ultrafast",
            "harbour_dawn_1920x1080_ProRes_HQ_20240305_070809.mov",
            R"("C:\Tools\Conv\ffmpeg.exe"  -i "D:\Footage\harbour_dawn.mov" -vcodec prores -profile:v 3 -pix_fmt yuv422p10le  -s 1920x1080 "E:\Renders\harbour_dawn_1920x1080_ProRes_HQ_20240305_070809.mov")",
            R"("/opt/conv/ffmpeg.exe"  -i "/media/footage/harbour_dawn.mov" -vcodec prores -profile:v 3 -pix_fmt yuv422p10le  -s 1920x1080 "/srv/renders/harbour_dawn_1920x1080_ProRes_HQ_20240305_070809.mov")"),
    };
    return examples;
}

// A Windows line without its quoted encoder path, to be put after another working directory's.
inline std::string afterWindowsEncoderPath(const WorkedExample& example) {
    // Cuts by length alone, without comparing the text, so the line must begin with exactly what
    // encoderPath() returns for kWindowsPlace. The rest keeps the two spaces before -i.
    return example.windowsLine.substr(encoderPath(kWindowsPlace.workingDirectory, PathStyle::Windows).size());
}

}  // namespace vmc::test
