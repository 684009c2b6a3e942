#include "core/Naming.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "core/TextFormat.h"

namespace vmc {
namespace {

// The slots of a codec's argument string.
enum class Slot { Source, AudioCodec, Preset, Quality, ResolutionOption, Output };

struct SlotName {
    std::string_view name;
    Slot slot;
};
constexpr SlotName kSlots[] = {{"source", Slot::Source},         {"audio", Slot::AudioCodec},
                               {"preset", Slot::Preset},         {"quality", Slot::Quality},
                               {"size", Slot::ResolutionOption}, {"output", Slot::Output}};

constexpr std::optional<Slot> slotNamed(std::string_view name) {
    for (const SlotName& s : kSlots)
        if (s.name == name) return s.slot;
    return std::nullopt;
}

// One stretch of an argument string: a fixed text, or a slot written as "{name}".
struct Stretch {
    std::string_view text;  // for a fixed text
    bool braced = false;
    std::optional<Slot> slot;  // for a known slot
    std::size_t end = 0;
};

constexpr Stretch stretchAt(std::string_view arguments, std::size_t at) {
    if (arguments[at] != '{') {
        const std::size_t end = std::min(arguments.find('{', at), arguments.size());
        return {arguments.substr(at, end - at), false, std::nullopt, end};
    }
    const std::size_t close = arguments.find('}', at);
    if (close == std::string_view::npos) return {arguments.substr(at), false, std::nullopt, arguments.size()};
    return {{}, true, slotNamed(arguments.substr(at + 1, close - at - 1)), close + 1};
}

// Every brace opens a known slot, and each path stands in it once: the output name must be the last
// argument, and a lost source would convert nothing.
constexpr bool slotsKnown(std::string_view arguments) {
    int sources = 0, outputs = 0;
    for (std::size_t at = 0; at < arguments.size();) {
        const Stretch s = stretchAt(arguments, at);
        if (s.braced ? !s.slot : s.text.find_first_of("{}") != std::string_view::npos) return false;
        sources += s.slot == Slot::Source;
        outputs += s.slot == Slot::Output;
        at = s.end;
    }
    return sources == 1 && outputs == 1 && arguments.ends_with("{output}");
}

constexpr bool everyRowsSlotsKnown() {
    for (const CodecRow& row : kCodecs)
        if (!slotsKnown(row.arguments)) return false;
    return true;
}
static_assert(everyRowsSlotsKnown(), "an argument string of kCodecs names an unknown slot or lacks a path");

constexpr bool hasSlot(std::string_view arguments, Slot slot) {
    for (std::size_t at = 0; at < arguments.size();) {
        const Stretch s = stretchAt(arguments, at);
        if (s.slot == slot) return true;
        at = s.end;
    }
    return false;
}

// The advice on a sound the container refused counts on `sound`: a row that says Encoded but copies
// would be suggested for the very sound that failed.
constexpr bool everyRowsSoundAgrees() {
    for (const CodecRow& row : kCodecs) {
        const bool copied = row.sound == Sound::Copied;
        if (hasSlot(row.arguments, Slot::AudioCodec) != copied) return false;
        if (!copied && !row.soundEncodedFrom.empty()) return false;
    }
    return true;
}
static_assert(everyRowsSoundAgrees(), "a row of kCodecs has {audio} but not Sound::Copied, or the reverse");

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

bool endsWith(const std::string& path, std::string_view lowerCaseTail) {
    return path.size() >= lowerCaseTail.size() &&
           asciiLower(std::string_view(path).substr(path.size() - lowerCaseTail.size())) == lowerCaseTail;
}

// A copy would fail for a sound the container cannot hold, so that sound is encoded instead.
const char* audioCodec(const CodecRow& row, const std::string& sourcePath) {
    const auto cannotHold = [&](std::string_view extension) { return endsWith(sourcePath, extension); };
    return std::any_of(row.soundEncodedFrom.begin(), row.soundEncodedFrom.end(), cannotHold) ? "aac" : "copy";
}

// The text of one piece, and whether it is a path: a path stands between double quotes in the line and
// is copied whole into the list.
struct Filled {
    std::string text;
    bool path = false;
};

std::string qualityArgument(const ConversionChoices& c) {
    switch (codecRow(c.codec).qualityMeaning) {
        case QualityMeaning::RateFactor:
            return c.qualityText;
        case QualityMeaning::Profile:
            return std::to_string(c.qualityPosition);
    }
    return {};
}

Filled fill(Slot slot, const std::string& sourcePath, const ConversionChoices& c,
            const std::string& outputPath) {
    switch (slot) {
        case Slot::Source:
            return {sourcePath, true};
        case Slot::AudioCodec:
            return {audioCodec(codecRow(c.codec), sourcePath)};
        case Slot::Preset:
            return {c.presetText};
        case Slot::Quality:
            return {qualityArgument(c)};
        case Slot::ResolutionOption:
            return {resolutionOption(c.resolutionPosition, c.resolutionText)};
        case Slot::Output:
            return {outputPath, true};
    }
    return {};
}

}  // namespace

std::string encoderPath(const std::string& workingDirectory, PathStyle style) {
    return "\"" + workingDirectory + separator(style) + "ffmpeg.exe\"";
}

std::string resolutionOption(std::int32_t position, const std::string& resolutionText) {
    return position == 0 ? std::string() : " -s " + resolutionText;
}

std::string outputFileName(const std::string& sourcePath, const ConversionChoices& choices,
                           const LocalTime& time, PathStyle style) {
    const CodecRow& row = codecRow(choices.codec);
    std::string name = dropLastCharacters(fileNamePart(sourcePath, style), 4);
    if (row.resolutionApplies && choices.resolutionPosition != 0) {
        name += '_';
        name += choices.resolutionText;
    }
    name += row.nameTag;
    name += choices.qualityText;
    if (!row.speeds.empty()) {
        name += '_';
        name += upperAscii(choices.presetText);
    }
    name += '_';
    name += timestamp(time);
    name += row.extension;
    return name;
}

PlannedConversion planConversion(const std::string& workingDirectory, const std::string& sourcePath,
                                 const ConversionChoices& choices, const LocalTime& time, PathStyle style) {
    PlannedConversion plan;
    plan.outputFileName = outputFileName(sourcePath, choices, time, style);
    plan.outputPath = choices.outputFolder + separator(style) + plan.outputFileName;

    platform::EncoderCall& call = plan.call;
    call.output = plan.outputPath;
    // Unreadable (removed, say): without a folder the program would be looked for at the root instead.
    if (!workingDirectory.empty()) call.program = workingDirectory + separator(style) + "ffmpeg.exe";
    call.commandLine = encoderPath(workingDirectory, style) + " ";
    bool open = false;  // whether the next character continues the last argument
    const auto extend = [&](const std::string& text) {
        if (!open) call.arguments.emplace_back();
        open = true;
        call.arguments.back() += text;
    };
    const std::string_view arguments = codecRow(choices.codec).arguments;
    for (std::size_t at = 0; at < arguments.size();) {
        const Stretch stretch = stretchAt(arguments, at);
        at = stretch.end;
        const Filled f = stretch.slot ? fill(*stretch.slot, sourcePath, choices, plan.outputPath)
                                      : Filled{std::string(stretch.text)};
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
