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
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTranslator>
#include <QtTest>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "FakePrompts.h"
#include "WindowHarness.h"
#include "core/Translator.h"
#include "core/i18n/CatalogueTranslator.h"
#include "gui/MainForm.h"
#include "gui/ToolkitTexts.h"
#include "gui/UserPrompts.h"

namespace {

template <class W = QWidget>
W* child(QWidget& form, const char* name) {
    auto* w = form.findChild<W*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
}

// Sets or removes an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv() {
        if (wasSet_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool wasSet_;
    QByteArray old_;
};

// A working directory of its own: no summary.txt and no ffmpeg.exe unless a test puts them there.
class InDirectory {
public:
    InDirectory() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~InDirectory() { QDir::setCurrent(old_); }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString old_;
};

// The program's texts and Qt's own in one language, found as the program finds them: the shipped
// catalogues beside a stand-in executable, Qt's from its translations folder. "en" has no catalogue.
class Language {
public:
    explicit Language(const QString& code) {
        for (const char* lang : {"de", "fr"}) {
            const QString folder = QStringLiteral("languages/") + QLatin1String(lang);
            QDir(dir_.path()).mkpath(folder);
            QFile::copy(QStringLiteral(VMC_SOURCE_DIR "/po/%1.po").arg(QLatin1String(lang)),
                        dir_.filePath(folder + QStringLiteral("/vellmoor-movie-converter.po")));
        }
        vmc::TranslatorSources sources;
        sources.executablePath = dir_.filePath(QStringLiteral("vellmoor-movie-converter")).toStdString();
        texts_ = vmc::setUpTranslator({"--lang", code.toStdString()}, std::string(), sources);
        qtTexts_ = vmc::installToolkitTexts(code.toStdString());
    }
    const vmc::Translator& texts() const { return *texts_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<vmc::Translator> texts_;
    std::unique_ptr<QTranslator> qtTexts_;
};

// Answers modal dialogs as they open, each with the next answer in turn. An answer that leaves its
// dialog open is a test fault: the dialog is closed (a box with OK, so that the program goes on).
class ModalAnswers {
public:
    using Answer = std::function<void(QWidget*)>;
    explicit ModalAnswers(std::deque<Answer> answers) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answerOpenDialog(); });
        timer_.start(10);
    }
    bool allGiven() const { return answers_.empty() && !leftOpen_; }

private:
    void answerOpenDialog() {
        QWidget* modal = vmc::test::openBox();
        if (!modal || modal == answered_ || answers_.empty()) return;
        answered_ = modal;
        const Answer answer = std::move(answers_.front());
        answers_.pop_front();
        answer(modal);
        if (!modal->isVisible()) return;
        leftOpen_ = true;
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->button(QMessageBox::Ok))
            box->button(QMessageBox::Ok)->click();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    }

    std::deque<Answer> answers_;
    QPointer<QWidget> answered_;
    bool leftOpen_ = false;
    QTimer timer_;
};

QString cancelText(QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QAbstractButton* cancel = buttons ? buttons->button(QDialogButtonBox::Cancel) : nullptr;
    return cancel ? cancel->text() : QString();
}

QString dialogFolder(QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    return dialog ? dialog->directory().absolutePath() : QStringLiteral("(no file dialog)");
}

// Types `path` into an open file or folder dialog's name field and presses its Open (or Choose) button.
ModalAnswers::Answer pick(const QString& path) {
    return [path](QWidget* modal) {
        auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        if (!name || !buttons || !buttons->button(QDialogButtonBox::Open)) return;
        name->setText(path);
        buttons->button(QDialogButtonBox::Open)->click();
    };
}

QString lastLogLine(QPlainTextEdit* log) { return log->document()->lastBlock().text(); }

// What a screen reader says a control is called. On Unix Qt names a drop-down list by its current item
// and gives its label as a relation, which is what readers there announce.
QString spokenName(QWidget* control) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    if (!accessible) return QStringLiteral("(not accessible)");
#ifdef Q_OS_UNIX
    if (qobject_cast<QComboBox*>(control)) {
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
        const auto it = texts.find(id);
        return it == texts.end() ? builtIn : it->second;
    }
};

}  // namespace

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
};

void DesktopConventionsTest::logShowsEachNewLine_data() {
    QTest::addColumn<bool>("scrollToTop");  // else the end is in view, as the log opens
    QTest::addColumn<QSize>("resized");     // the window's new size; none for no resize
    QTest::newRow("after a scroll to the top") << true << QSize();
    // A narrower pane still shows its end, a lower one did not.
    QTest::newRow("after the window was made lower") << false << QSize(783, 420);
    QTest::newRow("after a scroll to the top and a resize") << true << QSize(700, 420);
}

void DesktopConventionsTest::logShowsEachNewLine() {
    QFETCH(bool, scrollToTop);
    QFETCH(QSize, resized);
    InDirectory dir;  // holds no ffmpeg.exe: the batch logs its one line and stops
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    {
        // More than the pane holds, some lines long enough to wrap.
        QFile note(dir.path(QStringLiteral("summary.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        for (int i = 0; i < 60; ++i)
            note.write("line " + QByteArray::number(i) + QByteArray(i % 3 ? 10 : 200, 'x') + '\n');
    }
    vmc::BuiltInTexts texts;
    FakePrompts prompts;
    TMainForm form(texts, prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* log = child<QPlainTextEdit>(form, "logMemo");
    QScrollBar* bar = log->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);

    log->setFocus();
    QTest::keyClick(log, scrollToTop ? Qt::Key_Home : Qt::Key_End);
    QCOMPARE(bar->value(), scrollToTop ? 0 : bar->maximum());
    if (resized.isValid()) form.resize(resized);
    QVERIFY(bar->value() < bar->maximum());  // Qt would no longer follow on its own

    prompts.fileAnswers = {QStringList{dir.path(QStringLiteral("a.mp4"))}};
    prompts.folderAnswers = {dir.path(QStringLiteral("out"))};
    QTest::mouseClick(child(form, "addFileButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "destinationDirSelectButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "startProcessButton"), Qt::LeftButton);

    QVERIFY(lastLogLine(log).contains(dir.path(QStringLiteral("a.mp4"))));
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
    const int none = Qt::NoModifier;
    QTest::newRow("Return") << "addFileButton" << int(Qt::Key_Return) << none << "files";
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("keypad Enter") << "addFileButton" << int(Qt::Key_Enter) << keypad << "files";
    QTest::newRow("Space") << "addFileButton" << int(Qt::Key_Space) << none << "files";
    QTest::newRow("Return on another button") << "destinationDirSelectButton" << int(Qt::Key_Return) << none
                                              << "folder";
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+Return is no press") << "addFileButton" << int(Qt::Key_Return) << ctrl << "";
    QTest::newRow("Escape is no press") << "addFileButton" << int(Qt::Key_Escape) << none << "";
    // Start Process is disabled until something is listed; pressed, it would show the completion box.
    QTest::newRow("Return on a disabled button") << "startProcessButton" << int(Qt::Key_Return) << none << "";
}

void DesktopConventionsTest::keysPressTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, asked);
    InDirectory dir;
    vmc::BuiltInTexts texts;
    FakePrompts prompts;
    TMainForm form(texts, prompts);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget* target = child(form, button.toLatin1().constData());
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(target->hasFocus(), target->isEnabled());

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QStringList kinds;
    for (const auto& question : prompts.asked) kinds << question.kind;
    QCOMPARE(kinds, asked.isEmpty() ? QStringList() : QStringList{asked});
}

void DesktopConventionsTest::startFailureInTheChosenLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");  // %1: the logged command line
    QTest::newRow("German") << "de" << "Ausführen von „%1“ fehlgeschlagen, Fehlercode: 2.\n\nKlicken Sie";
    QTest::newRow("French") << "fr" << "Impossible d'exécuter « %1 », code d'erreur : 2.\n\n";
    QTest::newRow("English") << "en" << "Failed to execute \"%1\", error code: 2.\n\nPress OK";
}

void DesktopConventionsTest::startFailureInTheChosenLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, message);
    InDirectory dir;  // holds no ffmpeg.exe
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    Language chosen(language);
    FakePrompts prompts;
    TMainForm form(chosen.texts(), prompts);
    form.show();
    prompts.fileAnswers = {QStringList{dir.path(QStringLiteral("a.mp4"))}};
    prompts.folderAnswers = {dir.path(QStringLiteral("out"))};
    QTest::mouseClick(child(form, "addFileButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "destinationDirSelectButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "startProcessButton"), Qt::LeftButton);

    QCOMPARE(prompts.asked.last().kind, QStringLiteral("error"));
    // The command line, then the line that says which file could not be started.
    const QStringList lines = child<QPlainTextEdit>(form, "logMemo")->toPlainText().split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 2);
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
    QTest::newRow("most specific first") << "de_AT" << QStringList{"qtbase_de.qm=de", "qtbase_de_AT.qm=fr"}
                                         << "Annuler";
    QTest::newRow("another language") << "fr_FR.UTF-8" << QStringList{"qtbase_de.qm=de", "qtbase_fr.qm=fr"}
                                      << "Annuler";
    QTest::newRow("an unreadable catalogue is passed over")
        << "de_DE" << QStringList{"qtbase_de_DE.qm=junk", "qtbase_de.qm=de"} << "Abbrechen";
    QTest::newRow("no catalogue for the language") << "xx_YY" << germanOnly << "Cancel";
    QTest::newRow("no language") << "" << germanOnly << "Cancel";
}

void DesktopConventionsTest::qtCatalogueFollowsTheLanguageCode() {
    QFETCH(QString, code);
    QFETCH(QStringList, files);
    QFETCH(QString, cancel);
    QTemporaryDir folder;
    for (const QString& file : files) {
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
    const auto installed = vmc::installToolkitTexts(code.toStdString(), folder.path());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
    QCOMPARE(installed != nullptr, cancel != QLatin1String("Cancel"));
}

void DesktopConventionsTest::qtDialogsAndBoxesSpeakTheChosenLanguage() {
    InDirectory dir;
    QFile(dir.path(QStringLiteral("a.mp4"))).open(QIODevice::WriteOnly);
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    Language german(QStringLiteral("de"));
    vmc::QtPrompts prompts;
    TMainForm form(german.texts(), prompts);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Lists a file and a folder through the real dialogs, then starts with no ffmpeg.exe at hand.
    QString filesTitle, filesCancel, folderCancel, boxText, boxOk, boxCancel;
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
            if (!box) return;
            boxText = box->text();
            boxOk = box->button(QMessageBox::Ok)->text();
            boxCancel = box->button(QMessageBox::Cancel)->text();
            box->button(QMessageBox::Ok)->click();
        },
    });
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

void DesktopConventionsTest::firstDialogFolder_data() {
    QTest::addColumn<QString>("movies");  // relative to a scratch folder; "-" for no location at all
    QTest::addColumn<QString>("expected");
    QTest::newRow("the videos folder exists") << "Videos" << "Videos";
    QTest::newRow("it does not exist") << "Missing" << "home";
    QTest::newRow("it is a file") << "file" << "home";
    QTest::newRow("no videos location") << "-" << "home";
}

void DesktopConventionsTest::firstDialogFolder() {
    QFETCH(QString, movies);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("home"));
    QDir(root.path()).mkpath(QStringLiteral("Videos"));
    QFile(root.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    const QString location = movies == QLatin1String("-") ? QString() : root.filePath(movies);
    const QString home = root.filePath(QStringLiteral("home"));
    QCOMPARE(vmc::firstDialogFolder(location, home), root.filePath(expected));
}

void DesktopConventionsTest::dialogsFirstOpenInTheVideosFolder_data() {
    QTest::addColumn<QString>("userDirs");  // the desktop's user-dirs.dirs, if any
    QTest::addColumn<QStringList>("folders");  // made under the home folder
    QTest::addColumn<QString>("expected");     // relative to the home folder
    QTest::newRow("the desktop names the videos folder")
        << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n" << QStringList{"Filme", "Videos"} << "Filme";
    QTest::newRow("the usual videos folder") << "" << QStringList{"Videos"} << "Videos";
    QTest::newRow("no videos folder") << "" << QStringList{} << ".";
}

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
    ScopedEnv homeVariable("HOME", home.path().toLocal8Bit());
    ScopedEnv configVariable("XDG_CONFIG_HOME", std::nullopt);
    InDirectory elsewhere;  // where the program was started: not a place to look for videos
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

void DesktopConventionsTest::laterDialogsOpenWhereTheLastResultWas() {
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Videos")));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("clips/out")));
    QFile(home.filePath(QStringLiteral("clips/a.mp4"))).open(QIODevice::WriteOnly);
    ScopedEnv homeVariable("HOME", home.path().toLocal8Bit());
    ScopedEnv configVariable("XDG_CONFIG_HOME", std::nullopt);
    InDirectory elsewhere;

    vmc::QtPrompts prompts;
    QString secondFiles, secondDirectory;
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
    QCOMPARE(prompts.openFiles(nullptr, QString(), filter).value_or(QStringList()),
             QStringList{home.filePath(QStringLiteral("clips/a.mp4"))});
    prompts.openFiles(nullptr, QString(), filter);
    QCOMPARE(prompts.selectDirectory(nullptr, QString()).value_or(QString()),
             home.filePath(QStringLiteral("clips/out")));
    prompts.selectDirectory(nullptr, QString());
    QVERIFY(answers.allGiven());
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
#ifndef FAKE_ENCODER
    QSKIP("needs the fake encoder");
#else
    QFETCH(bool, fails);
    QFETCH(vmc::BoxIcon, icon);
    InDirectory dir;
    QVERIFY(QFile::link(QStringLiteral(FAKE_ENCODER), dir.path(QStringLiteral("ffmpeg.exe"))));
    QVERIFY(QDir().mkdir(dir.path(QStringLiteral("out"))));
    ScopedEnv exit("FAKE_ENCODER_EXIT", fails ? std::optional<QByteArray>("1") : std::nullopt);
    ScopedEnv write("FAKE_ENCODER_WRITE_OUTPUT", fails ? std::nullopt : std::optional<QByteArray>("1"));
    vmc::BuiltInTexts texts;
    FakePrompts prompts;
    TMainForm form(texts, prompts);
    form.show();
    prompts.fileAnswers = {QStringList{dir.path(QStringLiteral("a.mp4")), dir.path(QStringLiteral("b.mov"))}};
    prompts.folderAnswers = {dir.path(QStringLiteral("out"))};
    QTest::mouseClick(child(form, "addFileButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "destinationDirSelectButton"), Qt::LeftButton);
    QTest::mouseClick(child(form, "startProcessButton"), Qt::LeftButton);

    QCOMPARE(prompts.asked.last().kind, QStringLiteral("inform"));
    QCOMPARE(prompts.asked.last().text.startsWith(QStringLiteral("Job finished: 2 of 2")), fails);
    QCOMPARE(prompts.asked.last().icon, icon);
#endif
}

void DesktopConventionsTest::informBoxShowsItsIcon_data() {
    QTest::addColumn<vmc::BoxIcon>("icon");
    QTest::addColumn<QMessageBox::Icon>("shown");
    QTest::newRow("information") << vmc::BoxIcon::Information << QMessageBox::Information;
    QTest::newRow("warning") << vmc::BoxIcon::Warning << QMessageBox::Warning;
}

void DesktopConventionsTest::informBoxShowsItsIcon() {
    QFETCH(vmc::BoxIcon, icon);
    QFETCH(QMessageBox::Icon, shown);
    vmc::QtPrompts prompts;
    QMessageBox::Icon seen = QMessageBox::NoIcon;
    QStringList buttons;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return;
        seen = box->icon();
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        box->button(QMessageBox::Ok)->click();
    }});
    prompts.inform(nullptr, QStringLiteral("title"), QStringLiteral("text"), icon);
    QVERIFY(answers.allGiven());
    QCOMPARE(seen, shown);
    QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
}

void DesktopConventionsTest::labelsNameTheirControls_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("captions");  // in the order of the controls below
    QTest::newRow("English") << "en"
                             << QStringList{"Source File(s)", "Output Folder", "Encoding Codec", "Resolution",
                                            "Quality", "Process Speed"};
    QTest::newRow("German") << "de"
                            << QStringList{"Quelldatei(en)", "Ausgabeordner", "Video-Codec", "Auflösung",
                                           "Qualität", "Geschwindigkeit"};
}

void DesktopConventionsTest::labelsNameTheirControls() {
    QFETCH(QString, language);
    QFETCH(QStringList, captions);
    Language chosen(language);
    FakePrompts prompts;
    TMainForm form(chosen.texts(), prompts);
    form.show();
    const QList<QPair<const char*, const char*>> named = {
        {"sourceFileLabel", "sourceFileListBox"}, {"destDirLabel", "destDirEdit"},
        {"codecLabel", "codecComboBox"},          {"outResolutionLabel", "outResComboBox"},
        {"outCrfLabel", "crfComboBox"},           {"presetLabel", "presetComboBox"},
    };
    for (int i = 0; i < named.size(); ++i) {
        auto* label = child<QLabel>(form, named[i].first);
        QCOMPARE(label->text(), captions[i]);  // the buddy left the caption as it was
        QCOMPARE(spokenName(child(form, named[i].second)), captions[i]);
    }
}

void DesktopConventionsTest::ampersandInACaptionIsShownAndSpoken() {
    SomeTexts texts;
    texts.texts = {{"tmainform.sourcefilelabel.caption", "Files & Folders"},
                   {"tmainform.codeclabel.caption", "Codec & Format"}};
    FakePrompts prompts;
    TMainForm form(texts, prompts);
    form.show();
    const QList<std::tuple<const char*, const char*, QString>> named = {
        {"sourceFileLabel", "sourceFileListBox", QStringLiteral("Files & Folders")},
        {"codecLabel", "codecComboBox", QStringLiteral("Codec & Format")},
    };
    for (const auto& [labelName, controlName, caption] : named) {
        auto* label = child<QLabel>(form, labelName);
        // A label without a buddy shows '&' as it is; taken as a mnemonic it would vanish.
        QLabel plain(caption);
        plain.setFont(label->font());
        QCOMPARE(label->sizeHint(), plain.sizeHint());
        QCOMPARE(spokenName(child(form, controlName)), caption);
    }
}

QTEST_MAIN(DesktopConventionsTest)
#include "test_desktop_conventions.moc"
