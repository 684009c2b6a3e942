// Output name, argument string, command line and argument list built from made-up paths and options.
// What must hold whatever the names: the list does not grow with the source path, the source path is
// exactly one argument, the output stays in its folder, and the logged line splits into the list.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Naming.h"
#include "core/i18n/TextEncoding.h"

namespace {

// The command line read back as a program start on Windows reads it: split at runs of spaces outside
// double quotes, each quoted stretch part of one argument without its quotes.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// With option texts that hold no space or quote; each path is one argument, whatever it holds.
std::size_t argumentCount(vmc::Codec codec, bool sized) {
    const std::size_t withSize = sized ? 2 : 0;
    switch (codec) {
        case vmc::Codec::H264:
            return 11 + withSize;
        case vmc::Codec::H265:
            return 11;
        case vmc::Codec::ProRes422:
            return 9 + withSize;
    }
    return 0;
}

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Option texts stand outside quotes: in the list they split at spaces only, quotes and all.
bool isWordOf(const std::string& text, const std::string& word) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(' ', start);
        if (text.compare(start, end == std::string::npos ? std::string::npos : end - start, word) == 0)
            return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const vmc::PathStyle style = in.ConsumeBool() ? vmc::PathStyle::Windows : vmc::PathStyle::Posix;
    vmc::ConversionChoices c;
    // One past the codec list, as -1 is one before it.
    const auto codecCount = static_cast<std::int32_t>(vmc::kCodecCount);
    const std::optional<vmc::Codec> codec =
        vmc::codecAt(in.ConsumeIntegralInRange<std::int32_t>(-1, codecCount));
    if (!codec) return 0;
    c.codec = *codec;
    c.resolutionPosition = in.ConsumeIntegralInRange<std::int32_t>(-1, 2);
    c.resolutionText = in.ConsumeRandomLengthString(16);
    c.qualityPosition = in.ConsumeIntegralInRange<std::int32_t>(-1, 15);
    c.qualityText = in.ConsumeRandomLengthString(8);
    c.presetText = in.ConsumeRandomLengthString(12);
    c.outputFolder = in.ConsumeRandomLengthString(64);
    const std::string workingDirectory = in.ConsumeRandomLengthString(64);
    vmc::LocalTime time;
    time.year = in.ConsumeIntegral<int>();
    time.month = in.ConsumeIntegral<int>();
    time.second = in.ConsumeIntegral<int>();
    const std::string source = in.ConsumeRemainingBytesAsString();

    const vmc::PlannedConversion plan = vmc::planConversion(workingDirectory, source, c, time, style);
    const std::string& name = plan.outputFileName;
    const std::vector<std::string>& list = plan.call.arguments;
    const std::string& line = plan.call.commandLine;
    const bool sized = !vmc::resolutionOption(c.resolutionPosition, c.resolutionText).empty();

    // The same options with a plain source give the same number of arguments.
    if (list.size() !=
        vmc::planConversion(workingDirectory, "clip.mp4", c, time, style).call.arguments.size())
        __builtin_trap();
    const auto clean = [](const std::string& t) { return !t.empty() && !has(t, " ") && !has(t, "\""); };
    if (clean(c.qualityText) && clean(c.presetText) && (!sized || clean(c.resolutionText))) {
        if (list.size() != argumentCount(c.codec, sized)) __builtin_trap();
    }
    if (list.size() < 3 || list[0] != "-i" || list[1] != source) __builtin_trap();
    const std::string separator = style == vmc::PathStyle::Windows ? "\\" : "/";
    if (list.back() != c.outputFolder + separator + name || plan.outputPath != list.back()) __builtin_trap();
    // Without a known working directory nothing is started, rather than a program at the root.
    if (plan.call.program != (workingDirectory.empty() ? "" : workingDirectory + separator + "ffmpeg.exe"))
        __builtin_trap();

    // A name taken from the source never leads out of the output folder.
    const std::string cuts = style == vmc::PathStyle::Windows ? "\\/:" : "/";
    const bool optionsCut = c.qualityText.find_first_of(cuts) != std::string::npos ||
                            c.presetText.find_first_of(cuts) != std::string::npos ||
                            (sized && c.resolutionText.find_first_of(cuts) != std::string::npos);
    if (!optionsCut && name.find_first_of(cuts) != std::string::npos) __builtin_trap();
    // The base name is cut on whole characters.
    if (vmc::isValidUtf8(source) && vmc::isValidUtf8(c.qualityText) && vmc::isValidUtf8(c.presetText) &&
        vmc::isValidUtf8(c.resolutionText) && !vmc::isValidUtf8(name))
        __builtin_trap();

    // Nothing but an option text itself can put "-y" (overwrite) among the encoder's options.
    if (!isWordOf(c.qualityText, "-y") && !isWordOf(c.presetText, "-y") &&
        !isWordOf(c.resolutionText, "-y")) {
        for (std::size_t i = 2; i + 1 < list.size(); ++i)
            if (list[i] == "-y") __builtin_trap();
    }

    // Without a double quote anywhere, the logged line and the list started say the same.
    const bool anyQuote = has(source, "\"") || has(c.outputFolder, "\"") || has(workingDirectory, "\"") ||
                          has(c.qualityText, "\"") || has(c.presetText, "\"") || has(c.resolutionText, "\"");
    if (!anyQuote) {
        std::vector<std::string> split = splitCommandLine(line);
        if (split.empty()) __builtin_trap();
        split.erase(split.begin());
        if (split != list) __builtin_trap();
    }
    return 0;
}
