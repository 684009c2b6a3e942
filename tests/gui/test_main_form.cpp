/*
 * Checks the main form as a user meets it: the tests build a Window from the harness, find
 * controls by object name, act through direct calls or key presses, and compare what the controls
 * show and which prompts were asked. Texts come from the built-in set, a stub that can throw, or
 * shipped catalogues copied into a temporary folder. The same executable plays a second part: when
 * VMC_TEST_CHILD is "cancel", main runs one form whose error box answers Cancel instead of running
 * the tests. The Cancel test starts it that way and judges it by its output and exit status.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <stdexcept>

#include "WindowHarness.h"
#include "core/Codecs.h"
#include "core/i18n/CatalogueTranslator.h"

namespace {

using vmc::test::items;
using vmc::test::ScopedWorkingDirectory;
using vmc::test::Window;

// Can fail on one key, to show what the window does then.
class TestTexts final : public vmc::Translator {
public:
    // Compared with the whole id. Set it before the Window is built, because the form already asks
    // for its texts while it is being created.
    std::string failOn;
    std::string translate(const std::string& id, const std::string& builtIn) const override {
        if (id == failOn) throw std::runtime_error("catalogue broke");
        return builtIn;
    }
};

// The table holds a string_view, which need not end in a null character, so the length is passed
// along with the pointer.
QString listText(vmc::Codec codec) {
    const std::string_view text = vmc::codecRow(codec).listText;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The codec list as the table gives it, shown as written in every language.
QStringList codecListTexts() {
    QStringList texts;
    // Table order is the expected list order, and the first row is also the codec expected to be
    // chosen at the start.
    for (const vmc::CodecRow& row : vmc::kCodecs) texts << listText(row.codec);
    return texts;
}

// The shipped catalogue of `lang`, found beside a stand-in executable in `dir` as the program finds it.
std::unique_ptr<vmc::Translator> shippedTexts(const QString& lang, const QTemporaryDir& dir) {
    // An empty language means the built-in texts, and nothing is written to dir.
    if (lang.isEmpty()) return std::make_unique<vmc::BuiltInTexts>();
    const QString folder = dir.filePath(QStringLiteral("languages/") + lang);
    QDir().mkpath(folder);
    // VMC_SOURCE_DIR must be a macro that expands to a string literal, because it is joined to the
    // rest of the path at compile time.
    QFile::copy(QStringLiteral(VMC_SOURCE_DIR "/po/%1.po").arg(lang),
                folder + QStringLiteral("/vellmoor-movie-converter.po"));
    vmc::TranslatorSources sources;
    // No file of this name is created here; the path only tells the search which folder to start
    // from. The caller owns dir, whose files vanish when it is destroyed, so it has to outlive the
    // use of the texts.
    sources.executablePath = dir.filePath(QStringLiteral("vellmoor-movie-converter")).toStdString();
    return vmc::setUpTranslator({"--lang", lang.toStdString()}, std::string(), sources);
}

// Adds up the distances of the three colour channels and ignores alpha. The limit is strict: grey
// 240 against grey 232 gives 3 * 8 = 24 and counts as the same, while 240 against 231 gives 27 and
// differs. This keeps faint shading from counting as ink.
bool differs(QRgb a, QRgb b) {
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) > 24;
}

// What a group box draws itself, without its controls: the rows and columns in which a line runs along
// most of its width or height, and the caption's ink (what is drawn off those lines, above the first
// control).
struct GroupDrawing {
    QImage image;
    QRgb background = 0;
    // Both lists are filled in ascending order, so first() and last() are the outermost lines of
    // the frame. The caption test relies on that.
    QList<int> rows;
    QList<int> columns;
    // Stays null until the first inked pixel is found; uniting a null rectangle with a pixel gives
    // just that pixel.
    QRect caption;

    explicit GroupDrawing(QGroupBox* box) : image(box->size(), QImage::Format_RGB32) {
        // Passing DrawWindowBackground alone leaves out DrawChildren, which is part of the default
        // flags. With the controls painted, their edges and texts would be counted as lines and
        // caption ink.
        box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // Above the frame and right of the caption, whatever the style.
        background = image.pixel(image.width() / 2, 0);
        for (int y = 0; y < image.height(); ++y) {
            int ink = 0;
            for (int x = 0; x < image.width(); ++x) ink += differs(image.pixel(x, y), background);
            // More than three fifths of the width must be inked: in a box 500 wide, 301 pixels
            // make a line and 300 do not. The share is below the full width so that a top line
            // interrupted by the caption still counts.
            if (ink > image.width() * 3 / 5) rows << y;
        }
        for (int x = 0; x < image.width(); ++x) {
            int ink = 0;
            for (int y = 0; y < image.height(); ++y) ink += differs(image.pixel(x, y), background);
            if (ink > image.height() * 3 / 5) columns << x;
        }
        // Starts at the full height, so a box without controls is searched to its bottom. Control
        // geometry is relative to the box and therefore uses the same coordinates as the image.
        int firstControl = image.height();
        for (QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            firstControl = qMin(firstControl, control->geometry().top());
        for (int y = 0; y < firstControl; ++y) {
            // Without this the top line of the frame would stretch the caption rectangle to nearly
            // the full width. The rectangle still spans this row, since ink above and below it is
            // united.
            if (rows.contains(y)) continue;
            for (int x = 0; x < image.width(); ++x)
                if (!columns.contains(x) && differs(image.pixel(x, y), background))
                    caption |= QRect(x, y, 1, 1);
        }
    }
    // Does no range check: x and y must lie inside the image.
    bool blank(int x, int y) const { return !differs(image.pixel(x, y), background); }
};

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. Because Q_OBJECT stands in a .cpp file, the .moc include at
// the end is needed for the class to link.
class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithStoredTextsAndStates();
    void fontsAreArialThirteenPixels();
    void tabVisitsControlsInStoredOrder();
    void resizingHoldsControlsToTheirEdges();
    void groupCaptionsSitOnTheirFrames_data();
    void groupCaptionsSitOnTheirFrames();
    void programChangesRunNoHandler();
    void startupNoteFillsTheLog_data();
    void startupNoteFillsTheLog();
    void errorReportText_data();
    void errorReportText();
    void okKeepsTheWindowUsable();
    void errorInFormCreateStillOpensTheWindow();
    void cancelEndsTheProgramWithStatusZero();
    void dropsReachOnlyTheWindow();
    void comesUpInTheChosenLanguage();
};

void MainFormTest::opensWithStoredTextsAndStates() {
    // The form reads summary.txt from the working directory while it is created, so a stray note
    // there would fill the log that must be empty below. This has to come before the window to be
    // in force by then.
    ScopedWorkingDirectory dir;
    Window window;
    QVERIFY(window.show());

    QCOMPARE(window.form.windowTitle(), QStringLiteral("Vellmoor Movie Converter"));
    // The position is that of the outer window frame, while the size checked next is that of the
    // area inside it.
    QCOMPARE(window.form.frameGeometry().topLeft(), QPoint(452, 143));
    QCOMPARE(window.form.size(), QSize(783, 480));
    QCOMPARE(window.form.minimumSize(), QSize(600, 400));

    const QList<QPair<const char*, QString>> captions = {
        {"addFileButton", "Add File(s)"},
        {"removeFileButton", "Delete"},
        {"destinationDirSelectButton", "..."},
        {"startProcessButton", "Start Process"},
        {"sourceFileLabel", "Source File(s)"},
        {"destDirLabel", "Output Folder"},
        {"codecLabel", "Encoding Codec"},
        {"outResolutionLabel", "Resolution"},
        {"outCrfLabel", "Quality"},
        {"presetLabel", "Process Speed"},
    };
    for (const auto& [name, caption] : captions) {
        auto* w = window.child(name);
        // Each name in the list must belong to a label or a push button; for another kind of
        // control both casts give null and the call on the second would crash.
        const QString shown = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                       : qobject_cast<QPushButton*>(w)->text();
        QCOMPARE(shown, caption);
    }
    QCOMPARE(window.child<QGroupBox>("fileGroupBox")->title(), QStringLiteral("File"));
    QCOMPARE(window.child<QGroupBox>("optionGroupBox")->title(), QStringLiteral("Conversion Options"));

    // Only Delete and Start Process begin disabled.
    for (QWidget* w : window.form.findChildren<QWidget*>()) {
        // Skips the parts Qt builds inside its controls, which have no name or one starting with
        // qt_, such as a scroll area's viewport.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        const bool disabled = w->objectName() == QLatin1String("removeFileButton") ||
                              w->objectName() == QLatin1String("startProcessButton");
        // Checks both directions at once: the two listed buttons must be disabled and every other
        // named control enabled. isEnabled also takes the parents into account, so a disabled
        // group box would show up here too.
        QVERIFY2(w->isEnabled() != disabled, qPrintable(w->objectName()));
    }
    auto* folder = window.child<QLineEdit>("destDirEdit");
    QVERIFY(folder->isReadOnly());
    QVERIFY(folder->text().isEmpty());
    // Without the tab bit, Tab passes over the folder field, which is why the tab order test does
    // not list it.
    QVERIFY(!(folder->focusPolicy() & Qt::TabFocus));
    auto* log = window.child<QPlainTextEdit>("logMemo");
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(window.child<QListWidget>("sourceFileListBox")->selectionMode(),
             QAbstractItemView::ExtendedSelection);

    auto* codec = window.child<QComboBox>("codecComboBox");
    auto* res = window.child<QComboBox>("outResComboBox");
    auto* crf = window.child<QComboBox>("crfComboBox");
    auto* preset = window.child<QComboBox>("presetComboBox");
    QCOMPARE(items(codec), codecListTexts());
    QCOMPARE(codec->currentText(), listText(vmc::kCodecs[0].codec));
    QCOMPARE(items(res), (QStringList{"Same as Source", "1920x1080", "2048x1080"}));
    QCOMPARE(res->currentText(), QStringLiteral("2048x1080"));
    // These sixteen entries are put in while the form is created. The list stored with the form
    // has 13, which is what remains when creation fails early.
    QCOMPARE(items(crf), (QStringList{"0", "1", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20", "25",
                                      "30", "40", "51"}));
    QCOMPARE(crf->currentText(), QStringLiteral("10"));
    QCOMPARE(preset->count(), 9);
    QCOMPARE(preset->currentText(), QStringLiteral("ultrafast"));
    for (QComboBox* box : {codec, res, crf, preset}) QVERIFY(!box->isEditable());
    QVERIFY(log->toPlainText().isEmpty());
    QVERIFY(window.prompts.asked.isEmpty());
}

void MainFormTest::fontsAreArialThirteenPixels() {
    Window window;
    for (QWidget* w : window.form.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        // QFont::family gives the family asked for, not the one the system found for it, so this
        // holds on machines without Arial too.
        QCOMPARE(w->font().family(), QStringLiteral("Arial"));
        // pixelSize is -1 for a font set in points, so this also proves that the size was given in
        // pixels.
        QCOMPARE(w->font().pixelSize(), 13);
        QCOMPARE(w->font().bold(), w->objectName() == QLatin1String("startProcessButton"));
    }
}

void MainFormTest::tabVisitsControlsInStoredOrder() {
    Window window;
    window.form.show();
    // Key focus needs an active window. Without one, focusWidget can return null and the walk
    // below would crash on it.
    QApplication::setActiveWindow(&window.form);
    QVERIFY(QTest::qWaitForWindowActive(&window.form));

    // Notes the focused control first and then presses Tab, so the first name is always the start.
    // Each walk sets the focus back to Add File(s) and does not depend on where the last one
    // ended.
    auto walk = [&](int steps) {
        QStringList visited;
        window.child("addFileButton")->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < steps; ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return visited;
    };
    // Eight controls take part while Delete and Start Process are disabled; the ninth step is back
    // at the first, which shows that the round is closed and that Tab leaves the log.
    QCOMPARE(walk(9), (QStringList{"addFileButton", "sourceFileListBox", "destinationDirSelectButton",
                                   "outResComboBox", "crfComboBox", "presetComboBox", "codecComboBox",
                                   "logMemo", "addFileButton"}));
    // Enabling the two buttons gives ten stops, and the eleventh step is the start again.
    window.child("removeFileButton")->setEnabled(true);
    window.child("startProcessButton")->setEnabled(true);
    QCOMPARE(walk(11), (QStringList{"addFileButton", "sourceFileListBox", "destinationDirSelectButton",
                                    "removeFileButton", "outResComboBox", "crfComboBox", "presetComboBox",
                                    "codecComboBox", "startProcessButton", "logMemo", "addFileButton"}));
}

void MainFormTest::resizingHoldsControlsToTheirEdges() {
    Window window;
    QVERIFY(window.show());
    // Geometry is relative to each control's own parent, so a control in a group box that merely
    // keeps its place there has an unchanged rectangle.
    QHash<QString, QRect> before;
    for (QWidget* w : window.form.findChildren<QWidget*>())
        if (!w->objectName().isEmpty()) before[w->objectName()] = w->geometry();

    // Stored places: children of a group sit in its inner area, 2 in from the frame and below the caption.
    QCOMPARE(before["addFileButton"], QRect(2 + 549, 16 + 0, 150, 25));
    QCOMPARE(before["logMemo"], QRect(10, 335, 763, 135));
    QCOMPARE(before["startProcessButton"], QRect(673, 285, 100, 40));

    // This is 100 more in each direction than the stored 783 x 480, which is where the offsets of
    // 100 below come from. The log, for example, goes from 763 x 135 to 863 x 235, and Start
    // Process moves from x 673 to 773 at the same size.
    window.form.resize(883, 580);
    const QStringList widened = {"fileGroupBox", "sourceFileListBox", "destDirEdit", "optionGroupBox",
                                 "logMemo"};
    const QStringList moved = {"addFileButton", "removeFileButton", "destinationDirSelectButton",
                               "startProcessButton"};
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QRect now = window.form.findChild<QWidget*>(it.key())->geometry();
        // A control in neither list must keep its rectangle exactly, so a new control that follows
        // an edge has to be added to one of them.
        QRect expected = it.value();
        if (widened.contains(it.key())) expected.setWidth(expected.width() + 100);
        if (moved.contains(it.key())) expected.translate(100, 0);
        if (it.key() == QLatin1String("logMemo")) expected.setHeight(expected.height() + 100);
        // The same qt_ name can occur in several controls, so the recorded rectangle and the
        // widget found by name may belong to different ones; such names are left out of the
        // comparison.
        if (it.key().startsWith(QLatin1String("qt_")) || it.key() == QLatin1String("MainForm")) continue;
        // Compares only children of the form and children of its group boxes.
        if (window.form.findChild<QWidget*>(it.key())->parentWidget() != &window.form &&
            window.form.findChild<QWidget*>(it.key())->parentWidget()->parentWidget() != &window.form)
            continue;  // inner parts of a control
        QCOMPARE(now, expected);
    }

    // Below 759 the speed list is cut off by its group's edge; nothing in the group moves.
    window.form.resize(700, 400);
    QCOMPARE(window.child("presetComboBox")->geometry(), before["presetComboBox"]);
    // Taking off 2 gives the inner edge of the frame. The list's right side lies beyond it, so the
    // list really is cut off rather than moved or narrowed.
    QVERIFY(window.child("optionGroupBox")->width() - 2 < window.child("presetComboBox")->geometry().right());
}

void MainFormTest::groupCaptionsSitOnTheirFrames_data() {
    QTest::addColumn<QString>("lang");
    QTest::newRow("English") << QString();
    QTest::newRow("German") << QStringLiteral("de");
}

void MainFormTest::groupCaptionsSitOnTheirFrames() {
    using namespace Qt::StringLiterals;
    QFETCH(QString, lang);
    QTemporaryDir dir;
    const auto texts = shippedTexts(lang, dir);
    Window window(texts.get());
    QVERIFY(window.show());
    // Converted to the format GroupDrawing uses, because images of different formats do not
    // compare equal at the end of the loop.
    const QImage shot = window.form.grab().toImage().convertToFormat(QImage::Format_RGB32);

    for (const char* name : {"fileGroupBox", "optionGroupBox"}) {
        auto* box = window.child<QGroupBox>(name);
        const GroupDrawing drawn(box);
        // Returns a QByteArray by value; the pointer taken from it stays valid until the end of
        // the check that uses it.
        const auto fault = [&](const QString& what) {
            return (QString::fromLatin1(name) + u": "_s + what).toUtf8();
        };
        // A frame needs at least a top and a bottom line, and a left and a right one. Styles that
        // draw double lines give more.
        QVERIFY2(drawn.rows.size() >= 2 && drawn.columns.size() >= 2, fault(u"no frame"_s).constData());
        QVERIFY2(!drawn.caption.isEmpty(), fault(u"no caption"_s).constData());

        // Every control stands inside the frame, and no line of it runs behind a control.
        for (QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect place = control->geometry();
            const QString named = control->objectName();
            QVERIFY2(drawn.rows.first() < place.top() && drawn.rows.last() > place.bottom() &&
                         drawn.columns.first() < place.left() && drawn.columns.last() > place.right(),
                     fault(named + u" stands outside the frame"_s).constData());
            // The check above looks only at the outermost lines; this one also catches an inner
            // line that passes behind a control.
            for (int y : drawn.rows)
                QVERIFY2(y < place.top() || y > place.bottom(),
                         fault(u"the line in row %1 crosses "_s.arg(y) + named).constData());
            for (int x : drawn.columns)
                QVERIFY2(x < place.left() || x > place.right(),
                         fault(u"the line in column %1 crosses "_s.arg(x) + named).constData());
        }

        // The top line runs through the caption's height and stops on either side of it.
        QList<int> through;
        // Only lines strictly inside count: for a caption in rows 3 to 13 a line in row 8 runs
        // through it, but one in row 3 only touches its edge.
        for (int y : drawn.rows)
            if (y > drawn.caption.top() && y < drawn.caption.bottom()) through << y;
        QVERIFY2(!through.isEmpty(), fault(u"no line runs through the caption"_s).constData());
        // QRect::right is the last column inside the rectangle, so these are the nearest pixels
        // outside the caption on each side. Both must be background, which proves that the line
        // has a gap there.
        for (int y : through)
            QVERIFY2(drawn.blank(drawn.caption.left() - 1, y) && drawn.blank(drawn.caption.right() + 1, y),
                     fault(u"the line in row %1 strikes through the caption"_s.arg(y)).constData());

        // The window shows the caption as the group draws it: no control covers it.
        const QRect inWindow = drawn.caption.translated(box->mapTo(&window.form, QPoint()));
        QCOMPARE(shot.copy(inWindow), drawn.image.copy(drawn.caption));
    }
}

void MainFormTest::programChangesRunNoHandler() {
    Window window;
    window.form.show();
    auto* codec = window.child<QComboBox>("codecComboBox");
    auto* crf = window.child<QComboBox>("crfComboBox");

    codec->setCurrentIndex(2);  // the program's change: no handler, so the quality list stays
    QCOMPARE(crf->count(), 16);
    // Back to the first entry, so that the Down key below lands on index 1.
    codec->setCurrentIndex(0);

    // A user's pick does run it.
    codec->setFocus();
    // Down in a closed list picks the next entry as a user would, and QComboBox sends its
    // activated signal for that but not for setCurrentIndex.
    QTest::keyClick(codec, Qt::Key_Down);
    QCOMPARE(codec->currentIndex(), 1);
    QCOMPARE(crf->currentText(), QStringLiteral("10"));
    QCOMPARE(window.child<QComboBox>("presetComboBox")->currentText(), QStringLiteral("veryslow"));
    QVERIFY(!window.child("outResComboBox")->isEnabled());
    QVERIFY(!window.child("outResolutionLabel")->isEnabled());
    // Reaches index 2, the entry set by the program above. This time the sixteen qualities give
    // way to four, speed is switched off and resolution comes back on.
    QTest::keyClick(codec, Qt::Key_Down);
    QCOMPARE(items(crf), (QStringList{"PROXY", "LT", "SQ", "HQ"}));
    QCOMPARE(crf->currentText(), QStringLiteral("LT"));
    QVERIFY(!window.child("presetComboBox")->isEnabled());
    QVERIFY(!window.child("presetLabel")->isEnabled());
    QVERIFY(window.child("outResComboBox")->isEnabled());
}

void MainFormTest::startupNoteFillsTheLog_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("asFolder");
    QTest::addColumn<QString>("shown");
    // The final line end adds no empty line to the log.
    QTest::newRow("CR LF lines") << QByteArray("a\r\nb\r\n") << false << QStringLiteral("a\nb");
    // LF followed by CR is not a pair, so an empty line appears between a and b.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << false << QStringLiteral("a\n\nb");
    // In UTF-8 the byte E9 opens a sequence of three bytes; with nothing after it, it becomes one
    // replacement character.
    QTest::newRow("bad UTF-8 shown replaced")
        << QByteArray("caf\xe9") << false << QStringLiteral("caf\uFFFD");
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows: \x9fe would be read as one number instead of the byte 9F and a letter.
    QTest::newRow("UTF-8 kept") << QByteArray(
                                       "Gr\xc3\xbc\xc3\x9f"
                                       "e")
                                << false << QStringLiteral("Grüße");
    // A folder of that name must be passed over quietly, leaving the log empty and raising no
    // prompt.
    QTest::newRow("folder named summary.txt") << QByteArray() << true << QString();
}

void MainFormTest::startupNoteFillsTheLog() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, asFolder);
    QFETCH(QString, shown);
    ScopedWorkingDirectory dir;
    if (asFolder) {
        QVERIFY(QDir().mkdir(dir.path(QStringLiteral("summary.txt"))));
    } else {
        // The file is closed, and so written out, at the end of this block, before the window is
        // built and reads it.
        QFile file(dir.path(QStringLiteral("summary.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    Window window;
    QCOMPARE(window.child<QPlainTextEdit>("logMemo")->toPlainText(), shown);
    QVERIFY(window.prompts.asked.isEmpty());
}

void MainFormTest::errorReportText_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    const QString tail =
        QStringLiteral("\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the program.");
    QTest::newRow("a dot is added") << QByteArray("Disk full") << QStringLiteral("Disk full.") + tail;
    QTest::newRow("no second dot") << QByteArray("Disk full.") << QStringLiteral("Disk full.") + tail;
    // An empty message gets no dot either, so the box text begins with the line breaks of the
    // tail.
    QTest::newRow("empty message") << QByteArray() << tail;
    // The same byte in summary.txt is shown as a replacement character; an error message falls
    // back to Latin-1 instead and keeps the letter.
    QTest::newRow("not UTF-8: read as Latin-1") << QByteArray("caf\xe9") << QStringLiteral("café.") + tail;
    // A path in the message fakes no line of the box.
    QTest::newRow("line breaks in a path")
        << QByteArray(
               "Failed to execute \"/v/a\nFailed to execute \"x\", error code: 0.\r\n.mp4\", error code: 2")
        << QString::fromUtf8(
               "Failed to execute \"/v/a␊Failed to execute \"x\", error code: 0.␍␊.mp4\", "
               "error code: 2.") +
               tail;
    // The shown signs are the Unicode control pictures: code plus 2400 hex, so 1B becomes 241B and
    // the bell 2407. DEL is the exception with 2421. The final line feed is replaced as well, so
    // the text does not end in a dot and one is added after the sign.
    QTest::newRow("other control characters, a tab kept")
        << QByteArray("tab\tescape \x1b[2J bell \a del \x7f line end\n")
        << QString::fromUtf8("tab\tescape ␛[2J bell ␇ del ␡ line end␊.") + tail;
}

void MainFormTest::errorReportText() {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    Window window;
    // guarded catches the exception and passes it to the prompts. The harness has to answer OK
    // here, since Cancel would end the whole test run.
    window.form.guarded([&] { throw std::runtime_error(message.toStdString()); });
    QCOMPARE(window.prompts.asked.size(), 1);
    QCOMPARE(window.prompts.asked[0].kind, QStringLiteral("error"));
    QCOMPARE(window.prompts.asked[0].title,
             QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QCOMPARE(window.prompts.asked[0].text, shown);
}

void MainFormTest::okKeepsTheWindowUsable() {
    Window window;
    window.form.show();
    bool after = false;
    window.form.guarded([&] {
        throw std::runtime_error("first");
        after = true;  // never reached: the error ends the handler here
    });
    QVERIFY(!after);
    auto* codec = window.child<QComboBox>("codecComboBox");
    codec->setFocus();
    // The key press must still reach the codec handler after the error, which shows in the speed
    // it sets.
    QTest::keyClick(codec, Qt::Key_Down);
    QCOMPARE(window.child<QComboBox>("presetComboBox")->currentText(), QStringLiteral("veryslow"));
    QVERIFY(window.form.isVisible());
}

void MainFormTest::errorInFormCreateStillOpensTheWindow() {
    // Declared before the window, which is given its address, so that it is destroyed after it.
    TestTexts texts;
    texts.failOn = "main.rssameassource";
    Window window(&texts);
    QVERIFY(window.show());
    QCOMPARE(window.prompts.asked.size(), 1);
    QVERIFY(window.prompts.asked[0].text.startsWith(QStringLiteral("catalogue broke.\n\n")));
    // The steps after the failing one did not run: no resolution chosen, the quality list as stored.
    QCOMPARE(window.child<QComboBox>("outResComboBox")->currentIndex(), -1);
    // 13 is the count stored with the form; the sixteen entries are put in by a later step that
    // was skipped.
    QCOMPARE(window.child<QComboBox>("crfComboBox")->count(), 13);
    QCOMPARE(window.child<QComboBox>("codecComboBox")->currentText(), listText(vmc::kCodecs[0].codec));
}

// Cancel ends the process, so it cannot be tried in this one without ending the tests. The
// executable starts itself again with VMC_TEST_CHILD set and main takes the other branch.
void MainFormTest::cancelEndsTheProgramWithStatusZero() {
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VMC_TEST_CHILD"), QStringLiteral("cancel"));
    self.setProcessEnvironment(env);
    self.start(QCoreApplication::applicationFilePath(), {});
    // Also false when the child could not be started, so the checks after it always look at a
    // finished process.
    QVERIFY(self.waitForFinished(60000));
    QCOMPARE(self.exitStatus(), QProcess::NormalExit);
    QCOMPARE(self.exitCode(), 0);
    const QByteArray out = self.readAllStandardOutput();
    // Status 0 alone could also come from a child that never reached the error, so its output must
    // show that the box was asked and that nothing ran after it.
    QVERIFY2(out.contains("reported"), out.constData());
    QVERIFY2(!out.contains("went on"), out.constData());
}

void MainFormTest::dropsReachOnlyTheWindow() {
    Window window;
    QVERIFY(window.form.acceptDrops());
    // Text fields accept drops by default in Qt and would take files dropped on them. With this
    // off, a drop over a control goes to the form. Unnamed inner parts are checked too, as a
    // viewport could catch it just the same.
    for (QWidget* w : window.form.findChildren<QWidget*>())
        QVERIFY2(!w->acceptDrops(), qPrintable(w->objectName()));
}

void MainFormTest::comesUpInTheChosenLanguage() {
    // The shipped German catalogue in one of the places looked in, beside a stand-in executable.
    QTemporaryDir dir;
    // Both catalogues are put in place, so the language shown depends on the choice and not on
    // which file exists.
    for (const char* lang : {"de", "fr"}) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("languages/") + QLatin1String(lang)));
        QVERIFY(QFile::copy(
            QStringLiteral(VMC_SOURCE_DIR "/po/%1.po").arg(QLatin1String(lang)),
            dir.filePath(
                QStringLiteral("languages/%1/vellmoor-movie-converter.po").arg(QLatin1String(lang)))));
    }
    vmc::TranslatorSources sources;
    sources.executablePath = dir.filePath(QStringLiteral("vellmoor-movie-converter")).toStdString();
    sources.langEnv = "fr_FR.UTF-8";  // the option wins over the environment
    const auto texts = vmc::setUpTranslator({"--lang", "de"}, std::string(), sources);
    Window window(texts.get());

    QCOMPARE(window.child<QPushButton>("addFileButton")->text(), QStringLiteral("Datei(en) hinzufügen"));
    QCOMPARE(window.child<QGroupBox>("fileGroupBox")->title(), QStringLiteral("Datei"));
    auto* res = window.child<QComboBox>("outResComboBox");
    // Only the first entry is a text to translate; the sizes stay the same in every language, as
    // do the codec and speed names checked below.
    QCOMPARE(items(res), (QStringList{"Wie Quelle", "1920x1080", "2048x1080"}));
    QCOMPARE(items(window.child<QComboBox>("codecComboBox")), codecListTexts());
    QCOMPARE(window.child<QComboBox>("presetComboBox")->itemText(0), QStringLiteral("ultrafast"));
    // A label grows with its translation instead of cutting it off.
    auto* speed = window.child<QLabel>("presetLabel");
    // Measured with the label's own font, so the check holds whatever width the translation needs.
    QVERIFY(speed->width() >= speed->fontMetrics().horizontalAdvance(speed->text()));

    window.form.startProcessButtonClick();  // nothing listed: straight to the completion box
    QCOMPARE(window.prompts.asked.last().text, QStringLiteral("Auftrag abgeschlossen."));

    // As the last argument the option has no effect: LANG decides.
    const auto french = vmc::setUpTranslator({"--lang"}, std::string(), sources);
    // The folder is named fr, so fr_FR.UTF-8 must be matched by its language part alone. The
    // built-in English passed here would come back if no catalogue had been found.
    QCOMPARE(QString::fromStdString(french->translate("main.rsjobcompleted", "Job Completed.")),
             QStringLiteral("Tâche terminée."));
}

// The child half of the Cancel test: answer Cancel and see whether anything runs afterwards.
class CancellingPrompts final : public vmc::UserPrompts {
public:
    // False stands for Cancel. The line is flushed at once because the process ends before this
    // call's caller gets back to main, and an exit that skips the stdio buffers would lose it.
    bool reportError(QWidget*, const QString&, const QString&) override {
        std::fputs("reported\n", stdout);
        std::fflush(stdout);
        return false;
    }
    void inform(QWidget*, const QString&, const QString&, vmc::BoxIcon) override {}
    // Returns an empty optional, which is different from an optional holding an empty list.
    std::optional<QStringList> openFiles(QWidget*, const QString&, const QString&) override { return {}; }
    std::optional<QString> selectDirectory(QWidget*, const QString&) override { return {}; }
    bool confirmStop(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return false;
    }
    void dismissAll() override {}
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Must come before the tests are run: a child that ran them would start a further child, and
    // so on.
    if (qgetenv("VMC_TEST_CHILD") == "cancel") {
        vmc::BuiltInTexts texts;
        CancellingPrompts prompts;
        // Texts and prompts are declared before the form so that they outlive it.
        TMainForm form(texts, prompts);
        form.show();
        // No event loop is running here, so asking the application to quit would not be enough;
        // the process has to end inside this call.
        form.guarded([] { throw std::runtime_error("boom"); });
        std::fputs("went on\n", stdout);
        // Reached only if guarded returns. The value is not zero, so the parent's status check
        // fails as well as its output check.
        return 3;
    }
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_form.moc"
