// The language option scan and the catalogue places: whatever the arguments and variables say, a
// catalogue is only ever looked for inside the folders meant for it.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/i18n/CataloguePlaces.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::string> args;
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t i = 0; i < count; ++i) {
        // Draws 2 and 3 both reach the default, so about half of the arguments are free text and
        // the rest are option names.
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                args.emplace_back("--lang");
                break;
            case 1:
                args.emplace_back("-l");
                break;
            default:
                args.push_back(in.ConsumeRandomLengthString(24));
                break;
        }
    }
    const std::string langEnv = in.ConsumeRandomLengthString(24);
    const std::string systemLanguage = in.ConsumeRandomLengthString(24);
    const std::string installLocaleDir = in.ConsumeBool() ? std::string("/usr/share/locale") : std::string();
    // Read last, because the made-up path takes all the bytes that are left.
    const std::string executablePath = in.ConsumeBool() ? std::string("/opt/vmc/bin/vellmoor-movie-converter")
                                                        : in.ConsumeRemainingBytesAsString();

    const std::string code = vmc::languageCode(args, langEnv, systemLanguage);
    // The code has to be one of the inputs unchanged: one cut out of a longer argument, such as
    // "de" from "--lang=de", passes only if another input equals it.
    const bool fromArguments = std::find(args.begin(), args.end(), code) != args.end();
    if (!fromArguments && code != langEnv && code != systemLanguage) __builtin_trap();

    for (const std::string& folder : vmc::languageFolders(code)) {
        // Each folder is a non-empty beginning of the code: for "de_AT" both "de_AT" and "de"
        // pass, while "AT" traps.
        if (folder.empty() || !startsWith(code, folder)) __builtin_trap();
        if (folder.find_first_of("/\\:") != std::string::npos || folder.find("..") != std::string::npos)
            __builtin_trap();
    }

    const std::size_t slash = executablePath.find_last_of("/\\");
    // Keeps the separator, giving "/opt/vmc/bin/" for the fixed path. A path without one gives an
    // empty folder, which any candidate starts with, so the whole candidate is then checked part
    // by part.
    const std::string dir = slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);
    for (const std::string& candidate : vmc::catalogueCandidates(executablePath, code, installLocaleDir)) {
        std::string rest;
        if (startsWith(candidate, dir)) {
            rest = candidate.substr(dir.size());
        } else if (!installLocaleDir.empty() && startsWith(candidate, installLocaleDir)) {
            // The install folder ends without a separator, so "/usr/share/locale/de/x.mo" leaves
            // "/de/x.mo", whose empty first part passes the checks below.
            rest = candidate.substr(installLocaleDir.size());
        } else {
            __builtin_trap();
        }
        // Below its folder, no part of a candidate steps up or names a drive; the file name itself comes
        // from the executable, not from the code.
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = rest.find_first_of("/\\", start);
            const std::string part =
                rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (part == ".." || part == ".") __builtin_trap();
            // Leaving here exempts the last part from the colon test, but not from the dot test
            // above.
            if (end == std::string::npos) break;
            if (part.find(':') != std::string::npos) __builtin_trap();
            start = end + 1;
        }
        // The size test comes first because size() - 3 would wrap around for a shorter text.
        const bool po = candidate.size() >= 3 && candidate.compare(candidate.size() - 3, 3, ".po") == 0;
        const bool mo = candidate.size() >= 3 && candidate.compare(candidate.size() - 3, 3, ".mo") == 0;
        if (!po && !mo) __builtin_trap();
    }
    return 0;
}
