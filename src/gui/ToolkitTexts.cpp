#include "gui/ToolkitTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "core/i18n/CataloguePlaces.h"

namespace vmc {

namespace {

// The file system model's size and date columns, written with the default locale.
class DefaultLocaleFiles final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
            case kSizeColumn:
                // A folder has no size there.
                if (!files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
                break;
            case kDateColumn:
                return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            default:
                break;
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

}  // namespace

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

void formatsFollowLanguage(const std::string& languageCode) {
    for (const std::string& form : languageFolders(languageCode)) {
        const QLocale locale(QString::fromStdString(form));
        if (locale.language() == QLocale::C) continue;
        QLocale::setDefault(locale);
        return;
    }
}

void listFilesInDefaultLocale(QFileDialog& dialog) { dialog.setProxyModel(new DefaultLocaleFiles(&dialog)); }

}  // namespace vmc
