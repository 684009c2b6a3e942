// How the window keeps the conventions of a desktop program.
#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTranslator>
#include <QTreeView>
#include <QtTest>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "FakePrompts.h"
#include "ScopedEnvironment.h"
#include "WindowHarness.h"
#include "core/Translator.h"
#include "core/i18n/CatalogueTranslator.h"
#include "gui/MainForm.h"
#include "gui/ToolkitTexts.h"
#include "gui/UserPrompts.h"

namespace {

using vmc::test::child;
using vmc::test::ScopedEnvironment;
using vmc::test::ScopedWorkingDirectory;
using vmc::test::Window;

// The program's texts and Qt's own in one language, found as the program finds them: the shipped
// catalogues beside a stand-in executable, Qt's from its translations folder. "en" has no catalogue.
class Language {
public:
    // Both catalogues are copied whatever `code` is, as `languages/de/vellmoor-movie-converter.po`
    // and the same under `languages/fr`, so the choice between them is left to the program's own
    // lookup. The three calls at the end then take the program's texts, Qt's texts and the formats
    // from the one code.
    explicit Language(const QString& code) {
        for (const char* lang : {"de", "fr"}) {
            const QString folder = QStringLiteral("languages/") + QLatin1String(lang);
            QDir(dir_.path()).mkpath(folder);
            QFile::copy(QStringLiteral(VMC_SOURCE_DIR "/po/%1.po").arg(QLatin1String(lang)),
                        dir_.filePath(folder + QStringLiteral("/vellmoor-movie-converter.po")));
        }
        vmc::TranslatorSources sources;
        // No file is made at this path. What counts is the folder it names, because the
        // `languages` tree copied above lies right beside it.
        sources.executablePath = dir_.filePath(QStringLiteral("vellmoor-movie-converter")).toStdString();
        texts_ = vmc::setUpTranslator({"--lang", code.toStdString()}, std::string(), sources);
        qtTexts_ = vmc::installToolkitTexts(code.toStdString());
        vmc::formatsFollowLanguage(code.toStdString());
    }
    // The default locale belongs to the whole process. Without this reset the next data row or
    // test would go on writing numbers and dates in the language of the one before.
    ~Language() { QLocale::setDefault(QLocale::system()); }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;
    // The reference is good only while this object lives. The tests therefore declare the Language
    // ahead of the window that is given its texts, so that the window is destroyed first.
    const vmc::Translator& texts() const { return *texts_; }

private:
    // Members are destroyed in reverse order, so the scratch folder is removed after both
    // translators are gone.
    QTemporaryDir dir_;
    std::unique_ptr<vmc::Translator> texts_;
    // A QTranslator takes itself out of the application when it is destroyed, so holding it here
    // keeps Qt's own texts translated for just as long as the Language exists. It may be null:
    // `installToolkitTexts` gives none when it finds no catalogue for the code.
    std::unique_ptr<QTranslator> qtTexts_;
};

// Answers modal dialogs as they open, each with the next answer in turn. An answer that leaves its
// dialog open is a test fault: the dialog is closed (a box with OK, so that the program goes on).
class ModalAnswers {
public:
    using Answer = std::function<void(QWidget*)>;
    // A modal dialog holds up the call that opened it and runs an event loop of its own. The timer
    // keeps ticking in that loop, which is how an answer gets in. So the object has to be built
    // before the dialog is opened and must live until the call has returned.
    explicit ModalAnswers(std::deque<Answer> answers) : answers_(std::move(answers)) {
        // The lambda holds a bare `this`. The connection ends with `timer_`, which is a member, so
        // no tick can arrive after the object is gone.
        QObject::connect(&timer_, &QTimer::timeout, [this] { answerOpenDialog(); });
        timer_.start(10);
    }
    // Meant to be asked once the dialogs are over. It is false when fewer dialogs opened than
    // there were answers, as some are then still queued, and false when an answer did not close
    // its dialog.
    bool allGiven() const { return answers_.empty() && !leftOpen_; }

private:
    // Runs on each tick of the timer and handles at most one dialog: it finds the open one, takes
    // the next answer from the queue, runs it and then looks whether the dialog has gone.
    void answerOpenDialog() {
        QWidget* modal = vmc::test::openBox();
        // A tick does nothing while no dialog is open, while the dialog answered last is still the
        // open one, or once the queue is empty. The middle test keeps one dialog from using up the
        // answer meant for the next.
        if (!modal || modal == answered_ || answers_.empty()) return;
        answered_ = modal;
        // The function is moved into a local first, because `pop_front` destroys the queue's
        // element and the answer still has to run after that.
        const Answer answer = std::move(answers_.front());
        answers_.pop_front();
        answer(modal);
        // An answer closes its dialog by a click or by `reject`, and either hides it at once. A
        // dialog still visible here was not dealt with, for example because the answer returned
        // early on finding an unexpected kind of dialog.
        if (!modal->isVisible()) return;
        leftOpen_ = true;
        // A QMessageBox is a QDialog too, so it has to be tried first or it would be rejected like
        // the others. A box without an OK button falls through to `reject`.
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::Ok))
            box->button(QMessageBox::Ok)->click();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }

    std::deque<Answer> answers_;
    // A QPointer turns null when its widget is destroyed. A plain pointer could match a later
    // dialog that happened to be created at the same address, and that dialog would then go
    // unanswered.
    QPointer<QWidget> answered_;
    // Once set it stays set, so a single fault makes `allGiven` false for good, even if the later
    // answers all work.
    bool leftOpen_ = false;
    // Declared last and so destroyed first: the ticks stop before the queue they read is taken
    // down.
    QTimer timer_;
};

// Gives an empty text when the dialog has no button box or no Cancel button, so that the caller's
// comparison fails with a message instead of the test crashing on a null pointer.
QString cancelText(QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QAbstractButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    return cancel ? cancel->text() : QString();
}

// For anything but a QFileDialog the result is a text that cannot equal a folder, and it appears
// in the output of the failed comparison, which tells a wrong kind of dialog from a wrong folder.
QString dialogFolder(QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    return dialog ? dialog->directory().absolutePath() : QStringLiteral("(no file dialog)");
}

// Types `path` into an open file or folder dialog's name field and presses its Open (or Choose) button.
ModalAnswers::Answer pick(const QString& path) {
    // The path is captured by value, because the answer runs long after `pick` has returned and
    // its argument may have been a temporary.
    return [path](QWidget* modal) {
        // `fileNameEdit` is the object name inside Qt's own file dialog. A native dialog of the
        // platform has no such child widget and cannot be filled in this way.
        auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        // Returning here leaves the dialog open on purpose: ModalAnswers sees that, closes it and
        // reports the fault through `allGiven`. The button is found by its role, so its translated
        // caption does not matter, nor that a folder dialog labels it differently.
        if (!name || !buttons || !buttons->button(QDialogButtonBox::Open)) return;
        name->setText(path);
        buttons->button(QDialogButtonBox::Open)->click();
    };
}

// What a screen reader says a control is called. On Unix Qt names a drop-down list by its current item
// and gives its label as a relation, which is what readers there announce.
QString spokenName(QWidget* control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    if (!accessible) return QStringLiteral("(not accessible)");
#ifdef Q_OS_UNIX
    if (qobject_cast<QComboBox*>(control)) {
        // Each relation is a pair of the related object and the kind of relation. The name wanted
        // is that of the first label, hence `first().first`; a missing label gives a text of its
        // own so that it is not mistaken for an empty caption.
        const auto labels = accessible->relations(QAccessible::Label);
        if (labels.isEmpty()) return QStringLiteral("(no label)");
        return labels.first().first->text(QAccessible::Name);
    }
#endif
    return accessible->text(QAccessible::Name);
}

// Translates the given identifiers and leaves every other text as built in.
class SomeTexts final : public vmc::Translator {
public:
    std::map<std::string, std::string> texts;
    std::string translate(const std::string& id, const std::string& builtIn) const override {
        // The identifier has to match exactly. One that is not in the map gets `builtIn` back, so
        // a test lists just the captions it changes and the rest of the window keeps its usual
        // texts.
        const auto it = texts.find(id);
        return it == texts.end() ? builtIn : it->second;
    }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in `_data` fills the table
// for the slot of the same name, which then runs once per row. The rows reach the test through
// QFETCH, by column name and with the column's exact type. Most tests drive a `Window` with
// recorded prompts; those about real dialogs use `vmc::QtPrompts` and let ModalAnswers respond.
// Windows, folders and languages are made anew inside each run, so the rows do not depend on each
// other.
class DesktopConventionsTest : public QObject {
    Q_OBJECT

private slots:
    void logShowsEachNewLine_data();
    void logShowsEachNewLine();

    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();

    void startFailureInTheChosenLanguage_data();
    void startFailureInTheChosenLanguage();

    void qtCatalogueFollowsTheLanguageCode_data();
    void qtCatalogueFollowsTheLanguageCode();
    void qtDialogsAndBoxesSpeakTheChosenLanguage();
    void fileDialogWritesSizesAndDatesInTheChosenLanguage_data();
    void fileDialogWritesSizesAndDatesInTheChosenLanguage();

    void firstDialogFolder_data();
    void firstDialogFolder();
    void dialogsFirstOpenInTheVideosFolder_data();
    void dialogsFirstOpenInTheVideosFolder();
    void laterDialogsOpenWhereTheLastResultWas();

    void completionBoxWarnsWhenAFileFailed_data();
    void completionBoxWarnsWhenAFileFailed();
    void informBoxShowsItsIcon_data();
    void informBoxShowsItsIcon();

    void labelsNameTheirControls_data();
    void labelsNameTheirControls();
    void ampersandInACaptionIsShownAndSpoken();
    void logAndFolderButtonAreNamed_data();
    void logAndFolderButtonAreNamed();

    void countsReadRightThroughTheWindow_data();
    void countsReadRightThroughTheWindow();
    void noteCutInTheChosenLanguage_data();
    void noteCutInTheChosenLanguage();
    void adviceFollowsTheEncodersWords_data();
    void adviceFollowsTheEncodersWords();
    void boxesAreWideEnoughForTheirTitle_data();
    void boxesAreWideEnoughForTheirTitle();
    void focusStaysOffTheLogAroundABatch();
};

void DesktopConventionsTest::logShowsEachNewLine_data() {
    QTest::addColumn<bool>("scrollToTop");  // else the end is in view, as the log opens
    QTest::addColumn<QSize>("resized");     // the window's new size; none for no resize
    // A default QSize is invalid, and the test reads that as "leave the window as it is".
    QTest::newRow("after a scroll to the top") << true << QSize();
    // A narrower pane still shows its end, a lower one did not.
    QTest::newRow("after the window was made lower") << false << QSize(783, 420);
    QTest::newRow("after a scroll to the top and a resize") << true << QSize(700, 420);
}

// Brings the log into a state where its end is out of view, lets a batch add lines, and then
// checks that the pane has scrolled to them. The starting position is verified before the batch,
// since a pane already at its end would prove nothing.
void DesktopConventionsTest::logShowsEachNewLine() {
    QFETCH(bool, scrollToTop);
    QFETCH(QSize, resized);
    ScopedWorkingDirectory dir;  // holds no ffmpeg.exe: the batch logs its one line and stops
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    {
        // More than the pane holds, some lines long enough to wrap.
        QFile note(dir.path(QStringLiteral("summary.txt")));
        // The file has to be complete before the window is built, because the log is filled from
        // it at that point. The enclosing block closes the file, and so writes out what is
        // buffered, before `Window` is reached.
        QVERIFY(note.open(QIODevice::WriteOnly));
        for (int i = 0; i < 60; ++i)
            note.write("line " + QByteArray::number(i) + QByteArray(i % 3 ? 10 : 200, 'x') + '\n');
    }
    Window window;
    QVERIFY(window.show());
    LogPane* log = window.log();
    QScrollBar* bar = log->verticalScrollBar();
    // Guards the setup: if all the text fitted, the maximum would be 0 and the later comparison of
    // value and maximum would hold without any scrolling.
    QVERIFY(bar->maximum() > 0);

    log->setFocus();
    QTest::keyClick(log, scrollToTop ? Qt::Key_Home : Qt::Key_End);
    // Makes sure that the key really moved the view. For the row that starts at the end, it is the
    // resize on the next line that then takes the end out of sight.
    QCOMPARE(bar->value(), scrollToTop ? 0 : bar->maximum());
    if (resized.isValid()) window.form.resize(resized);
    QVERIFY(bar->value() < bar->maximum());  // Qt would no longer follow on its own

    window.listThroughUi({dir.path(QStringLiteral("a.mp4"))}, dir.path(QStringLiteral("out")));
    QVERIFY(window.start());

    QVERIFY(window.lastLogLine().contains(dir.path(QStringLiteral("a.mp4"))));
    // The scroll bar alone is not enough, as the last line may wrap over several rows. The checks
    // below therefore ask for both the start of the last block and the end of the text to lie
    // inside the visible area.
    QCOMPARE(bar->value(), bar->maximum());
    QTextCursor lastStart(log->document()->lastBlock());
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    const QRect shown = log->viewport()->rect();
    QVERIFY(shown.contains(log->cursorRect(lastStart)));
    QVERIFY(shown.contains(log->cursorRect(end)));
}

void DesktopConventionsTest::keysPressTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("asked");  // what the press asks; empty for nothing
    // A row's values must have exactly the type of their column, so modifiers and keys are stored
    // as int here and turned back into Qt's types in the test.
    const int none = Qt::NoModifier;
    QTest::newRow("Return") << "addFileButton" << int(Qt::Key_Return) << none << "files";
    // Qt reports the Enter key of the number block as `Key_Enter` together with the keypad
    // modifier. A handler that accepts Return only when no modifier at all is set would miss it,
    // and this row would show that.
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("keypad Enter") << "addFileButton" << int(Qt::Key_Enter) << keypad << "files";
    QTest::newRow("Space") << "addFileButton" << int(Qt::Key_Space) << none << "files";
    QTest::newRow("Return on another button")
        << "destinationDirSelectButton" << int(Qt::Key_Return) << none << "folder";
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+Return is no press") << "addFileButton" << int(Qt::Key_Return) << ctrl << "";
    QTest::newRow("Escape is no press") << "addFileButton" << int(Qt::Key_Escape) << none << "";
    // Start Process is disabled until something is listed; pressed, it would show the completion box.
    QTest::newRow("Return on a disabled button") << "startProcessButton" << int(Qt::Key_Return) << none << "";
}

// Sends one key to one button and reads from the recorded prompts what the press led to. No dialog
// really opens, as the window's prompts are the fake ones.
void DesktopConventionsTest::keysPressTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, asked);
    ScopedWorkingDirectory dir;
    Window window;
    window.form.show();
    // A widget has the keyboard focus only in the active window, so the window is activated and
    // waited for before `hasFocus` is asked.
    QApplication::setActiveWindow(&window.form);
    QVERIFY(QTest::qWaitForWindowActive(&window.form));
    QWidget* target = window.child(button.toLatin1().constData());
    target->setFocus(Qt::TabFocusReason);
    // A disabled widget refuses the focus. The comparison covers both cases: an enabled button
    // must have it, and the disabled Start Process button must not.
    QCOMPARE(target->hasFocus(), target->isEnabled());

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QStringList kinds;
    for (const auto& question : window.prompts.asked) kinds << question.kind;
    // The whole list is compared, not just its last entry, so a key that pressed the button twice
    // would fail as well: it would give "files", "files" where a single "files" is expected.
    QCOMPARE(kinds, asked.isEmpty() ? QStringList() : QStringList{asked});
}

// The messages are openings, not full texts, as the test compares with `startsWith`. The blank
// line kept in them checks that the line breaks of the message survive translation.
void DesktopConventionsTest::startFailureInTheChosenLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");  // %1: the logged command line
    QTest::newRow("German") << "de"
                            << "Ausführen von „%1“ fehlgeschlagen, Fehlercode: 2.\n\nKlicken Sie";
    QTest::newRow("French") << "fr"
                            << "Impossible d'exécuter « %1 », code d'erreur : 2.\n\n";
    QTest::newRow("English") << "en"
                             << "Failed to execute \"%1\", error code: 2.\n\nPress OK";
}

// With no encoder in the working directory the start fails, and the error box must quote the very
// command line that the log shows. The expected text is therefore put together from the log and
// not written out here.
void DesktopConventionsTest::startFailureInTheChosenLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, message);
    ScopedWorkingDirectory dir;  // holds no ffmpeg.exe
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    // Declared ahead of the window, which uses its texts, and so destroyed after it.
    Language chosen(language);
    Window window(&chosen.texts());
    window.form.show();
    window.listThroughUi({dir.path(QStringLiteral("a.mp4"))}, dir.path(QStringLiteral("out")));
    QVERIFY(window.start());

    const FakePrompts& prompts = window.prompts;
    QCOMPARE(prompts.asked.last().kind, QStringLiteral("error"));
    // The command line, then the line that says which file could not be started.
    const QStringList lines = window.logLines();
    QVERIFY(lines.size() >= 2);
    // The last line names the file that could not be started, so the command line is the one
    // before: of five lines, for instance, it is the one at index 3.
    const QString line = lines[lines.size() - 2];
    QVERIFY(line.startsWith(QLatin1Char('"') + dir.path(QStringLiteral("ffmpeg.exe")) + QLatin1Char('"')));
    QVERIFY2(prompts.asked.last().text.startsWith(message.arg(line)), qPrintable(prompts.asked.last().text));
}

void DesktopConventionsTest::qtCatalogueFollowsTheLanguageCode_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("files");  // name=language of Qt's catalogue copied there, or "junk"
    QTest::addColumn<QString>("cancel");
    const QStringList germanOnly = {"qtbase_de.qm=de"};
    QTest::newRow("language") << "de" << germanOnly << "Abbrechen";
    QTest::newRow("with territory, codeset and modifier") << "de_DE.UTF-8@euro" << germanOnly << "Abbrechen";
    // The file named for `de_AT` holds French on purpose. "Annuler" can then come only from that
    // file, while "Abbrechen" would show that the more general `qtbase_de.qm` was taken.
    QTest::newRow("most specific first")
        << "de_AT" << QStringList{"qtbase_de.qm=de", "qtbase_de_AT.qm=fr"} << "Annuler";
    QTest::newRow("another language")
        << "fr_FR.UTF-8" << QStringList{"qtbase_de.qm=de", "qtbase_fr.qm=fr"} << "Annuler";
    // The broken file has the more specific name and so is met first. The search has to go on to
    // `qtbase_de.qm` and not end with no translation at all.
    QTest::newRow("an unreadable catalogue is passed over")
        << "de_DE" << QStringList{"qtbase_de_DE.qm=junk", "qtbase_de.qm=de"} << "Abbrechen";
    QTest::newRow("no catalogue for the language") << "xx_YY" << germanOnly << "Cancel";
    QTest::newRow("no language") << "" << germanOnly << "Cancel";
}

// Builds a folder with just the catalogues the row lists, installs Qt's texts from there and asks
// for one well-known word. The system's own translations folder serves merely as the source of the
// copies.
void DesktopConventionsTest::qtCatalogueFollowsTheLanguageCode() {
    QFETCH(QString, code);
    QFETCH(QStringList, files);
    QFETCH(QString, cancel);
    QTemporaryDir folder;
    for (const QString& file : files) {
        // The entry is cut at the equals sign: "qtbase_de_AT.qm=fr" gives the name
        // `qtbase_de_AT.qm` for the copy and `fr` for the language whose shipped catalogue is
        // copied.
        const QString name = file.section(QLatin1Char('='), 0, 0);
        const QString lang = file.section(QLatin1Char('='), 1);
        const QString target = folder.filePath(name);
        if (lang == QLatin1String("junk")) {
            QFile junk(target);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a catalogue");
        } else {
            const QString shipped =
                QDir(vmc::toolkitTranslationsFolder()).filePath(QStringLiteral("qtbase_%1.qm").arg(lang));
            QVERIFY2(QFile::copy(shipped, target), qPrintable(shipped + " (from qt6-translations-l10n)"));
        }
    }
    // The result has to be kept in a variable. If it were dropped, the translator would be
    // destroyed at once and the word below would come back in English.
    const auto installed = vmc::installToolkitTexts(code.toStdString(), folder.path());
    // Without a translation `translate` returns the source text, so "Cancel" is what the rows
    // without a usable catalogue expect.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    // The pointer must agree with the word: null exactly in the rows where the text stays
    // "Cancel".
    QCOMPARE(installed != nullptr, cancel != QLatin1String("Cancel"));
}

// Drives the form with the real prompts from the first dialog to the error box, and collects what
// each one says. The texts are compared after the dialogs have closed, so a wrong one cannot leave
// a dialog standing open.
void DesktopConventionsTest::qtDialogsAndBoxesSpeakTheChosenLanguage() {
    ScopedWorkingDirectory dir;
    // Opening the file for writing creates it empty, and the temporary QFile closes it at the end
    // of the statement. It has to exist, since the file dialog is to pick it by name.
    QFile(dir.path(QStringLiteral("a.mp4"))).open(QIODevice::WriteOnly);
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    Language german(QStringLiteral("de"));
    vmc::QtPrompts prompts;
    TMainForm form(german.texts(), prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Lists a file and a folder through the real dialogs, then starts with no ffmpeg.exe at hand.
    QString filesTitle, filesCancel, folderCancel, boxText, boxOk, boxCancel;
    // The answers must stand in the order of the three clicks below: file dialog, folder dialog,
    // error box. They fill the variables above by reference.
    ModalAnswers answers({
        [&](QWidget* modal) {
            filesTitle = modal->windowTitle();
            filesCancel = cancelText(modal);
            pick(dir.path(QStringLiteral("a.mp4")))(modal);
        },
        [&](QWidget* modal) {
            folderCancel = cancelText(modal);
            pick(dir.path(QStringLiteral("out")))(modal);
        },
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // Leaving without a click makes ModalAnswers count the answer as failed, so another
            // kind of dialog here shows up in `allGiven`.
            if (!box) return;
            boxText = box->text();
            boxOk = box->button(QMessageBox::Ok)->text();
            boxCancel = box->button(QMessageBox::Cancel)->text();
            box->button(QMessageBox::Ok)->click();
        },
    });
    // Each click comes back only after its dialog has been answered and closed, so the next click
    // meets a form that already has the file or the folder.
    QTest::mouseClick(child(form, "addFileButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "destinationDirSelectButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "startProcessButton"), Qt::LeftButton);
    QVERIFY(answers.allGiven());

    QCOMPARE(filesTitle, QStringLiteral("Vorhandene Datei öffnen"));
    QCOMPARE(filesCancel, QStringLiteral("Abbrechen"));
    QCOMPARE(folderCancel, QStringLiteral("Abbrechen"));
    QVERIFY2(boxText.startsWith(QStringLiteral("Ausführen von „")), qPrintable(boxText));
    QCOMPARE(boxOk, QStringLiteral("OK"));
    QCOMPARE(boxCancel, QStringLiteral("Abbrechen"));
}

// The size is worked out from the 6784000 bytes the test gives its file: divided by 1048576 that
// is 6.4697, shown as 6.47, with a comma in both languages. French differs in the unit, Mio, and
// in the order and length of the date.
void DesktopConventionsTest::fileDialogWritesSizesAndDatesInTheChosenLanguage_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("date");
    QTest::newRow("German") << "de"
                            << "6,47 MiB"
                            << "05.03.24 07:08";
    QTest::newRow("French, with territory and codeset") << "fr_FR.UTF-8"
                                                        << "6,47 Mio"
                                                        << "05/03/2024 07:08";
}

void DesktopConventionsTest::fileDialogWritesSizesAndDatesInTheChosenLanguage() {
    QFETCH(QString, code);
    QFETCH(QString, size);
    QFETCH(QString, date);
    QTemporaryDir dir;
    QFile clip(dir.filePath(QStringLiteral("clip.mp4")));
    QVERIFY(clip.open(QIODevice::WriteOnly));
    QVERIFY(clip.resize(6784000));
    // The time is set after the resize, which would itself change it, and nothing is written
    // afterwards. It is given as local time, and the dialog shows local time too, so the expected
    // text does not depend on the time zone.
    QVERIFY(clip.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(7, 8)), QFileDevice::FileModificationTime));
    clip.close();
    Language language(code);

    // What the detail view of the dialog shows for the file, once it has read the folder.
    vmc::QtPrompts prompts;
    QStringList shown;
    // The answer needs Qt's own dialog with its tree view. It moves the dialog to the scratch
    // folder, waits for the row of the clip, notes the two texts and cancels.
    ModalAnswers answers({[&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* view = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!dialog || !view) return;
        dialog->setDirectory(dir.path());
        // Gives the size and date texts of the clip, or an empty list while the file is not ready.
        // In the file dialog's model column 0 is the name, 1 the size and 3 the date.
        const auto row = [&]() -> QStringList {
            const QAbstractItemModel* model = view->model();
            for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
                const auto text = [&](int column) {
                    return model->index(r, column, view->rootIndex()).data().toString();
                };
                // The folder is read in the background and a name can be listed before its
                // details, so a row without a size counts as not there yet.
                if (text(0) == QLatin1String("clip.mp4") && !text(1).isEmpty()) return {text(1), text(3)};
            }
            return {};
        };
        // The wait keeps handling events, without which the model could not fill. After 20 seconds
        // it gives up, `shown` stays empty and the comparison at the end of the test fails.
        if (QTest::qWaitFor([&] { return !row().isEmpty(); }, 20000)) shown = row();
        dialog->reject();
    }});
    // A cancelled dialog gives no result, which is told apart from a list of files by the empty
    // optional.
    QVERIFY(!prompts.openFiles(nullptr, QStringLiteral("files"), QStringLiteral("MP4 (*.mp4)")));
    QVERIFY(answers.allGiven());
    QCOMPARE(shown, (QStringList{size, date}));
}

void DesktopConventionsTest::firstDialogFolder_data() {
    QTest::addColumn<QString>("movies");  // relative to a scratch folder; "-" for no location at all
    QTest::addColumn<QString>("expected");
    QTest::newRow("the videos folder exists") << "Videos"
                                              << "Videos";
    QTest::newRow("it does not exist") << "Missing"
                                       << "home";
    QTest::newRow("it is a file") << "file"
                                  << "home";
    QTest::newRow("no videos location") << "-"
                                        << "home";
}

// Asks the choice of folder directly, without a dialog. The expected value is again relative to
// the scratch folder, so "home" stands for the fallback and "Videos" for the folder that was asked
// for.
void DesktopConventionsTest::firstDialogFolder() {
    QFETCH(QString, movies);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("home"));
    QDir(root.path()).mkpath(QStringLiteral("Videos"));
    // Something of that name exists but is not a folder, so a mere check for existence would let
    // it through and the row "it is a file" would fail.
    QFile(root.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    const QString location = movies == QLatin1String("-") ? QString() : root.filePath(movies);
    const QString home = root.filePath(QStringLiteral("home"));
    QCOMPARE(vmc::firstDialogFolder(location, home), root.filePath(expected));
}

void DesktopConventionsTest::dialogsFirstOpenInTheVideosFolder_data() {
    QTest::addColumn<QString>("userDirs");     // the desktop's user-dirs.dirs, if any
    QTest::addColumn<QStringList>("folders");  // made under the home folder
    QTest::addColumn<QString>("expected");     // relative to the home folder
    // Both folders are made, so the row shows that the desktop's setting wins over the usual name.
    // With `Filme` alone, it would not show which of the two is looked at first.
    QTest::newRow("the desktop names the videos folder") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n"
                                                         << QStringList{"Filme", "Videos"} << "Filme";
    QTest::newRow("the usual videos folder") << "" << QStringList{"Videos"} << "Videos";
    QTest::newRow("no videos folder") << "" << QStringList{} << ".";
}

// Sets up a home folder, points the process at it and opens both kinds of dialog. Both are
// cancelled, so neither leaves a result that could change where the other one opens.
void DesktopConventionsTest::dialogsFirstOpenInTheVideosFolder() {
    QFETCH(QString, userDirs);
    QFETCH(QStringList, folders);
    QFETCH(QString, expected);
    QTemporaryDir home;
    for (const QString& folder : folders) QVERIFY(QDir(home.path()).mkpath(folder));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
    if (!userDirs.isEmpty()) {
        QFile file(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs.toUtf8());
    }
    ScopedEnvironment environment;
    // With `XDG_CONFIG_HOME` unset, the standard lookup reads `user-dirs.dirs` from `.config`
    // under HOME. A value inherited from the session would lead it to the real user's settings
    // instead of the file written above.
    environment.set("HOME", home.path().toLocal8Bit().toStdString()).unset("XDG_CONFIG_HOME");
    ScopedWorkingDirectory elsewhere;  // where the program was started: not a place to look for videos
    // `absolutePath` drops the redundant dot, so the "." of the last row becomes the home folder
    // itself and can be compared as text with what the dialog reports.
    const QString wanted = QDir(QDir(home.path()).filePath(expected)).absolutePath();

    vmc::QtPrompts prompts;
    QString filesFolder, directoryFolder;
    ModalAnswers answers({
        [&](QWidget* modal) {
            filesFolder = dialogFolder(modal);
            static_cast<QDialog*>(modal)->reject();
        },
        [&](QWidget* modal) {
            directoryFolder = dialogFolder(modal);
            static_cast<QDialog*>(modal)->reject();
        },
    });
    QVERIFY(!prompts.openFiles(nullptr, QStringLiteral("files"), QStringLiteral("MP4 (*.mp4)")));
    QVERIFY(!prompts.selectDirectory(nullptr, QStringLiteral("folder")));
    QVERIFY(answers.allGiven());
    QCOMPARE(filesFolder, wanted);
    QCOMPARE(directoryFolder, wanted);
}

// Opens each kind of dialog twice on the same prompts object: the first is answered with a real
// choice, the second just notes its folder and is cancelled.
void DesktopConventionsTest::laterDialogsOpenWhereTheLastResultWas() {
    QTemporaryDir home;
    // A videos folder exists, so a dialog that went back to the first folder would open there and
    // not in `clips`, and the comparisons at the end would tell.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Videos")));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("clips/out")));
    QFile(home.filePath(QStringLiteral("clips/a.mp4"))).open(QIODevice::WriteOnly);
    ScopedEnvironment environment;
    environment.set("HOME", home.path().toLocal8Bit().toStdString()).unset("XDG_CONFIG_HOME");
    ScopedWorkingDirectory elsewhere;

    vmc::QtPrompts prompts;
    QString secondFiles, secondDirectory;
    // Answers alternate between choosing and looking, in the order of the four calls below. A
    // changed order there needs the same change here.
    ModalAnswers answers({
        pick(home.filePath(QStringLiteral("clips/a.mp4"))),
        [&](QWidget* modal) {
            secondFiles = dialogFolder(modal);
            static_cast<QDialog*>(modal)->reject();
        },
        pick(home.filePath(QStringLiteral("clips/out"))),
        [&](QWidget* modal) {
            secondDirectory = dialogFolder(modal);
            static_cast<QDialog*>(modal)->reject();
        },
    });
    const QString filter = QStringLiteral("MP4 (*.mp4)");
    // With `value_or` a dialog that gave nothing is compared as an empty list, so the failure
    // prints both sides.
    QCOMPARE(prompts.openFiles(nullptr, QString(), filter).value_or(QStringList()),
             QStringList{home.filePath(QStringLiteral("clips/a.mp4"))});
    prompts.openFiles(nullptr, QString(), filter);
    QCOMPARE(prompts.selectDirectory(nullptr, QString()).value_or(QString()),
             home.filePath(QStringLiteral("clips/out")));
    prompts.selectDirectory(nullptr, QString());
    QVERIFY(answers.allGiven());
    // `clips/a.mp4` was chosen, so the folder that holds it is where the next file dialog must
    // open.
    QCOMPARE(secondFiles, home.filePath(QStringLiteral("clips")));
    // A folder's dialog opens beside the folder chosen last, so that it can be chosen again at once.
    QCOMPARE(secondDirectory, home.filePath(QStringLiteral("clips")));
}

void DesktopConventionsTest::completionBoxWarnsWhenAFileFailed_data() {
    QTest::addColumn<bool>("fails");
    QTest::addColumn<vmc::BoxIcon>("icon");
    QTest::newRow("every file converted") << false << vmc::BoxIcon::Information;
    QTest::newRow("files failed") << true << vmc::BoxIcon::Warning;
}

void DesktopConventionsTest::completionBoxWarnsWhenAFileFailed() {
    QFETCH(bool, fails);
    QFETCH(vmc::BoxIcon, icon);
    ScopedWorkingDirectory dir;
    QVERIFY(QFile::link(QStringLiteral(FAKE_ENCODER), dir.path(QStringLiteral("ffmpeg.exe"))));
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    ScopedEnvironment environment;
    // Each branch settles both variables, setting one and unsetting the other, so that nothing
    // inherited from the calling shell can mix the two cases.
    if (fails)
        environment.set("FAKE_ENCODER_EXIT", "1").unset("FAKE_ENCODER_WRITE_OUTPUT");
    else
        environment.unset("FAKE_ENCODER_EXIT").set("FAKE_ENCODER_WRITE_OUTPUT", "1");
    Window window;
    window.form.show();
    window.listThroughUi({dir.path(QStringLiteral("a.mp4")), dir.path(QStringLiteral("b.mov"))},
                         dir.path(QStringLiteral("out")));
    QVERIFY(window.start());

    const FakePrompts::Asked& box = window.prompts.asked.last();
    QCOMPARE(box.kind, QStringLiteral("inform"));
    // Works in both directions: with failures the text must begin this way, and without any it
    // must not.
    QCOMPARE(box.text.startsWith(QStringLiteral("Job finished: 2 of 2")), fails);
    QCOMPARE(box.icon, icon);
}

void DesktopConventionsTest::informBoxShowsItsIcon_data() {
    QTest::addColumn<vmc::BoxIcon>("icon");
    QTest::addColumn<QMessageBox::Icon>("shown");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("spoken");  // what a screen reader says for the icon
    QTest::newRow("information") << vmc::BoxIcon::Information << QMessageBox::Information << "en"
                                 << "Information";
    QTest::newRow("warning") << vmc::BoxIcon::Warning << QMessageBox::Warning << "en"
                             << "Warning";
    QTest::newRow("German warning") << vmc::BoxIcon::Warning << QMessageBox::Warning << "de"
                                    << "Warnung";
    QTest::newRow("French warning") << vmc::BoxIcon::Warning << QMessageBox::Warning << "fr"
                                    << "Avertissement";
    QTest::newRow("French information") << vmc::BoxIcon::Information << QMessageBox::Information << "fr"
                                        << "Information";
}

// Opens the real box and reads from it the icon, the buttons and the name that a screen reader
// gets for the picture. The first two rows cover the two icons, the others the translated names.
void DesktopConventionsTest::informBoxShowsItsIcon() {
    QFETCH(vmc::BoxIcon, icon);
    QFETCH(QMessageBox::Icon, shown);
    QFETCH(QString, language);
    QFETCH(QString, spoken);
    Language chosen(language);
    vmc::QtPrompts prompts(&chosen.texts());
    // Starts with a value that no row expects, so a box that was never examined cannot pass for
    // the right one.
    QMessageBox::Icon seen = QMessageBox::NoIcon;
    QStringList buttons;
    QStringList pictures;  // the names of the box's pictures, as a screen reader finds them
    ModalAnswers answers({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return;
        seen = box->icon();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // The box's text is held in labels as well. They have no picture and are passed over,
            // which leaves the icon.
            if (label->pixmap().isNull()) continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
            pictures << (accessible ? accessible->text(QAccessible::Name)
                                    : QStringLiteral("(not accessible)"));
        }
        box->button(QMessageBox::Ok)->click();
    }});
    prompts.inform(nullptr, QStringLiteral("title"), QStringLiteral("text"), icon);
    QVERIFY(answers.allGiven());
    QCOMPARE(seen, shown);
    // An informing box offers OK and nothing to choose, unlike the error box, which has Cancel
    // too.
    QCOMPARE(buttons.size(), 1);
    // Comparing the list also fails if there is no picture, or if a second one is announced beside
    // the icon.
    QCOMPARE(pictures, QStringList{spoken});
}

void DesktopConventionsTest::labelsNameTheirControls_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("captions");  // in the order of the controls below
    QTest::newRow("English") << "en" << QStringList{"Source File(s)", "Output Folder", "Encoding Codec",
                                                    "Resolution",     "Quality",       "Process Speed"};
    QTest::newRow("German") << "de" << QStringList{"Quelldatei(en)", "Ausgabeordner", "Video-Codec",
                                                   "Auflösung",      "Qualität",      "Geschwindigkeit"};
}

// Checks for each pair that the caption still looks the same and that a screen reader gives it as
// the control's name. The captions of a row are matched to the pairs by position, so both lists
// must be kept in the same order.
void DesktopConventionsTest::labelsNameTheirControls() {
    QFETCH(QString, language);
    QFETCH(QStringList, captions);
    Language chosen(language);
    Window window(&chosen.texts());
    window.form.show();
    const QList<QPair<const char*, const char*>> named = {
        {"sourceFileLabel", "sourceFileListBox"}, {"destDirLabel", "destDirEdit"},
        {"codecLabel", "codecComboBox"},          {"outResolutionLabel", "outResComboBox"},
        {"outCrfLabel", "crfComboBox"},           {"presetLabel", "presetComboBox"},
    };
    for (int i = 0; i < named.size(); ++i) {
        auto* label = window.child<QLabel>(named[i].first);
        QCOMPARE(label->text(), captions[i]);  // the buddy left the caption as it was
        QCOMPARE(spokenName(window.child(named[i].second)), captions[i]);
    }
}

// One control is a list box and the other a drop-down list, because `spokenName` reads those two
// in different ways on Unix.
void DesktopConventionsTest::ampersandInACaptionIsShownAndSpoken() {
    SomeTexts texts;
    texts.texts = {{"tmainform.sourcefilelabel.caption", "Files & Folders"},
                   {"tmainform.codeclabel.caption", "Codec & Format"}};
    Window window(&texts);
    window.form.show();
    const QList<std::tuple<const char*, const char*, QString>> named = {
        {"sourceFileLabel", "sourceFileListBox", QStringLiteral("Files & Folders")},
        {"codecLabel", "codecComboBox", QStringLiteral("Codec & Format")},
    };
    for (const auto& [labelName, controlName, caption] : named) {
        auto* label = window.child<QLabel>(labelName);
        // A label without a buddy shows '&' as it is; taken as a mnemonic it would vanish.
        QLabel plain(caption);
        // The sizes are compared, so both labels need the same font. If '&' were swallowed, the
        // window's label would be narrower than this plain one.
        plain.setFont(label->font());
        QCOMPARE(label->sizeHint(), plain.sizeHint());
        // The character must be in the spoken name too, and must not appear doubled there if it
        // was escaped for display.
        QCOMPARE(spokenName(window.child(controlName)), caption);
    }
}

void DesktopConventionsTest::logAndFolderButtonAreNamed_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("log");     // name, description
    QTest::addColumn<QStringList>("button");  // name, description
    QTest::newRow("English") << "en"
                             << QStringList{"Log",
                                            "The command line of each conversion and why a file failed"}
                             << QStringList{
                                    "Choose the output folder",
                                    "Opens a dialog to choose the folder the converted files are written to"};
    QTest::newRow("German")
        << "de"
        << QStringList{"Protokoll",
                       "Die Befehlszeile jeder Umwandlung und der Grund, wenn eine Datei fehlschlug"}
        << QStringList{"Ausgabeordner wählen",
                       "Öffnet einen Dialog, in dem Sie den Ordner für die umgewandelten Dateien "
                       "wählen"};
    QTest::newRow("French")
        << "fr"
        << QStringList{"Journal", "La ligne de commande de chaque conversion et la raison de chaque échec"}
        << QStringList{"Choisir le dossier de sortie",
                       "Ouvre une boîte de dialogue pour choisir le dossier où sont écrits les "
                       "fichiers convertis"};
}

// Where the eye has the caption "Output Folder" beside "..." and sees what the pane holds, a screen
// reader has only the control: it needs a name and a description of its own. The captions stay.
void DesktopConventionsTest::logAndFolderButtonAreNamed() {
    QFETCH(QString, language);
    QFETCH(QStringList, log);
    QFETCH(QStringList, button);
    Language chosen(language);
    Window window(&chosen.texts());
    window.form.show();
    // `std::pair` turns both names into `const char*`. That gives the two elements one type, which
    // the braced list needs although the literals differ in length.
    for (const auto& [name, expected] :
         {std::pair{"logMemo", log}, std::pair{"destinationDirSelectButton", button}}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.child(name));
        // The pointer is null for a widget without accessibility support, and the next statement
        // uses it.
        QVERIFY(accessible);
        QCOMPARE(
            QStringList({accessible->text(QAccessible::Name), accessible->text(QAccessible::Description)}),
            expected);
    }
    QCOMPARE(window.button("destinationDirSelectButton")->text(), QStringLiteral("..."));
}

// Every language has a row for one file and a row for two, because the noun, the verb and
// sometimes the whole ending change with the count.
void DesktopConventionsTest::countsReadRightThroughTheWindow_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("notStarted");  // the log's last line without an encoder; %1 the first file
    QTest::addColumn<QString>("failed");      // the final box when every file failed
    QTest::newRow("English, one")
        << "en" << 1 << "The encoder could not be started for \"%1\"; 1 listed file was not converted."
        << "Job finished: 1 file out of 1 failed. The log says why.";
    QTest::newRow("English, two")
        << "en" << 2 << "The encoder could not be started for \"%1\"; 2 listed files were not converted."
        << "Job finished: 2 of 2 files failed. The log lists each failure.";
    QTest::newRow("German, one")
        << "de" << 1
        << "Der Encoder konnte für „%1“ nicht gestartet werden; 1 Datei der Liste wurde nicht umgewandelt."
        << "Auftrag beendet: 1 Datei von 1 konnte nicht umgewandelt werden. Das Protokoll nennt den Grund.";
    QTest::newRow("German, two")
        << "de" << 2
        << "Der Encoder konnte für „%1“ nicht gestartet werden; 2 Dateien der Liste wurden nicht umgewandelt."
        << "Auftrag beendet: 2 von 2 Dateien konnten nicht umgewandelt werden. Das Protokoll nennt jeweils "
           "den Grund.";
    QTest::newRow("French, one")
        << "fr" << 1
        << "L'encodeur n'a pas pu être lancé pour « %1 » ; 1 fichier de la liste n'a pas été converti."
        << "Tâche terminée : 1 fichier sur 1 n'a pas pu être converti. Le journal en indique la raison.";
    QTest::newRow("French, two")
        << "fr" << 2
        << "L'encodeur n'a pas pu être lancé pour « %1 » ; 2 fichiers de la liste n'ont pas été convertis."
        << "Tâche terminée : 2 fichiers sur 2 n'ont pas pu être convertis. Le journal en indique les "
           "raisons.";
}

// Each sentence with a count, as the user reads it. French zero, singular there, no batch can give:
// the catalogue test covers it.
void DesktopConventionsTest::countsReadRightThroughTheWindow() {
    // One row checks two sentences: first the log line of a batch that finds no encoder, then the
    // box of a batch whose encoder fails each file. The same sources and the same language serve
    // both windows.
    QFETCH(QString, language);
    QFETCH(int, files);
    QFETCH(QString, notStarted);
    QFETCH(QString, failed);
    ScopedWorkingDirectory dir;
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    QStringList sources;
    for (int i = 0; i < files; ++i) sources << dir.path(QStringLiteral("clip%1.mp4").arg(i));
    Language chosen(language);
    Window window(&chosen.texts());
    window.form.show();
    window.listThroughUi(sources, dir.path(QStringLiteral("out")));

    // No encoder: the batch ends at the first file. Where it was looked for follows.
    QVERIFY(window.start());
    // The space after the sentence is part of the check, as more text follows on the same line.
    // For two files `%1` is still the first one, `clip0.mp4`, since the batch stops there.
    QVERIFY2(window.lastLogLine().startsWith(notStarted.arg(sources.first()) + QLatin1Char(' ')),
             qPrintable(window.lastLogLine()));

    // An encoder that fails every file. Delete (enabled by a click in the list) then a drop would be the
    // way back after a start failure; a fresh window is simpler and the same to the user.
    QVERIFY(QFile::link(QStringLiteral(FAKE_ENCODER), dir.path(QStringLiteral("ffmpeg.exe"))));
    ScopedEnvironment environment;
    environment.set("FAKE_ENCODER_EXIT", "1");
    Window again(&chosen.texts());
    again.form.show();
    again.listThroughUi(sources, dir.path(QStringLiteral("out")));
    QVERIFY(again.start());
    // Failed conversions are reported in the informing box. The error box is for an encoder that
    // could not be started.
    QCOMPARE(again.prompts.asked.last().kind, QStringLiteral("inform"));
    QCOMPARE(again.prompts.asked.last().text, failed);
}

void DesktopConventionsTest::noteCutInTheChosenLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("English") << "en"
                             << "The rest of summary.txt is not shown: only its first 8 MiB are read.";
    QTest::newRow("German")
        << "de"
        << "Der Rest von summary.txt wird nicht angezeigt: Gelesen wird nur der Anfang (8 MiB).";
    QTest::newRow("French") << "fr"
                            << "La suite de summary.txt n'est pas affichée : seul son début (8 Mio) est lu.";
}

// The one count the note's line can show is its limit, 8.
void DesktopConventionsTest::noteCutInTheChosenLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, line);
    ScopedWorkingDirectory dir;
    {
        QFile note(dir.path(QStringLiteral("summary.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        // 9 << 20 is 9437184 bytes, one MiB over the 8388608 bytes of the limit the line names, so
        // there is a rest to mention.
        QVERIFY(note.resize(9 << 20));  // sparse and empty: the reader cuts it all the same
    }
    Language chosen(language);
    Window window(&chosen.texts());
    // The window is neither shown nor started: the line is already in the log once the window has
    // been built, so the file has to be in place before that.
    QCOMPARE(window.lastLogLine(), line);
}

// In the rows that use them, `%1` and `%2` mark paths known only when the test runs. An empty
// advice means that the failure line must end with the encoder's words.
void DesktopConventionsTest::adviceFollowsTheEncodersWords_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("said");    // what the encoder writes; %1 the source, %2 the output folder
    QTest::addColumn<QString>("advice");  // the end of the failure line
    QTest::newRow("unknown encoder")
        << "en"
        << "Unknown encoder 'libx265'"
        << "The installed ffmpeg lacks this codec: choose another codec, or install an "
           "ffmpeg that has it.";
    QTest::newRow("unknown encoder, German") << "de"
                                             << "Unknown encoder 'libx265'"
                                             << "Dem installierten ffmpeg fehlt dieser Codec: Wählen Sie "
                                                "einen anderen Codec oder installieren Sie ein "
                                                "ffmpeg, das ihn enthält.";
    QTest::newRow("unknown encoder, French") << "fr"
                                             << "Unknown encoder 'libx265'"
                                             << "Le ffmpeg installé ne dispose pas de ce codec : choisissez "
                                                "un autre codec ou installez un ffmpeg qui le "
                                                "prend en charge.";
    QTest::newRow("PCM sound, German")
        << "de"
        << "[mp4 @ 0x55d5c0c0a1b0] Could not find tag for codec pcm_s16le in stream #1, codec not currently "
           "supported in container"
        << "Der MP4-Container kann diese Tonspur nicht aufnehmen: Wählen Sie H.265 (HEVC) oder ProRes 422.";
    QTest::newRow("full disk, French")
        << "fr"
        << "av_interleaved_write_frame(): No space left on device"
        << "Le disque est plein : libérez de l'espace ou choisissez un autre dossier de sortie.";
    QTest::newRow("output not writable, German") << "de"
                                                 << "%2/clip_H.264.mp4: Permission denied"
                                                 << "Sie dürfen nicht in den Ausgabeordner schreiben: Wählen "
                                                    "Sie einen Ordner, in den Sie schreiben dürfen.";
    QTest::newRow("source gone, French")
        << "fr"
        << "%1: No such file or directory"
        << "Le fichier a été déplacé ou supprimé après son ajout à la liste.";
    QTest::newRow("damaged source, German")
        << "de"
        << "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d5c0c0] moov atom not found"
        << "Die Datei ist beschädigt oder unvollständig: Prüfen Sie, ob sie sich bis zum Ende abspielen "
           "lässt, oder kopieren Sie sie erneut.";
    QTest::newRow("read-only drive, French")
        << "fr"
        << "%2/clip_H.264.mp4: Read-only file system"
        << "Le dossier de sortie se trouve sur un lecteur en lecture seule : choisissez un dossier sur un "
           "lecteur où vous pouvez écrire.";
    QTest::newRow("an unknown cause") << "de"
                                      << "Error while opening encoder for output stream #0:0 - maybe "
                                         "incorrect parameters such as bit_rate, rate, width or height"
                                      << "";
}

void DesktopConventionsTest::adviceFollowsTheEncodersWords() {
    QFETCH(QString, language);
    QFETCH(QString, said);
    QFETCH(QString, advice);
    ScopedWorkingDirectory dir;
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    QVERIFY(QFile::link(QStringLiteral(FAKE_ENCODER), dir.path(QStringLiteral("ffmpeg.exe"))));
    const QString source = dir.path(QStringLiteral("clip.mov"));
    // `replace` is used because `arg` fills the lowest marker present: in a row that has only
    // `%2`, a first `arg(source)` would put the source file where the output folder belongs.
    const QString words = QString(said)
                              .replace(QStringLiteral("%1"), source)
                              .replace(QStringLiteral("%2"), dir.path(QStringLiteral("out")));
    ScopedEnvironment environment;
    environment.set("FAKE_ENCODER_EXIT", "1").set("FAKE_ENCODER_REPORT", words.toStdString());
    Language chosen(language);
    Window window(&chosen.texts());
    window.form.show();
    window.listThroughUi({source}, dir.path(QStringLiteral("out")));
    QVERIFY(window.start());

    const QString line = window.lastLogLine();
    // The encoder's words stay in the line; the advice follows its full stop.
    const QString kept =
        words.startsWith(QLatin1Char('[')) ? words.mid(words.indexOf(QStringLiteral("] ")) + 2) : words;
    // A leading tag in brackets is not expected in the line. "[mp4 @ 0x55d5c0c0a1b0] Could not
    // find tag" is searched for from "Could not find tag" on, the 2 skipping the bracket and the
    // space after it.
    QVERIFY2(line.contains(kept), qPrintable(line));
    // For an unknown cause the line must end with a full stop and have no full stop followed by a
    // space before that, which would mean that a second sentence had been added.
    if (advice.isEmpty())
        QVERIFY2(line.endsWith(QLatin1Char('.')) && !line.contains(QStringLiteral(". ")), qPrintable(line));
    else
        QVERIFY2(line.endsWith(QStringLiteral(". ") + advice), qPrintable(line));
}

void DesktopConventionsTest::boxesAreWideEnoughForTheirTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("the program's name over a short text") << "vellmoor-movie-converter"
                                                          << "Job Completed.";
    QTest::newRow("a longer name") << "vellmoor-movie-converter-nightly-build-2026"
                                   << "OK";
}

// The window manager draws the title in a bold font beside an icon and its buttons; a box only as wide
// as "Job Completed." showed the title cut to "vellmoo... verter". Each kind of box, as the program opens it.
void DesktopConventionsTest::boxesAreWideEnoughForTheirTitle() {
    // Opens the three kinds of box with the same title and text and measures each while it is on
    // screen. The widths are compared only after all the boxes have closed.
    QFETCH(QString, title);
    QFETCH(QString, text);
    vmc::QtPrompts prompts;
    QList<int> widths;
    int needed = 0;
    // The width needed is worked out from the box's own font made bold, plus the room the program
    // itself reckons for the title bar. Clicking the first button merely closes the box; its
    // meaning does not matter here.
    const auto measure = [&](QWidget* modal) {
        QFont bold = modal->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        needed = metrics.horizontalAdvance(title) + vmc::titleBarRoom(metrics);
        widths << modal->width();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->buttons().first()->click();
    };
    ModalAnswers answers({measure, measure, measure});
    prompts.inform(nullptr, title, text, vmc::BoxIcon::Information);
    prompts.reportError(nullptr, title, text);
    prompts.confirmStop(nullptr, title, text, QStringLiteral("Stop and close"), QStringLiteral("Go on"));
    QVERIFY(answers.allGiven());
    // One width per box, which shows that all three were real windows that came past `measure`.
    QCOMPARE(widths.size(), 3);
    // Room for at least four letters' worth of title-bar buttons beyond the title itself.
    QVERIFY(needed > QFontMetrics(QApplication::font()).horizontalAdvance(title) + 60);
    // All widths are checked against the same `needed`, as the three boxes carry the same title.
    for (const int width : widths)
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

// Start Process pressed from the keyboard: the button is disabled for the batch, and the focus must not
// move on to the log pane (a screen reader would announce it), neither then nor when the box closes.
void DesktopConventionsTest::focusStaysOffTheLogAroundABatch() {
    ScopedWorkingDirectory dir;
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    QVERIFY(QFile::link(QStringLiteral(FAKE_ENCODER), dir.path(QStringLiteral("ffmpeg.exe"))));
    ScopedEnvironment environment;
    environment.set("FAKE_ENCODER_WRITE_OUTPUT", "1");
    FakePrompts listing;
    // One answer for each of the two dialogs: a list with a single file, then the output folder.
    // The two clicks further down use them up.
    listing.fileAnswers = {QStringList{dir.path(QStringLiteral("a.mp4"))}};
    listing.folderAnswers = {dir.path(QStringLiteral("out"))};
    // The real boxes for the batch's end, the test's answers for the dialogs that list the file.
    class Mixed final : public vmc::UserPrompts {
    public:
        // Keeps references, so both prompts objects must outlive this one. They are declared ahead
        // of it below, and the form that uses it comes after, so the form is destroyed first.
        Mixed(FakePrompts& dialogs, vmc::QtPrompts& boxes) : dialogs_(dialogs), boxes_(boxes) {}
        bool reportError(QWidget* p, const QString& t, const QString& x) override {
            return boxes_.reportError(p, t, x);
        }
        void inform(QWidget* p, const QString& t, const QString& x, vmc::BoxIcon i) override {
            boxes_.inform(p, t, x, i);
        }
        std::optional<QStringList> openFiles(QWidget* p, const QString& t, const QString& f) override {
            return dialogs_.openFiles(p, t, f);
        }
        std::optional<QString> selectDirectory(QWidget* p, const QString& t) override {
            return dialogs_.selectDirectory(p, t);
        }
        bool confirmStop(QWidget* p, const QString& t, const QString& x, const QString& s,
                         const QString& g) override {
            return boxes_.confirmStop(p, t, x, s, g);
        }
        // Goes to the real boxes alone, since the listing dialogs are answered at once and never
        // stay open.
        void dismissAll() override { boxes_.dismissAll(); }

    private:
        FakePrompts& dialogs_;
        vmc::QtPrompts& boxes_;
    };
    vmc::QtPrompts boxes;
    Mixed prompts(listing, boxes);
    vmc::BuiltInTexts texts;
    TMainForm form(texts, prompts);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(child(form, "addFileButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "destinationDirSelectButton"), Qt::LeftButton);
    QWidget* start = child(form, "startProcessButton");
    QWidget* log = child(form, "logMemo");
    // Puts the focus on the button as the Tab key would. This must wait until a file and a folder
    // are chosen, as the button is disabled before that and would refuse it.
    start->setFocus(Qt::TabFocusReason);
    QVERIFY(start->hasFocus());

    QString focusWhileOpen;
    ModalAnswers answers({[&](QWidget* modal) {
        // The form's own `focusWidget` is asked, not the application's: while the box is open the
        // application's focus is inside the box, but the form still remembers the widget that will
        // get the focus back.
        focusWhileOpen = form.focusWidget() ? form.focusWidget()->objectName() : QStringLiteral("(none)");
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    }});
    // Starts the whole batch from the keyboard. By the time `allGiven` is asked, the completion
    // box must have opened and been closed by the answer above.
    QTest::keyClick(start, Qt::Key_Space);
    QVERIFY(answers.allGiven());
    QVERIFY2(focusWhileOpen != log->objectName(), "the log pane took the focus when the buttons were locked");
    // A window manager activates the window again once the box is gone; the offscreen platform has none.
    if (QApplication::activeWindow() != &form) QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The button was locked during the batch and so lost the focus. Having it here means that the
    // form gave it back once the button was enabled again, so a keyboard user goes on where they
    // were.
    QCOMPARE(QApplication::focusWidget(), start);
    QVERIFY(!log->hasFocus());
}

// Supplies `main` with an application object and runs the class above. The class is declared in a
// source file and not in a header, so the meta-object code generated for it has to be included
// after it.
QTEST_MAIN(DesktopConventionsTest)
#include "test_desktop_conventions.moc"
