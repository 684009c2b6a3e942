// The program's side of each benchmark: the real window class, driven as a user would drive it. The
// start-up is bench_ours_startup's.
//   bench_ours drop DIR COUNT        drop COUNT files of DIR onto the window
//   bench_ours delete COUNT          Delete with every other one of COUNT entries selected
//   bench_ours batch COUNT           Start Process over COUNT clips in ./src, written to ./out
//   bench_ours stop CODEC MS         the first clip in ./src at "veryslow" with codec CODEC (its position),
//                                    stopped from the window's stop question MS milliseconds in

#include <sys/resource.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QItemSelection>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "WindowHarness.h"

namespace {

using namespace vmc::bench;
using vmc::test::Window;

double processorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The window, shown, with `measure` run once its first frame is drawn.
int withWindow(int argc, char** argv, const std::function<void(Window&)>& measure) {
    QApplication app(argc, argv);
    Window window;
    AfterFirstShow shown(window.form, [&] {
        measure(window);
        finish();
    });
    window.form.show();
    return QApplication::exec();
}

void drop(Window& window, const std::string& dir, int count) {
    QList<QUrl> urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) urls << QUrl::fromLocalFile(QString::fromStdString(dropPath(dir, i)));
    QMimeData data;
    data.setUrls(urls);

    const std::int64_t start = monotonicNs();
    vmc::test::dropOn(&window.form, data);
    settle();
    report("seconds", secondsSince(start));
    if (window.child<QListWidget>("sourceFileListBox")->count() != count)
        fail("not every dropped file was listed");
}

void deleteEveryOther(Window& window, int count) {
    QStringList paths;
    paths.reserve(count);
    for (int i = 0; i < count; ++i) paths << QString::fromStdString(dropPath("/nowhere", i));
    window.addFiles(paths);

    QListWidget* list = window.child<QListWidget>("sourceFileListBox");
    QItemSelection every;
    for (int row = 0; row < count; row += 2)
        every.select(list->model()->index(row, 0), list->model()->index(row, 0));
    list->selectionModel()->select(every, QItemSelectionModel::Select);
    settle();

    const std::int64_t start = monotonicNs();
    window.child<QPushButton>("removeFileButton")->click();
    settle();
    report("seconds", secondsSince(start));
    if (list->count() != count / 2) fail("Delete left the wrong number of entries");
}

void batch(Window& window, int count) {
    const std::string here = QDir::currentPath().toStdString();
    std::vector<std::string> sources;
    for (int i = 0; i < count; ++i) sources.push_back(clipPath(here + "/src", i));
    if (!window.drop(sources) || !window.drop({here + "/out"})) fail("a drop was refused");
    // "Same as Source": the smallest encode, so the window's share is as large as it can be.
    if (!window.pick("outResComboBox", 0, vmc::test::Via::Keys)) fail("Same as Source could not be picked");
    QPushButton* start = window.child<QPushButton>("startProcessButton");
    if (!start->isEnabled()) fail("Start Process stayed disabled");
    settle();

    const double ownBefore = processorSeconds(RUSAGE_SELF);
    const double encodersBefore = processorSeconds(RUSAGE_CHILDREN);
    const std::int64_t begin = monotonicNs();
    start->click();
    report("seconds", secondsSince(begin));
    report("own_cpu_s", processorSeconds(RUSAGE_SELF) - ownBefore);
    report("encoder_cpu_s", processorSeconds(RUSAGE_CHILDREN) - encodersBefore);
    if (window.prompts.asked.isEmpty() ||
        window.prompts.asked.back().text != QStringLiteral("Job Completed."))
        fail("the batch did not complete cleanly");
}

// From the answer "Stop and close" until the batch has returned and the window has closed.
void stop(Window& window, int codec, int afterMs) {
    const std::string here = QDir::currentPath().toStdString();
    if (!window.drop({clipPath(here + "/src", 0)}) || !window.drop({here + "/out"}))
        fail("a drop was refused");
    if (!window.pick("codecComboBox", codec, vmc::test::Via::Keys)) fail("the codec could not be picked");
    auto* speed = window.child<QComboBox>("presetComboBox");
    if (!window.pick("presetComboBox", speed->count() - 1, vmc::test::Via::Keys))
        fail("veryslow could not be picked");
    QPushButton* start = window.child<QPushButton>("startProcessButton");
    if (!start->isEnabled()) fail("Start Process stayed disabled");
    settle();

    window.prompts.stopAnswer = true;
    std::int64_t answered = 0;
    window.prompts.whileOpen = [&] {
        if (window.prompts.asked.back().kind == QStringLiteral("stop")) answered = monotonicNs();
    };
    QTimer::singleShot(afterMs, &window.form, [&window] { window.form.close(); });
    start->click();
    if (answered == 0) fail("the stop question was never asked");
    report("seconds", secondsSince(answered));
    if (window.form.isVisible()) fail("the window stayed open after the stop");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "drop" && argc == 4) {
        const std::string dir = argv[2];
        const int count = std::stoi(argv[3]);
        return withWindow(argc, argv, [&](Window& window) { drop(window, dir, count); });
    }
    if (mode == "delete" && argc == 3) {
        const int count = std::stoi(argv[2]);
        return withWindow(argc, argv, [&](Window& window) { deleteEveryOther(window, count); });
    }
    if (mode == "batch" && argc == 3) {
        const int count = std::stoi(argv[2]);
        return withWindow(argc, argv, [&](Window& window) { batch(window, count); });
    }
    if (mode == "stop" && argc == 4) {
        const int codec = std::stoi(argv[2]);
        const int afterMs = std::stoi(argv[3]);
        return withWindow(argc, argv, [&](Window& window) { stop(window, codec, afterMs); });
    }
    std::fprintf(stderr, "usage: bench_ours drop DIR COUNT | delete COUNT | batch COUNT | stop CODEC MS\n");
    return 2;
}
