#pragma once

#include <QString>
#include <memory>
#include <string>

class QFileDialog;
class QTranslator;

namespace vmc {

// Qt's translations folder: on Debian /usr/share/qt6/translations, from the package qt6-translations-l10n;
// on Windows the folder translations beside the program, where the installer and the zip put them.
QString toolkitTranslationsFolder();

// Qt's own texts (the buttons of boxes and dialogs, the file dialog, context menus) in the language
// `languageCode`, chosen as for the program's catalogue: `folder`/qtbase_<form>.qm for each form of the
// code from languageFolders(), most specific first ("de_DE.UTF-8@euro", "de_DE", "de"). Installed on
// the application while the returned translator lives; null, and English texts, when none loads.
std::unique_ptr<QTranslator> installToolkitTexts(const std::string& languageCode,
                                                 const QString& folder = toolkitTranslationsFolder());

// Numbers, dates and sizes in the language `languageCode` as well: QLocale's default becomes the locale of
// the code's most specific form from languageFolders() that names a language Qt knows ("de_AT", then
// "de"). With none, the system's stays.
void formatsFollowLanguage(const std::string& languageCode);

// Qt's file dialog writes the sizes and dates of its file list in the system's locale, whatever the
// default is; this has it write them in the default. A native dialog is the system's own and keeps its.
void listFilesInDefaultLocale(QFileDialog& dialog);

}  // namespace vmc
