#include "core/Naming.h"

#include <cstdio>

namespace vmc {
namespace {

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

std::string baseName(const std::string& sourcePath, PathStyle style) {
    return dropLastCharacters(fileNamePart(sourcePath, style), 4);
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

// One stretch of the argument string. A quoted piece is a path: in the text it stands between double
// quotes, in the list it is copied whole, so nothing inside it can split or add an argument.
struct Piece {
    std::string text;
    bool quoted = false;
};

std::vector<Piece> argumentPieces(const std::string& sourcePath, const ConversionChoices& c,
                                  const std::string& outputFileName, PathStyle style) {
    const Piece source{sourcePath, true};
    const Piece output{c.outputFolder + separator(style) + outputFileName, true};
    switch (c.codec) {
        case 0:
            // An MP4 cannot carry the WMA audio of a WMV source, so that audio is encoded instead.
            return {{" -i "},
                    source,
                    {endsWithWmv(sourcePath) ? "  -c:a aac -c:v libx264 -preset "
                                             : "  -c:a copy -c:v libx264 -preset "},
                    {c.presetText},
                    {" -crf "},
                    {c.qualityText},
                    {c.resolutionOption},
                    {" "},
                    output};
        case 1:
            return {{" -i "},
                    source,
                    {"  -c:v libx265 -preset "},
                    {c.presetText},
                    {" -x265-params crf="},
                    {c.qualityText},
                    {" -c:a ac3 "},
                    output};
        case 2:
            // The profile number means nothing to the audio encoder (3 asks AAC for an experimental profile),
            // and a 4:4:4 source must still come out as ProRes 422.
            return {{" -i "},
                    source,
                    {" -vcodec prores -profile:v "},
                    {std::to_string(c.qualityPosition)},
                    {" -pix_fmt yuv422p10le"},
                    {" "},
                    {c.resolutionOption},
                    {" "},
                    output};
        default:
            return {};
    }
}

}  // namespace

std::string encoderPath(const std::string& workingDirectory, PathStyle style) {
    return "\"" + encoderProgram(workingDirectory, style) + "\"";
}

std::string encoderProgram(const std::string& workingDirectory, PathStyle style) {
    return workingDirectory + separator(style) + "ffmpeg.exe";
}

std::string resolutionOption(std::int32_t position, const std::string& resolutionText) {
    return position == 0 ? std::string() : " -s " + resolutionText;
}

std::string outputFileName(const std::string& sourcePath, const ConversionChoices& choices,
                           const LocalTime& time, PathStyle style) {
    const std::string base = baseName(sourcePath, style);
    const std::string resolution =
        choices.resolutionOption.empty() ? std::string() : "_" + choices.resolutionText;
    switch (choices.codec) {
        case 0:
            return base + resolution + "_H.264_CRF" + choices.qualityText + "_" +
                   upperAscii(choices.presetText) + "_" + timestamp(time) + ".mp4";
        case 1:
            return base + "_H.265_CRF" + choices.qualityText + "_" + upperAscii(choices.presetText) + "_" +
                   timestamp(time) + ".mp4";
        case 2:
            return base + resolution + "_ProRes_" + choices.qualityText + "_" + timestamp(time) + ".mov";
        default:
            return std::string();
    }
}

std::string encoderArguments(const std::string& sourcePath, const ConversionChoices& choices,
                             const std::string& outputFileName, PathStyle style) {
    std::string text;
    for (const Piece& piece : argumentPieces(sourcePath, choices, outputFileName, style)) {
        if (piece.quoted) {
            text += '"';
            text += piece.text;
            text += '"';
        } else {
            text += piece.text;
        }
    }
    return text;
}

std::vector<std::string> encoderArgumentList(const std::string& sourcePath, const ConversionChoices& choices,
                                             const std::string& outputFileName, PathStyle style) {
    std::vector<std::string> list;
    bool open = false;  // whether the next character continues the last argument
    const auto extend = [&](const std::string& text) {
        if (!open) list.emplace_back();
        open = true;
        list.back() += text;
    };
    for (const Piece& piece : argumentPieces(sourcePath, choices, outputFileName, style)) {
        if (piece.quoted) {
            extend(piece.text);  // even when empty: "" is an argument of its own
            continue;
        }
        for (char c : piece.text) {
            if (c == ' ') {
                open = false;
            } else {
                extend(std::string(1, c));
            }
        }
    }
    return list;
}

std::string encoderCommandLine(const std::string& encoderPath, const std::string& arguments) {
    return encoderPath + " " + arguments;
}

}  // namespace vmc
