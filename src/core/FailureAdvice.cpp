#include "core/FailureAdvice.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "core/Codecs.h"
#include "core/TextFormat.h"

namespace vmc {
namespace {

enum class Names { Anything, TheSource, NotTheSource };

// What fills the blanks of an advice.
enum class Blanks {
    None,
    SoundCodecs,  // the container, and the codecs that would take the sound it refused
};

// The words as ffmpeg prints them; its Windows builds use the same texts for the system's errors.
struct Row {
    bool converted;          // whether it is about a file that converted anyway, or one that failed
    std::string_view words;  // empty: whatever the encoder said
    Names names;             // whose path the line begins with, for causes that depend on it
    const ResourceString& advice;
    Blanks blanks;
};

// MP4 takes AAC, MP3, AC-3 and a few others; the sound of camera and editing files (PCM) it refuses.
// "Permission denied", "Read-only file system" and "No such file or directory" follow the path they
// concern: the output folder is the user's choice, a source that is gone is not. "moov atom not found" is
// an MP4 or MOV file whose end is missing, as when its copy or its recording stopped early. Errors from a
// run that still ended well come from reading the source.
const Row kRows[] = {
    {false, "codec not currently supported in container", Names::Anything, rs::adviceSound,
     Blanks::SoundCodecs},
    {false, "Could not find tag for codec", Names::Anything, rs::adviceSound, Blanks::SoundCodecs},
    {false, "Unknown encoder", Names::Anything, rs::adviceEncoderMissing, Blanks::None},
    {false, "No space left on device", Names::Anything, rs::adviceDiskFull, Blanks::None},
    {false, "Permission denied", Names::NotTheSource, rs::adviceOutputNotWritable, Blanks::None},
    {false, "Read-only file system", Names::NotTheSource, rs::adviceReadOnlyDrive, Blanks::None},
    {false, "No such file or directory", Names::TheSource, rs::adviceSourceGone, Blanks::None},
    {false, "moov atom not found", Names::Anything, rs::adviceSourceDamaged, Blanks::None},
    {false, "Invalid data found when processing input", Names::Anything, rs::adviceSourceDamaged,
     Blanks::None},
    {true, "", Names::Anything, rs::adviceDamagedInPlaces, Blanks::None},
};

// The system's error numbers for an encoder that is not there or cannot be run there.
#ifdef _WIN32
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT,
// ERROR_EXE_MACHINE_TYPE_MISMATCH
constexpr int kEncoderUnrunnable[] = {2, 3, 5, 193, 216};
#else
constexpr int kEncoderUnrunnable[] = {ENOENT, EACCES, ENOEXEC};
#endif

struct Cause {
    int code;
    const ResourceString& words;
};

// The system's error numbers a start can fail with, in the words a user knows.
#ifdef _WIN32
const Cause kStartCauses[] = {
    {2, rs::causeNoSuchFile},    {3, rs::causeNoSuchFile},    {5, rs::causePermissionDenied},
    {193, rs::causeNotAProgram}, {216, rs::causeNotAProgram}, {4, rs::causeTooManyFiles},
    {8, rs::causeNoMemory},      {14, rs::causeNoMemory},     {1455, rs::causeNoMemory},
    {206, rs::causeTooLong},     {87, rs::causeTooLong},
};
#else
const Cause kStartCauses[] = {
    {ENOENT, rs::causeNoSuchFile},       {ENOTDIR, rs::causeNoSuchFile},
    {EACCES, rs::causePermissionDenied}, {EPERM, rs::causePermissionDenied},
    {ENOEXEC, rs::causeNotAProgram},     {EMFILE, rs::causeTooManyFiles},
    {ENFILE, rs::causeTooManyFiles},     {EAGAIN, rs::causeTooManyProcesses},
    {ENOMEM, rs::causeNoMemory},         {E2BIG, rs::causeTooLong},
    {ENAMETOOLONG, rs::causeTooLong},
};
#endif

bool namesTheSource(const std::string& words, const std::string& source) {
    return !source.empty() && words.size() > source.size() && words.compare(0, source.size(), source) == 0 &&
           words[source.size()] == ':';
}

// Codecs that encode the sound anew, which any container takes: the choices for a sound the failed
// codec's container refused. None when the failed codec encodes it itself, so the refusal was of
// something else.
std::vector<const CodecRow*> soundCodecs(Codec failed) {
    std::vector<const CodecRow*> rows;
    if (codecRow(failed).sound != Sound::Copied) return rows;
    for (const CodecRow& row : kCodecs)
        if (row.codec != failed && row.sound == Sound::Encoded) rows.push_back(&row);
    return rows;
}

const Row* rowFor(const FileOutcome& outcome) {
    const std::string& words = outcome.encoderMessage;
    if (words.empty()) return nullptr;
    for (const Row& row : kRows) {
        if (row.converted != outcome.converted()) continue;
        if (words.find(row.words) == std::string::npos) continue;
        if (row.names == Names::TheSource && !namesTheSource(words, outcome.source)) continue;
        if (row.names == Names::NotTheSource && namesTheSource(words, outcome.source)) continue;
        if (row.blanks == Blanks::SoundCodecs && soundCodecs(outcome.codec).empty()) continue;
        return &row;
    }
    return nullptr;
}

bool encoderUnrunnable(const FileOutcome& outcome) {
    return outcome.failure == Failure::NotStarted && !outcome.encoder.empty() &&
           std::find(std::begin(kEncoderUnrunnable), std::end(kEncoderUnrunnable), outcome.code) !=
               std::end(kEncoderUnrunnable);
}

std::string text(const Translator& texts, const ResourceString& resource) {
    return texts.translate(resource.key, resource.text);
}

}  // namespace

std::string eitherOf(const std::vector<std::string>& items, const Translator& texts) {
    if (items.empty()) return std::string();
    std::string joined = items.front();
    for (std::size_t i = 1; i + 1 < items.size(); ++i)
        joined = formatText(text(texts, rs::listComma), {joined, items[i]});
    if (items.size() > 1) joined = formatText(text(texts, rs::listOr), {joined, items.back()});
    return joined;
}

const ResourceString* adviceFor(const FileOutcome& outcome) {
    if (encoderUnrunnable(outcome)) return &rs::adviceEncoderNotFound;
    const Row* row = rowFor(outcome);
    return row ? &row->advice : nullptr;
}

std::string startCauseText(const FileOutcome& outcome, const Translator& texts) {
    if (outcome.failure != Failure::NotStarted) return std::string();
    for (const Cause& cause : kStartCauses)
        if (cause.code == outcome.code)
            return formatText(text(texts, rs::startCause), {text(texts, cause.words)});
    return std::string();
}

std::string adviceText(const FileOutcome& outcome, const Translator& texts) {
    if (encoderUnrunnable(outcome))
        return formatText(text(texts, rs::adviceEncoderNotFound), {outcome.encoder});
    const Row* row = rowFor(outcome);
    if (!row) return std::string();
    switch (row->blanks) {
        case Blanks::None:
            return text(texts, row->advice);
        case Blanks::SoundCodecs: {
            // Codec names are shown as written, in every language.
            std::vector<std::string> names;
            for (const CodecRow* r : soundCodecs(outcome.codec)) names.emplace_back(r->listText);
            return formatText(text(texts, row->advice),
                              {std::string(codecRow(outcome.codec).container), eitherOf(names, texts)});
        }
    }
    return std::string();
}

}  // namespace vmc
