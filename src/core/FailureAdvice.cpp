#include "core/FailureAdvice.h"

#include <string_view>

namespace vmc {
namespace {

enum class Names { Anything, TheSource, NotTheSource };

// The words as ffmpeg prints them; its Windows builds use the same texts for the system's errors.
struct Row {
    std::string_view words;
    Names names;  // whose path the line begins with, for causes that depend on it
    const ResourceString& advice;
};

// MP4 takes AAC, MP3, AC-3 and a few others; the sound of camera and editing files (PCM) it refuses.
// "Permission denied" and "No such file or directory" follow the path they concern: the output folder
// is the user's choice, a source that is gone is not.
const Row kRows[] = {
    {"codec not currently supported in container", Names::Anything, rs::adviceSound},
    {"Could not find tag for codec", Names::Anything, rs::adviceSound},
    {"Unknown encoder", Names::Anything, rs::adviceEncoderMissing},
    {"No space left on device", Names::Anything, rs::adviceDiskFull},
    {"Permission denied", Names::NotTheSource, rs::adviceOutputNotWritable},
    {"No such file or directory", Names::TheSource, rs::adviceSourceGone},
};

bool namesTheSource(const std::string& words, const std::string& source) {
    return !source.empty() && words.size() > source.size() && words.compare(0, source.size(), source) == 0 &&
           words[source.size()] == ':';
}

}  // namespace

const ResourceString* adviceFor(const FileOutcome& outcome) {
    const std::string& words = outcome.encoderMessage;
    if (words.empty()) return nullptr;
    for (const Row& row : kRows) {
        if (words.find(row.words) == std::string::npos) continue;
        if (row.names == Names::TheSource && !namesTheSource(words, outcome.source)) continue;
        if (row.names == Names::NotTheSource && namesTheSource(words, outcome.source)) continue;
        return &row.advice;
    }
    return nullptr;
}

}  // namespace vmc
