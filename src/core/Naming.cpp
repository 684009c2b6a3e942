#include "core/Naming.h"

#include <array>
#include <cstdio>
#include <vector>

namespace vmc {
namespace {

// What stands in one stretch of the argument string.
enum class Slot { Fixed, Source, AudioCodec, Preset, QualityText, QualityPosition, ResolutionOption, Output };

struct Piece {
    Slot slot;
    const char* text = "";  // for Fixed
};

struct CodecTemplate {
    Codec codec;
    const char* nameTag;
    bool nameHasResolution;
    bool nameHasPreset;
    const char* extension;
    std::vector<Piece> arguments;
};

const std::array<CodecTemplate, 3>& templates() {
    static const std::array<CodecTemplate, 3> table = {{
        {Codec::H264, "_H.264_CRF", true, true, ".mp4",
         {{Slot::Fixed, " -i "}, {Slot::Source}, {Slot::Fixed, "  -c:a "}, {Slot::AudioCodec},
          {Slot::Fixed, " -c:v libx264 -preset "}, {Slot::Preset}, {Slot::Fixed, " -crf "}, {Slot::QualityText},
          {Slot::ResolutionOption}, {Slot::Fixed, " "}, {Slot::Output}}},
        {Codec::H265, "_H.265_CRF", false, true, ".mp4",
         {{Slot::Fixed, " -i "}, {Slot::Source}, {Slot::Fixed, "  -c:v libx265 -preset "}, {Slot::Preset},
          {Slot::Fixed, " -x265-params crf="}, {Slot::QualityText}, {Slot::Fixed, " -c:a ac3 "}, {Slot::Output}}},
        // The profile number means nothing to the audio encoder (3 asks AAC for an experimental profile),
        // and a 4:4:4 source must still come out as ProRes 422.
        {Codec::ProRes422, "_ProRes_", true, false, ".mov",
         {{Slot::Fixed, " -i "}, {Slot::Source}, {Slot::Fixed, " -vcodec prores -profile:v "},
          {Slot::QualityPosition}, {Slot::Fixed, " -pix_fmt yuv422p10le"}, {Slot::Fixed, " "},
          {Slot::ResolutionOption}, {Slot::Fixed, " "}, {Slot::Output}}},
    }};
    return table;
}

const CodecTemplate& templateOf(Codec codec) { return templates()[static_cast<std::size_t>(codec)]; }

const char* separator(PathStyle style) { return style == PathStyle::Windows ? "\\" : "/"; }

std::string fileNamePart(const std::string& path, PathStyle style) {
    // A POSIX name may hold backslashes and colons; only "/" ends a folder there.
    const std::size_t cut = style == PathStyle::Windows ? path.find_last_of("\\/:") : path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool isLeadByte(char c) { return static_cast<unsigned char>(c) >= 0xC0; }

// Counts code points, so that the cut never splits a UTF-8 sequence. A byte that belongs to no valid
// sequence counts as a character of its own.
std::string dropLastCharacters(std::string text, int count) {
    std::size_t end = text.size();
    for (int i = 0; i < count && end > 0; ++i) {
        --end;
        std::size_t start = end;
        while (start > 0 && end - start < 3 && isContinuationByte(text[start])) --start;
        if (start != end && isLeadByte(text[start])) end = start;
    }
    text.resize(end);
    return text;
}

std::string timestamp(const LocalTime& t) {
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buffer;
}

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

bool endsWithWmv(const std::string& path) {
    if (path.size() < 4) return false;
    const std::string tail = path.substr(path.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'w' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'v';
}

// The text of one piece, and whether it is a path: a path stands between double quotes in the line and
// is copied whole into the list.
struct Filled {
    std::string text;
    bool path = false;
};

Filled fill(const Piece& piece, const std::string& sourcePath, const ConversionChoices& c,
            const std::string& outputPath) {
    switch (piece.slot) {
        case Slot::Fixed: return {piece.text};
        case Slot::Source: return {sourcePath, true};
        // An MP4 cannot carry the WMA audio of a WMV source, so that audio is encoded instead.
        case Slot::AudioCodec: return {endsWithWmv(sourcePath) ? "aac" : "copy"};
        case Slot::Preset: return {c.presetText};
        case Slot::QualityText: return {c.qualityText};
        case Slot::QualityPosition: return {std::to_string(c.qualityPosition)};
        case Slot::ResolutionOption: return {resolutionOption(c.resolutionPosition, c.resolutionText)};
        case Slot::Output: return {outputPath, true};
    }
    return {};
}

}  // namespace

std::optional<Codec> codecAt(std::int32_t position) {
    if (position < 0 || position >= static_cast<std::int32_t>(templates().size())) return std::nullopt;
    return static_cast<Codec>(position);
}

std::string encoderPath(const std::string& workingDirectory, PathStyle style) {
    return "\"" + workingDirectory + separator(style) + "ffmpeg.exe\"";
}

std::string resolutionOption(std::int32_t position, const std::string& resolutionText) {
    return position == 0 ? std::string() : " -s " + resolutionText;
}

std::string outputFileName(const std::string& sourcePath, const ConversionChoices& choices,
                           const LocalTime& time, PathStyle style) {
    const CodecTemplate& t = templateOf(choices.codec);
    std::string name = dropLastCharacters(fileNamePart(sourcePath, style), 4);
    if (t.nameHasResolution && choices.resolutionPosition != 0) {
        name += '_';
        name += choices.resolutionText;
    }
    name += t.nameTag;
    name += choices.qualityText;
    if (t.nameHasPreset) {
        name += '_';
        name += upperAscii(choices.presetText);
    }
    name += '_';
    name += timestamp(time);
    name += t.extension;
    return name;
}

PlannedConversion planConversion(const std::string& workingDirectory, const std::string& sourcePath,
                                 const ConversionChoices& choices, const LocalTime& time, PathStyle style) {
    PlannedConversion plan;
    plan.outputFileName = outputFileName(sourcePath, choices, time, style);
    plan.outputPath = choices.outputFolder + separator(style) + plan.outputFileName;

    platform::EncoderCall& call = plan.call;
    // Unreadable (removed, say): without a folder the program would be looked for at the root instead.
    if (!workingDirectory.empty()) call.program = workingDirectory + separator(style) + "ffmpeg.exe";
    call.commandLine = encoderPath(workingDirectory, style) + " ";
    bool open = false;  // whether the next character continues the last argument
    const auto extend = [&](const std::string& text) {
        if (!open) call.arguments.emplace_back();
        open = true;
        call.arguments.back() += text;
    };
    for (const Piece& piece : templateOf(choices.codec).arguments) {
        const Filled f = fill(piece, sourcePath, choices, plan.outputPath);
        if (f.path) {
            call.commandLine += '"';
            call.commandLine += f.text;
            call.commandLine += '"';
            extend(f.text);  // even when empty: "" is an argument of its own
            continue;
        }
        call.commandLine += f.text;
        for (char c : f.text) {
            if (c == ' ') {
                open = false;
            } else {
                extend(std::string(1, c));
            }
        }
    }
    return plan;
}

}  // namespace vmc
