// The toolkit at its plainest, to measure the program against: no program code is linked in.
//   bench_reference startup SPAWNED_NS   an empty window of the program's size
//   bench_reference note SPAWNED_NS      the same window with summary.txt loaded into a text pane in one call
//   bench_reference text SPAWNED_NS      the empty window with one line of text: the toolkit's first text
//   bench_reference controls SPAWNED_NS  the same window holding the program's kinds and numbers of controls,
//                                        built by hand: what any window with text in it costs
//   bench_reference drop DIR COUNT       COUNT paths into a bare list in one call, after one stat() each

#include <sys/stat.h>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <map>
#include <string>

#include "BenchSupport.h"

namespace {

using namespace vmc::bench;

// The program's window size and the places of its log pane and source list.
constexpr QSize kWindow(783, 480);
constexpr QRect kLogPane(10, 335, 763, 135);
constexpr QRect kList(17, 51, 749, 120);

// Two boxes, four buttons, six labels, a list, a text field, four drop-downs and the log pane, in the
// program's font and roughly its places.
void addControls(QWidget& window) {
    QFont font = window.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setPixelSize(13);
    window.setFont(font);
    auto* files = new QGroupBox(QStringLiteral("File"), &window);
    files->setGeometry(5, 5, 773, 230);
    (new QLabel(QStringLiteral("Source File(s)"), files))->move(12, 25);
    (new QPushButton(QStringLiteral("Add File(s)"), files))->move(600, 18);
    (new QPushButton(QStringLiteral("Delete"), files))->move(690, 18);
    (new QListWidget(files))->setGeometry(12, 46, 749, 120);
    (new QLabel(QStringLiteral("Output Folder"), files))->move(12, 175);
    (new QLineEdit(files))->setGeometry(12, 195, 700, 24);
    (new QPushButton(QStringLiteral("..."), files))->setGeometry(720, 195, 40, 24);
    auto* options = new QGroupBox(QStringLiteral("Conversion Options"), &window);
    options->setGeometry(5, 240, 773, 90);
    const QStringList labels = {QStringLiteral("Encoding Codec"), QStringLiteral("Resolution"),
                                QStringLiteral("Quality"), QStringLiteral("Process Speed")};
    for (int i = 0; i < labels.size(); ++i) {
        (new QLabel(labels[i], options))->move(12 + 150 * i, 22);
        auto* box = new QComboBox(options);
        box->addItems(
            {QStringLiteral("H.264"), QStringLiteral("H.265 (HEVC)"), QStringLiteral("ProRes 422")});
        box->setGeometry(12 + 150 * i, 42, 140, 24);
    }
    auto* start = new QPushButton(QStringLiteral("Start Process"), &window);
    font.setBold(true);
    start->setFont(font);
    start->setGeometry(640, 300, 130, 28);
    (new QPlainTextEdit(&window))->setGeometry(kLogPane);
}

enum class Content { Empty, Note, Text, Controls };

int startup(int argc, char** argv, std::int64_t spawnedAt, Content content) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(kWindow);
    if (content == Content::Text) (new QLabel(QStringLiteral("Source File(s)"), &window))->move(17, 30);
    if (content == Content::Controls) addControls(window);
    if (content == Content::Note) {
        // The pane as the program sets it up: read-only, no undo, wrapped at its width.
        auto* pane = new QPlainTextEdit(&window);
        pane->setGeometry(kLogPane);
        pane->setReadOnly(true);
        pane->setUndoRedoEnabled(false);
        pane->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        QFile note(QStringLiteral("summary.txt"));
        if (!note.open(QIODevice::ReadOnly)) fail("no summary.txt");
        // Of the two single calls, appendPlainText is a little faster than setPlainText here.
        pane->appendPlainText(QString::fromUtf8(note.readAll()));
    }
    AfterFirstShow shown(window, [spawnedAt] { reportStartup(spawnedAt); });
    window.show();
    return QApplication::exec();
}

int drop(int argc, char** argv, const std::string& dir, int count) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(kWindow);
    // Text on show, as in the program's window, so that the first text drawn is not charged to the drop.
    new QLabel(QStringLiteral("Source File(s)"), &window);
    auto* list = new QListWidget(&window);
    list->setGeometry(kList);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i) texts << QString::fromStdString(dropPath(dir, i));

    AfterFirstShow shown(window, [&] {
        const std::int64_t start = monotonicNs();
        for (const QString& text : texts) {
            struct stat st {};
            if (::stat(QFile::encodeName(text).constData(), &st) != 0) fail("a dropped file is missing");
        }
        list->addItems(texts);
        settle();
        report("seconds", secondsSince(start));
        finish();
    });
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::map<std::string, Content> contents = {{"startup", Content::Empty},
                                                     {"note", Content::Note},
                                                     {"text", Content::Text},
                                                     {"controls", Content::Controls}};
    if (contents.count(mode) && argc == 3) return startup(argc, argv, std::stoll(argv[2]), contents.at(mode));
    if (mode == "drop" && argc == 4) return drop(argc, argv, argv[2], std::stoi(argv[3]));
    std::fprintf(stderr,
                 "usage: bench_reference startup NS | note NS | text NS | controls NS | drop DIR COUNT\n");
    return 2;
}
