#pragma once

#include <string>
#include <vector>

namespace vmc {

// The language for translated texts: the argument after the last "--lang", "--LANG" or "-l" that is
// not itself the last argument; without one `langEnv` (the LANG variable), and when that is empty
// `systemLanguage`. `args` are the command-line arguments after the program's own path.
std::string languageCode(const std::vector<std::string>& args, const std::string& langEnv,
                         const std::string& systemLanguage);

// The folder names tried for `code`, most specific first and without repeats: as given, without codeset
// and modifier ("de_DE.UTF-8@euro" -> "de_DE"), its first two characters ("de"). None when the code holds
// anything but letters, digits and "_-.@", or "..", so that it can never lead out of the catalogue folders.
std::vector<std::string> languageFolders(const std::string& code);

// The catalogue files to try, in order. The name is the executable's file name without its extension.
// All PO places come first, then the same places for MO, then the MO files under `installLocaleDir`:
//   for each folder of languageFolders(code):
//     <dir>/<code>/<name>.po
//     <dir>/languages/<code>/<name>.po
//     <dir>/locale/<code>/<name>.po
//     <dir>/locale/<code>/LC_MESSAGES/<name>.po
//   <dir>/<name>.po   (beside the executable: its own path with the extension replaced)
//   ... the same with .mo ...
//   for each folder: <installLocaleDir>/<code>/LC_MESSAGES/<name>.mo
// A catalogue for the language thus beats one that names no language, and any PO beats any MO.
std::vector<std::string> catalogueCandidates(const std::string& executablePath, const std::string& code,
                                             const std::string& installLocaleDir);

}  // namespace vmc
