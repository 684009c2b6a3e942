#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "WindowHarness.h"

namespace {

using vmc::test::dropOn;

// Paths as the window shows them: in the system's own form (backslashes on Windows).
QStringList native(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QDir::toNativeSeparators(p);
    return out;
}

// The window with its folder field and the two buttons that follow the list.
struct Window : vmc::test::Window {
    QString folder() { return child<QLineEdit>("destDirEdit")->text(); }
    bool deleteOn() { return button("removeFileButton")->isEnabled(); }
    bool startOn() { return button("startProcessButton")->isEnabled(); }
};

}  // namespace

class SourceFilesTest : public QObject {
    Q_OBJECT

private slots:
    void dialogsFillListAndFolder();
    void dropsOnEveryPartOfTheWindow();
    void dropRoutes();
    void clickAndDelete();
    void lineBreaksInANameShowAsSymbols();
};

void SourceFilesTest::dialogsFillListAndFolder() {
    Window w;
    w.addFiles(QStringList{"/v/a.mp4", "/v/notes.txt"});
    QCOMPARE(w.prompts.asked.last().title, QStringLiteral("Open existing file"));
    QCOMPARE(w.prompts.asked.last().text,
             QStringLiteral("MP4 (*.mp4);;QuickTime (*.mov);;Window Media Video (*.wmv)"));
    // The dialog's route takes what it is given, untested.
    QCOMPARE(w.listed(), native({"/v/a.mp4", "/v/notes.txt"}));
    QVERIFY(!w.startOn());
    QVERIFY(!w.deleteOn());
    w.addFiles(std::nullopt);  // cancelled
    QCOMPARE(w.listed().size(), 2);

    w.chooseFolder(QStringLiteral("/out"));
    QCOMPARE(w.prompts.asked.last().title, QStringLiteral("Select Directory"));
    QCOMPARE(w.folder(), QDir::toNativeSeparators(QStringLiteral("/out")));
    QVERIFY(w.startOn());
    w.chooseFolder(std::nullopt);  // cancelled: the folder stays
    QCOMPARE(w.folder(), QDir::toNativeSeparators(QStringLiteral("/out")));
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
        const int before = w.sources()->count();
        QVERIFY2(dropOn(target, {QUrl::fromLocalFile(video)}), qPrintable(target->objectName()));
        QCOMPARE(w.sources()->count(), before + 1);
    }
    // Addresses that are not local files are not paths.
    QVERIFY(!dropOn(w.sources()->viewport(), {QUrl(QStringLiteral("https://example.org/clip.mp4"))}));
}

void SourceFilesTest::dropRoutes() {
    QTemporaryDir dir;
    auto make = [&](const char* name, bool folder) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (folder)
            QDir().mkpath(path);
        else
            QFile(path).open(QIODevice::WriteOnly);
        return QUrl::fromLocalFile(path);
    };
    const QUrl a = make("a.mp4", false), b = make("B.MOV", false), txt = make("n.txt", false);
    const QUrl hidden = make(".hidden.mp4", false), out = make("out", true);
    const QUrl out2 = make("out2", true), dotFolder = make(".dot", true);
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mp4")));

    Window w;
    dropOn(&w.form, {a, txt, hidden, b, a, missing});
    QCOMPARE(w.listed(), native({a.toLocalFile(), b.toLocalFile(), a.toLocalFile()}));
    QVERIFY(w.folder().isEmpty());
    QVERIFY(!w.startOn());
    dropOn(&w.form, {out, a});  // a folder among others is not taken as the output folder
    QVERIFY(w.folder().isEmpty());
    QCOMPARE(w.listed().size(), 4);
    dropOn(&w.form, {out, out2});
    QVERIFY(w.folder().isEmpty());
    dropOn(&w.form, {dotFolder});  // a single hidden folder still counts
    QCOMPARE(w.folder(), QDir::toNativeSeparators(dotFolder.toLocalFile()));
    QVERIFY(w.startOn());
    dropOn(&w.form, {out});
    QCOMPARE(w.folder(), QDir::toNativeSeparators(out.toLocalFile()));
    QCOMPARE(w.listed().size(), 4);
    dropOn(&w.form, {missing});
    QCOMPARE(w.listed().size(), 4);
    QCOMPARE(w.folder(), QDir::toNativeSeparators(out.toLocalFile()));
}

void SourceFilesTest::clickAndDelete() {
    Window w;
    QVERIFY(w.show());
    QListWidget* list = w.sources();
    const QPoint emptySpace(list->viewport()->width() - 5, list->viewport()->height() - 5);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, emptySpace);
    QVERIFY(!w.deleteOn());  // empty list

    w.listThroughUi({"/v/0.mp4", "/v/1.mp4", "/v/2.mp4", "/v/3.mp4", "/v/4.mp4"}, QStringLiteral("/out"));
    QVERIFY(!w.deleteOn());  // adding never enables Delete

    // Select entries 1 and 3 the way a user does: click, then Ctrl+click.
    auto rowCentre = [&](int row) { return list->visualItemRect(list->item(row)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(3));
    QVERIFY(w.deleteOn());
    QTest::mouseClick(w.button("removeFileButton"), Qt::LeftButton);
    QCOMPARE(w.listed(), native({"/v/0.mp4", "/v/2.mp4", "/v/4.mp4"}));
    QVERIFY(!w.deleteOn());
    QVERIFY(w.startOn());

    // A Ctrl+click that leaves nothing selected still enables Delete; Delete then removes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(0));
    QCOMPARE(list->selectedItems().size(), 0);
    QVERIFY(w.deleteOn());
    QTest::mouseClick(w.button("removeFileButton"), Qt::LeftButton);
    QCOMPARE(w.listed().size(), 3);
    QVERIFY(!w.deleteOn());

    // Everything selected and deleted: Start goes off although the folder is set.
    list->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(w.button("removeFileButton"), Qt::LeftButton);
    QVERIFY(w.listed().isEmpty());
    QVERIFY(!w.startOn());
    QVERIFY(!w.deleteOn());
}

void SourceFilesTest::lineBreaksInANameShowAsSymbols() {
#ifdef Q_OS_WIN
    QSKIP("Windows file names cannot hold line breaks or other control characters");
#endif
    QTemporaryDir dir;
    const QString hostile =
        dir.filePath(QString::fromUtf8("clip\nFailed to execute \"x\", error code: 0.\r\n\x1b[2J.mp4"));
    const QString shown = QDir::toNativeSeparators(
        dir.filePath(QString::fromUtf8("clip␊Failed to execute \"x\", error code: 0.␍␊␛[2J.mp4")));
    const QString plain = dir.filePath(QStringLiteral("plain.mp4"));
    for (const QString& path : {hostile, plain}) QVERIFY(QFile(path).open(QIODevice::WriteOnly));

    Window w;
    QVERIFY(w.show());
    QVERIFY(dropOn(&w.form, {QUrl::fromLocalFile(hostile)}));
    w.addFiles(QStringList{hostile});
    QCOMPARE(w.listed(), (QStringList{shown, shown}));

    // Appending after such an entry keeps what the user selected: the list is added to, not rebuilt.
    QListWidget* list = w.sources();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    w.addFiles(QStringList{plain});
    QCOMPARE(w.listed(), (QStringList{shown, shown, native({plain}).front()}));
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
    // Each entry is one row, as high as a plain one.
    QCOMPARE(list->visualItemRect(list->item(0)).height(), list->visualItemRect(list->item(2)).height());
}

QTEST_MAIN(SourceFilesTest)
#include "test_source_files.moc"
