#include "gui/UserPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>

#include "core/ResourceStrings.h"
#include "core/Translator.h"
#include "gui/ToolkitTexts.h"

namespace vmc {

namespace {

// File names may hold anything; a box shows them as they are, never as markup.
void asPlainText(QMessageBox& box) { box.setTextFormat(Qt::PlainText); }

// A box is only as wide as its text, and window managers draw the title in a bold font beside an icon
// and their buttons: "Job Completed." under the program's name showed the title cut to "vellmoo...".
void wideEnoughForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) return;
    QFont font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(box.windowTitle()) + titleBarRoom(metrics);
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}

const vmc::ResourceString& iconName(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Warning:
            return vmc::rs::iconWarning;
        case QMessageBox::Critical:
            return vmc::rs::iconError;
        case QMessageBox::Question:
            return vmc::rs::iconQuestion;
        default:
            return vmc::rs::iconInformation;
    }
}

// Looked up each time: the user may create the videos folder while the program runs.
QString startFolder(const QString& lastResult) {
    if (!lastResult.isEmpty()) return lastResult;
    const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return firstDialogFolder(movies, QDir::homePath());
}

}  // namespace

int titleBarRoom(const QFontMetrics& titleFont) { return 8 * titleFont.height(); }

void QtPrompts::prepare(QMessageBox& box) const {
    asPlainText(box);
    wideEnoughForTitle(box);
    // The icon is a picture: without a name a screen reader cannot tell a warning from a notice.
    if (auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
        const vmc::ResourceString& name = iconName(box.icon());
        icon->setAccessibleName(
            QString::fromStdString(texts_ ? texts_->translate(name.key, name.text) : std::string(name.text)));
    }
}

QString firstDialogFolder(const QString& moviesLocation, const QString& home) {
    if (!moviesLocation.isEmpty() && QFileInfo(moviesLocation).isDir()) return moviesLocation;
    return home;
}

bool QtPrompts::reportError(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    prepare(box);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return run(box) == QMessageBox::Ok;
}

void QtPrompts::inform(QWidget* parent, const QString& title, const QString& text, BoxIcon icon) {
    QMessageBox box(icon == BoxIcon::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::Ok, parent);
    prepare(box);
    run(box);
}

bool QtPrompts::confirmStop(QWidget* parent, const QString& title, const QString& text, const QString& stop,
                            const QString& goOn) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    prepare(box);
    QPushButton* stopButton = box.addButton(stop, QMessageBox::DestructiveRole);
    QPushButton* goOnButton = box.addButton(goOn, QMessageBox::RejectRole);
    box.setDefaultButton(goOnButton);
    box.setEscapeButton(goOnButton);
    run(box);
    return box.clickedButton() == stopButton;
}

std::optional<QStringList> QtPrompts::openFiles(QWidget* parent, const QString& title,
                                                const QString& filter) {
    QFileDialog dialog(parent, title, startFolder(lastFileFolder_), filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setSizeGripEnabled(true);
    listFilesInDefaultLocale(dialog);
    if (run(dialog) != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty()) lastFileFolder_ = QFileInfo(files.first()).absolutePath();
    return files;
}

std::optional<QString> QtPrompts::selectDirectory(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title, startFolder(lastDirectory_));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    listFilesInDefaultLocale(dialog);
    if (run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString folder = dialog.selectedFiles().first();
    lastDirectory_ = QFileInfo(folder).absolutePath();
    return folder;
}

int QtPrompts::run(QDialog& dialog) {
    open_.append(&dialog);
    const int result = dialog.exec();
    open_.removeAll(&dialog);
    return result;
}

void QtPrompts::dismissAll() {
    // The newest first: each returns to the one below it.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (*it != nullptr) (*it)->reject();
    }
}

}  // namespace vmc
