#include "gui/ToolkitTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "core/i18n/CataloguePlaces.h"

namespace vmc {

QString toolkitTranslationsFolder() {
#ifdef _WIN32
    // Qt is linked into the program, so the folder Qt was built for means nothing on the user's machine;
    // its catalogues are shipped beside the program instead.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"));
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

std::unique_ptr<QTranslator> installToolkitTexts(const std::string& languageCode, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    for (const std::string& form : languageFolders(languageCode)) {
        const QString file =
            QDir(folder).filePath(QStringLiteral("qtbase_%1.qm").arg(QString::fromStdString(form)));
        // One exact file at a time: QTranslator's own fall-backs would try other names in their own order.
        if (!QFileInfo(file).isFile() || !translator->load(file)) continue;
        QCoreApplication::installTranslator(translator.get());
        return translator;
    }
    return nullptr;
}

}  // namespace vmc
