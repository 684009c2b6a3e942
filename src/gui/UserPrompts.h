#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QFontMetrics;
class QMessageBox;
class QWidget;

namespace vmc {

class Translator;

// The icon of an information box: Warning when something went wrong.
enum class BoxIcon { Information, Warning };

// Every box the window opens, so that tests can answer them. Each is modal: it keeps the keyboard, and
// the window behind it takes no input and ignores the window system's close requests until it is closed.
class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // The error report: true for OK (go on), false for Cancel or a closed box.
    virtual bool reportError(QWidget* parent, const QString& title, const QString& text) = 0;
    // An information box with one OK button.
    virtual void inform(QWidget* parent, const QString& title, const QString& text, BoxIcon icon) = 0;
    // The file-open dialog; nullopt when cancelled.
    virtual std::optional<QStringList> openFiles(QWidget* parent, const QString& title,
                                                 const QString& filter) = 0;
    // The folder dialog; nullopt when cancelled.
    virtual std::optional<QString> selectDirectory(QWidget* parent, const QString& title) = 0;
    // Whether to stop a running batch and close: true for `stop`, false for `goOn` or a closed box.
    virtual bool confirmStop(QWidget* parent, const QString& title, const QString& text, const QString& stop,
                             const QString& goOn) = 0;
    // Closes every box and dialog open now as if the user had dismissed it (Escape or its close button):
    // the calls above then return their "closed" answer.
    virtual void dismissAll() = 0;
};

// Where a file or folder dialog opens before it has a result: `moviesLocation` (the user's videos
// folder) if that folder exists, else `home`. Never the working directory, which is the program's own
// folder when started from the menu.
QString firstDialogFolder(const QString& moviesLocation, const QString& home);

// What a box leaves beside its title, in the window manager's bold title font: its icon, its buttons and
// their spacing. A box is at least that much wider than its title.
int titleBarRoom(const QFontMetrics& titleFont);

// The boxes and dialogs of the toolkit. `texts` names the boxes' icons for screen readers (English
// without one); it must outlive the prompts.
class QtPrompts final : public UserPrompts {
public:
    explicit QtPrompts(const Translator* texts = nullptr) : texts_(texts) {}

    bool reportError(QWidget* parent, const QString& title, const QString& text) override;
    void inform(QWidget* parent, const QString& title, const QString& text, BoxIcon icon) override;
    std::optional<QStringList> openFiles(QWidget* parent, const QString& title,
                                         const QString& filter) override;
    std::optional<QString> selectDirectory(QWidget* parent, const QString& title) override;
    bool confirmStop(QWidget* parent, const QString& title, const QString& text, const QString& stop,
                     const QString& goOn) override;
    void dismissAll() override;

private:
    int run(QDialog& dialog);
    QList<QPointer<QDialog>> open_;
    void prepare(QMessageBox& box) const;

    const Translator* texts_;
    // Each dialog starts in the folder of its previous result.
    QString lastFileFolder_;
    QString lastDirectory_;
};

}  // namespace vmc
