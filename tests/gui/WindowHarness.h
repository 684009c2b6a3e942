#pragma once

// The real window as a user meets it, for the offscreen window tests, the end-to-end test and the
// benchmark: its boxes answered by FakePrompts, its controls found by name and driven with the mouse
// and the keyboard. Helpers return what they saw instead of checking, so the benchmark can use them too.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FakePrompts.h"
#include "core/Translator.h"
#include "gui/LogPane.h"
#include "gui/MainForm.h"

namespace vmc::test {

// The box or dialog open now: a modal one, or else the final box, which is shown without modality.
inline QWidget* openBox() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && qobject_cast<QDialog*>(top) != nullptr) return top;
    }
    return nullptr;
}

inline std::int64_t wallNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A fresh temporary folder that is the working directory until the end of the scope; `inside` names a
// folder in it to use as the working directory instead.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const QString& inside = QString())
        : previous_(QDir::currentPath()), root_(QFileInfo(temp_.path()).canonicalFilePath()) {
        QDir(root_).mkpath(inside.isEmpty() ? QStringLiteral(".") : inside);
        current_ = inside.isEmpty() ? root_ : QDir(root_).filePath(inside);
        QDir::setCurrent(current_);
    }
    ~ScopedWorkingDirectory() { QDir::setCurrent(previous_); }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    // The temporary folder, without links, as the program sees its paths.
    QString root() const { return root_; }
    // A name in the working directory.
    QString path(const QString& name) const { return QDir(current_).filePath(name); }

private:
    QTemporaryDir temp_;
    QString previous_;
    QString root_;
    QString current_;
};

template <class W = QWidget>
W* child(QWidget& root, const char* name) {
    auto* widget = root.findChild<W*>(QString::fromLatin1(name));
    if (!widget) qFatal("no control %s", name);
    return widget;
}

inline QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

// As a file manager hands over paths: percent-encoded bytes, whatever they are.
inline QList<QUrl> fileUrls(const std::vector<std::string>& paths) {
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& p : paths)
        urls << QUrl::fromEncoded("file://" + QByteArray::fromStdString(p).toPercentEncoding("/"));
    return urls;
}

// A drop as the platform delivers it: enter, and the drop itself only if the enter was accepted.
// Returns whether the drop was taken.
inline bool dropOn(QWidget* target, const QMimeData& data) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

inline bool dropOn(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    return dropOn(target, data);
}

// How a user picks in a drop-down list: in its open popup with the mouse, or with the arrow keys on
// the closed list (each key press is a pick of its own, as it is for the user).
enum class Via { Popup, Keys };

// Returns whether the list shows the item afterwards.
inline bool pick(QComboBox* box, int position, Via via) {
    if (position < 0 || position >= box->count()) return false;
    if (via == Via::Keys) {
        box->setFocus();
        while (box->currentIndex() != position) {
            const int before = box->currentIndex();
            QTest::keyClick(box, position > before ? Qt::Key_Down : Qt::Key_Up);
            if (box->currentIndex() == before) return false;  // disabled, or the key did nothing
        }
        return true;
    }
    if (!box->isEnabled() || !box->isVisible()) return false;
    box->showPopup();
    QAbstractItemView* view = box->view();
    if (!QTest::qWaitForWindowExposed(view->window())) return false;
    const QModelIndex index = box->model()->index(position, box->modelColumn(), box->rootModelIndex());
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return !view->window()->isVisible() && box->currentIndex() == position;
}

inline bool pick(QComboBox* box, const QString& text, Via via) {
    return pick(box, box->findText(text, Qt::MatchExactly), via);
}

// The program's window with its texts (built in unless given) and the test's answers to its boxes.
// Keeps the wall time at which each log line appeared.
class Window {
public:
    explicit Window(const vmc::Translator* translator = nullptr)
        : form(translator ? *translator : builtIn_, prompts) {
        QObject::connect(log(), &QPlainTextEdit::textChanged, log(), [this] {
            const qsizetype lines = log()->text().isEmpty() ? 0 : log()->text().count(QLatin1Char('\n')) + 1;
            while (lineTimes.size() < lines) lineTimes << wallNowNs();
        });
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

private:
    vmc::BuiltInTexts builtIn_;  // before the form, which keeps a reference to its texts

public:
    FakePrompts prompts;
    TMainForm form;
    QList<std::int64_t> lineTimes;

    bool show() {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }

    template <class W = QWidget>
    W* child(const char* name) {
        return test::child<W>(form, name);
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QComboBox* list(const char* name) { return child<QComboBox>(name); }
    QListWidget* sources() { return child<QListWidget>("sourceFileListBox"); }
    LogPane* log() { return child<LogPane>("logMemo"); }

    // The log's lines as appended; none for an empty log.
    QStringList logLines() {
        const QString text = log()->text();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // The last line appended; empty for an empty log.
    QString lastLogLine() {
        const QStringList lines = logLines();
        return lines.isEmpty() ? QString() : lines.last();
    }
    QStringList listed() {
        QStringList out;
        for (int i = 0; i < sources()->count(); ++i) out << sources()->item(i)->text();
        return out;
    }
    // Delete, Add File(s), "..." and Start Process, '1' for enabled.
    QString buttons() {
        QString states;
        for (const char* name :
             {"removeFileButton", "addFileButton", "destinationDirSelectButton", "startProcessButton"})
            states += button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return states;
    }

    // Each answer is queued for the dialog that the click opens; nullopt cancels it.
    void addFiles(const std::optional<QStringList>& chosen) {
        prompts.fileAnswers.push_back(chosen);
        QTest::mouseClick(button("addFileButton"), Qt::LeftButton);
    }
    void chooseFolder(const std::optional<QString>& chosen) {
        prompts.folderAnswers.push_back(chosen);
        QTest::mouseClick(button("destinationDirSelectButton"), Qt::LeftButton);
    }
    void listThroughUi(const QStringList& files, const QString& folder) {
        addFiles(files);
        chooseFolder(folder);
    }

    bool drop(const std::vector<std::string>& paths) { return dropOn(&form, fileUrls(paths)); }
    bool pick(const char* listName, const QString& text, Via via) {
        return test::pick(list(listName), text, via);
    }
    bool pick(const char* listName, int position, Via via) {
        return test::pick(list(listName), position, via);
    }

    // Presses Start Process; false when it was disabled.
    bool start() {
        QPushButton* start = button("startProcessButton");
        if (!start->isEnabled()) return false;
        QTest::mouseClick(start, Qt::LeftButton);
        return true;
    }
};

}  // namespace vmc::test
