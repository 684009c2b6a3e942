#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "FakePrompts.h"
#include "gui/MainForm.h"
#include "core/Translator.h"

namespace {

struct Window {
    vmc::BuiltInTexts texts;
    FakePrompts prompts;
    TMainForm form{texts, prompts};

    QListWidget* list() { return form.findChild<QListWidget*>(QStringLiteral("sourceFileListBox")); }
    QLineEdit* folder() { return form.findChild<QLineEdit*>(QStringLiteral("destDirEdit")); }
    QPushButton* button(const char* name) { return form.findChild<QPushButton*>(QString::fromLatin1(name)); }
    QStringList shown() {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
        return out;
    }
    bool deleteOn() { return button("removeFileButton")->isEnabled(); }
    bool startOn() { return button("startProcessButton")->isEnabled(); }
};

// Drops onto one control as the platform would deliver it: enter, then drop.
bool dropOn(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace

class SourceFilesTest : public QObject {
    Q_OBJECT

private slots:
    void dialogsFillListAndFolder();
    void dropsOnEveryPartOfTheWindow();
    void dropRoutes();
    void clickAndDelete();
};

void SourceFilesTest::dialogsFillListAndFolder() {
    Window w;
    w.prompts.fileAnswers = {QStringList{"/v/a.mp4", "/v/notes.txt"}, std::nullopt};
    w.form.addFileButtonClick();
    QCOMPARE(w.prompts.asked.last().title, QStringLiteral("Open existing file"));
    QCOMPARE(w.prompts.asked.last().text,
             QStringLiteral("MP4 (*.mp4);;QuickTime (*.mov);;Window Media Video (*.wmv)"));
    // The dialog's route takes what it is given, untested.
    QCOMPARE(w.shown(), (QStringList{"/v/a.mp4", "/v/notes.txt"}));
    QVERIFY(!w.startOn());
    QVERIFY(!w.deleteOn());
    w.form.addFileButtonClick();  // cancelled
    QCOMPARE(w.shown().size(), 2);

    w.prompts.folderAnswers = {QStringLiteral("/out"), std::nullopt};
    w.form.destinationDirSelectButtonClick();
    QCOMPARE(w.prompts.asked.last().title, QStringLiteral("Select Directory"));
    QCOMPARE(w.folder()->text(), QStringLiteral("/out"));
    QVERIFY(w.startOn());
    w.form.destinationDirSelectButtonClick();  // cancelled: the folder stays
    QCOMPARE(w.folder()->text(), QStringLiteral("/out"));
    QVERIFY(w.startOn());
}

void SourceFilesTest::dropsOnEveryPartOfTheWindow() {
    QTemporaryDir dir;
    const QString video = dir.filePath(QStringLiteral("clip.mp4"));
    QFile(video).open(QIODevice::WriteOnly);
    Window w;
    w.form.show();
    QList<QWidget*> targets = {&w.form};
    for (QWidget* child : w.form.findChildren<QWidget*>())
        if (child->isVisible()) targets << child;
    for (QWidget* target : targets) {
        const int before = w.list()->count();
        QVERIFY2(dropOn(target, {QUrl::fromLocalFile(video)}), qPrintable(target->objectName()));
        QCOMPARE(w.list()->count(), before + 1);
    }
    // Addresses that are not local files are not paths.
    QVERIFY(!dropOn(w.list()->viewport(), {QUrl(QStringLiteral("https://example.org/clip.mp4"))}));
}

void SourceFilesTest::dropRoutes() {
    QTemporaryDir dir;
    auto make = [&](const char* name, bool folder) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (folder) QDir().mkpath(path); else QFile(path).open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(path);
    };
    const QUrl a = make("a.mp4", false), b = make("B.MOV", false), txt = make("n.txt", false);
    const QUrl hidden = make(".hidden.mp4", false), out = make("out", true);
    const QUrl out2 = make("out2", true), dotFolder = make(".dot", true);
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mp4")));

    Window w;
    dropOn(&w.form, {a, txt, hidden, b, a, missing});
    QCOMPARE(w.shown(), (QStringList{a.toLocalFile(), b.toLocalFile(), a.toLocalFile()}));
    QVERIFY(w.folder()->text().isEmpty());
    QVERIFY(!w.startOn());
    dropOn(&w.form, {out, a});  // a folder among others is not taken as the output folder
    QVERIFY(w.folder()->text().isEmpty());
    QCOMPARE(w.shown().size(), 4);
    dropOn(&w.form, {out, out2});
    QVERIFY(w.folder()->text().isEmpty());
    dropOn(&w.form, {dotFolder});  // a single hidden folder still counts
    QCOMPARE(w.folder()->text(), dotFolder.toLocalFile());
    QVERIFY(w.startOn());
    dropOn(&w.form, {out});
    QCOMPARE(w.folder()->text(), out.toLocalFile());
    QCOMPARE(w.shown().size(), 4);
    dropOn(&w.form, {missing});
    QCOMPARE(w.shown().size(), 4);
    QCOMPARE(w.folder()->text(), out.toLocalFile());
}

void SourceFilesTest::clickAndDelete() {
    Window w;
    w.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form));
    QListWidget* list = w.list();
    const QPoint emptySpace(list->viewport()->width() - 5, list->viewport()->height() - 5);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, emptySpace);
    QVERIFY(!w.deleteOn());  // empty list

    w.prompts.fileAnswers = {QStringList{"/v/0.mp4", "/v/1.mp4", "/v/2.mp4", "/v/3.mp4", "/v/4.mp4"}};
    w.form.addFileButtonClick();
    w.prompts.folderAnswers = {QStringLiteral("/out")};
    w.form.destinationDirSelectButtonClick();
    QVERIFY(!w.deleteOn());  // adding never enables Delete

    // Select entries 1 and 3 the way a user does: click, then Ctrl+click.
    auto rowCentre = [&](int row) { return list->visualItemRect(list->item(row)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(3));
    QVERIFY(w.deleteOn());
    QTest::mouseClick(w.button("removeFileButton"), Qt::LeftButton);
    QCOMPARE(w.shown(), (QStringList{"/v/0.mp4", "/v/2.mp4", "/v/4.mp4"}));
    QVERIFY(!w.deleteOn());
    QVERIFY(w.startOn());

    // A Ctrl+click that leaves nothing selected still enables Delete; Delete then removes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(0));
    QCOMPARE(list->selectedItems().size(), 0);
    QVERIFY(w.deleteOn());
    QTest::mouseClick(w.button("removeFileButton"), Qt::LeftButton);
    QCOMPARE(w.shown().size(), 3);
    QVERIFY(!w.deleteOn());

    // Everything selected and deleted: Start goes off although the folder is set.
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(w.button("removeFileButton"), Qt::LeftButton);
    QVERIFY(w.shown().isEmpty());
    QVERIFY(!w.startOn());
    QVERIFY(!w.deleteOn());
}

QTEST_MAIN(SourceFilesTest)
#include "test_source_files.moc"
