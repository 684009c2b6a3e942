/*
 * Works out which language is wanted and where its catalogue may lie. languageCode picks the code,
 * languageFolders derives folder names from it, and catalogueCandidates combines these with the
 * executable's name and folder. Only strings are handled and no file is touched; the order of the
 * list is the order of preference.
 */
#include "core/i18n/CataloguePlaces.h"

#include <algorithm>

#include "core/TextFormat.h"

namespace vmc {
namespace {

// No "..": besides leading upwards, Windows drops trailing dots from a folder name.
bool isSafeCode(const std::string& code) {
    if (code.find("..") != std::string::npos) return false;
    // No separator or colon passes, so a code stays a single folder name. An empty code does pass,
    // and languageFolders then drops the empty names it yields.
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.' || c == '@';
    });
}

// A repeated item keeps its first place, so the order of preference stands.
void addOnce(std::vector<std::string>& list, std::string item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

}  // namespace

std::string languageCode(const std::vector<std::string>& args, const std::string& langEnv,
                         const std::string& systemLanguage) {
    const std::string* chosen = nullptr;
    // The bound ignores a switch that comes last, without a value. There is no break, so the last
    // switch given wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--lang" || args[i] == "--LANG" || args[i] == "-l") chosen = &args[i + 1];
    }
    // A value from the command line wins even when it is empty.
    if (chosen != nullptr) return *chosen;
    return langEnv.empty() ? systemLanguage : langEnv;
}

std::vector<std::string> languageFolders(const std::string& code) {
    std::vector<std::string> folders;
    if (!isSafeCode(code)) return folders;
    // From the most specific to the least: "pt_BR.UTF-8" gives itself, "pt_BR" and "pt". With "de"
    // all three are equal and addOnce keeps one.
    for (std::string folder : {code, code.substr(0, code.find_first_of(".@")), code.substr(0, 2)}) {
        if (!folder.empty() && folder != "." && folder != "..") addOnce(folders, std::move(folder));
    }
    return folders;
}

std::vector<std::string> catalogueCandidates(const std::string& executablePath, const std::string& code,
                                             const std::string& installLocaleDir) {
    std::vector<std::string> candidates;
    const std::string name = applicationTitle(executablePath);
    if (name.empty()) return candidates;
    const std::vector<std::string> folders = languageFolders(code);

    // Paths keep the separator style of the executable's path, so Windows paths stay uniform.
    const std::size_t slash = executablePath.find_last_of("/\\");
    const char sep = slash == std::string::npos ? '/' : executablePath[slash];
    // Keeps its trailing separator. Without a folder in the path it is empty, and the candidates
    // are relative to the working directory.
    const std::string dir = slash == std::string::npos ? std::string() : executablePath.substr(0, slash + 1);

    // The extension is the outer loop, so every ".po" place, even the one right beside the
    // executable, comes before the first ".mo".
    for (const char* ext : {".po", ".mo"}) {
        const std::string file = name + ext;
        for (const std::string& f : folders) {
            addOnce(candidates, dir + f + sep + file);
            addOnce(candidates, dir + "languages" + sep + f + sep + file);
            addOnce(candidates, dir + "locale" + sep + f + sep + file);
            addOnce(candidates, dir + "locale" + sep + f + sep + "LC_MESSAGES" + sep + file);
        }
        addOnce(candidates, dir + file);
    }
    // The install folder comes after all places near the executable and is searched for ".mo"
    // only. Without language folders it adds nothing.
    if (!installLocaleDir.empty()) {
        const char last = installLocaleDir.back();
        const std::string base = (last == '/' || last == '\\') ? installLocaleDir : installLocaleDir + sep;
        for (const std::string& f : folders)
            addOnce(candidates, base + f + sep + "LC_MESSAGES" + sep + name + ".mo");
    }
    return candidates;
}

}  // namespace vmc
