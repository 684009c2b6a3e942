// The toolkit at its plainest, to measure the program against: no program code is linked in, only the
// codec table's data gives the option lists' texts.
//   bench_reference startup SPAWNED_NS   an empty window of the program's size
//   bench_reference note SPAWNED_NS      the same window with summary.txt loaded into a text pane in one call
//   bench_reference text SPAWNED_NS      the empty window with one line of text: the toolkit's first text
//   bench_reference controls SPAWNED_NS  the program's window built by hand: its controls in their places,
//                                        texts and states, with its icon and the toolkit's own texts
//   bench_reference drop DIR COUNT       COUNT paths into a bare list in one call, after one stat() each
//   bench_reference delete COUNT         every other of COUNT entries removed from a bare list: the rest
//                                        put back in one call

#include <sys/stat.h>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QIcon>
#include <QItemSelection>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTranslator>
#include <QWidget>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "core/Codecs.h"

namespace {

using namespace vmc::bench;

// The program's window size and the places of its log pane and source list.
constexpr QSize kWindow(783, 480);
constexpr QRect kLogPane(10, 335, 763, 135);
constexpr QRect kList(17, 51, 749, 120);

QLabel* addLabel(const QString& text, const QRect& place, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(place);
    label->resize(label->sizeHint().width(), place.height());  // as wide as its text
    return label;
}

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QStringList texts(vmc::ChoiceList list) {
    QStringList all;
    for (const std::string_view item : list) all << text(item);
    return all;
}

QComboBox* addDropDown(const QStringList& items, int current, const QRect& place, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setGeometry(place);
    box->setMaxVisibleItems(20);
    box->addItems(items);
    box->setCurrentIndex(current);
    return box;
}

QPushButton* addButton(const QString& text, const QRect& place, bool enabled, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(place);
    button->setEnabled(enabled);
    return button;
}

// The program's window as a developer would build it by hand, without a layout file: the same
// controls in the same places, with the texts and states the program shows on start-up, the program's
// icon, and the toolkit's own texts for the user's language. What any such window costs.
void addControls(QWidget& window) {
    auto* toolkitTexts = new QTranslator(&window);
    if (toolkitTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(toolkitTexts);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vellmoor.png")));
    window.setWindowTitle(QStringLiteral("Vellmoor Movie Converter"));
    window.setMinimumSize(600, 400);
    QFont font = window.font();
    font.setFamily(QStringLiteral("Arial"));
    font.setPixelSize(13);
    window.setFont(font);

    auto* files = new QGroupBox(QStringLiteral("File"), &window);
    files->setGeometry(5, 5, 773, 230);
    addButton(QStringLiteral("Add File(s)"), {551, 16, 150, 25}, true, files);
    addButton(QStringLiteral("Delete"), {711, 16, 50, 25}, false, files);
    addLabel(QStringLiteral("Source File(s)"), {12, 21, 81, 16}, files);
    auto* list = new QListWidget(files);
    list->setGeometry(12, 46, 749, 120);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    addLabel(QStringLiteral("Output Folder"), {12, 176, 79, 16}, files);
    auto* folder = new QLineEdit(files);
    folder->setGeometry(12, 197, 689, 24);
    folder->setReadOnly(true);
    addButton(QStringLiteral("..."), {711, 197, 50, 25}, true, files);

    auto* options = new QGroupBox(QStringLiteral("Conversion Options"), &window);
    options->setGeometry(10, 245, 653, 80);
    addLabel(QStringLiteral("Encoding Codec"), {12, 21, 95, 16}, options)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QStringList codecs;
    for (const vmc::CodecRow& row : vmc::kCodecs) codecs << text(row.listText);
    addDropDown(codecs, 0, {122, 17, 150, 24}, options);
    addLabel(QStringLiteral("Resolution"), {12, 47, 61, 16}, options);
    addDropDown({QStringLiteral("Same as Source"), QStringLiteral("1920x1080"), QStringLiteral("2048x1080")},
                2, {122, 43, 150, 24}, options);
    addLabel(QStringLiteral("Quality"), {327, 21, 41, 16}, options);
    const vmc::CodecRow& first = vmc::kCodecs[0];
    addDropDown(texts(first.qualities), first.firstQuality, {427, 17, 100, 24}, options);
    addLabel(QStringLiteral("Process Speed"), {327, 47, 89, 16}, options);
    addDropDown(texts(vmc::kSpeedPresets), first.speeds.empty() ? 0 : first.firstSpeed, {427, 43, 200, 24},
                options);

    QFont bold = font;
    bold.setBold(true);
    QPushButton* start = addButton(QStringLiteral("Start Process"), {673, 285, 100, 40}, false, &window);
    start->setFont(bold);
    auto* log = new QPlainTextEdit(&window);
    log->setGeometry(kLogPane);
    log->setReadOnly(true);
    log->setUndoRedoEnabled(false);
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

// The empty window with a label and a bare list in the program's list's place; `measure` runs once its
// first frame is drawn.
int withList(int argc, char** argv, const std::function<void(QListWidget&)>& measure) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(kWindow);
    // Text on show, as in the program's window, so that the first text drawn is not charged to the list.
    new QLabel(QStringLiteral("Source File(s)"), &window);
    auto* list = new QListWidget(&window);
    list->setGeometry(kList);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AfterFirstShow shown(window, [&] {
        measure(*list);
        finish();
    });
    window.show();
    return QApplication::exec();
}

QStringList paths(const std::string& dir, int count) {
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i) texts << QString::fromStdString(dropPath(dir, i));
    return texts;
}

void drop(QListWidget& list, const QStringList& texts) {
    const std::int64_t start = monotonicNs();
    for (const QString& text : texts) {
        struct stat st {};
        if (::stat(QFile::encodeName(text).constData(), &st) != 0) fail("a dropped file is missing");
    }
    list.addItems(texts);
    settle();
    report("seconds", secondsSince(start));
}

// What a list without a model of its own does fast: the entries left, found from the selection, put
// back in one call, and the focus mark where the first removed entry was.
void deleteEveryOther(QListWidget& list, int count) {
    list.addItems(paths("/nowhere", count));
    QItemSelection every;
    for (int row = 0; row < count; row += 2)
        every.select(list.model()->index(row, 0), list.model()->index(row, 0));
    list.selectionModel()->select(every, QItemSelectionModel::Select);
    settle();

    const std::int64_t start = monotonicNs();
    std::vector<bool> removed(static_cast<std::size_t>(list.count()), false);
    for (const QModelIndex& index : list.selectionModel()->selectedIndexes())
        removed[static_cast<std::size_t>(index.row())] = true;
    QStringList kept;
    int focus = -1;
    for (int row = 0; row < list.count(); ++row) {
        if (!removed[static_cast<std::size_t>(row)]) {
            kept << list.item(row)->text();
        } else if (focus < 0) {
            focus = row;
        }
    }
    list.clear();
    list.addItems(kept);
    list.setCurrentRow(std::min(focus, list.count() - 1), QItemSelectionModel::NoUpdate);
    settle();
    report("seconds", secondsSince(start));
    if (list.count() != count / 2) fail("the wrong number of entries is left");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::map<std::string, Content> contents = {{"startup", Content::Empty},
                                                     {"note", Content::Note},
                                                     {"text", Content::Text},
                                                     {"controls", Content::Controls}};
    if (contents.count(mode) && argc == 3) return startup(argc, argv, std::stoll(argv[2]), contents.at(mode));
    if (mode == "drop" && argc == 4) {
        const QStringList texts = paths(argv[2], std::stoi(argv[3]));
        return withList(argc, argv, [&](QListWidget& list) { drop(list, texts); });
    }
    if (mode == "delete" && argc == 3) {
        const int count = std::stoi(argv[2]);
        return withList(argc, argv, [&](QListWidget& list) { deleteEveryOther(list, count); });
    }
    std::fprintf(stderr,
                 "usage: bench_reference startup NS | note NS | text NS | controls NS | drop DIR COUNT | "
                 "delete COUNT\n");
    return 2;
}
