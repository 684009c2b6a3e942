// The real start-up with "--lang <code>" in a working folder without ffmpeg.exe: the error box that
// Start Process brings up is in that language through and through, its OK and Cancel buttons (Qt's own
// texts; on Windows from the qtbase_<code>.qm shipped beside the program) included.
//   vellmoor-movie-converter CODE OK CANCEL FRAGMENT   (this test, named as the program)
// FRAGMENT is a piece of the box's message in that language. It drops a video and an output folder that
// it makes in the working folder. Cancel in the box ends the program with status 0, so this test passes
// by ending there; every other way out fails.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "WindowHarness.h"
#include "app/Program.h"
#include "gui/MainForm.h"

namespace {

[[noreturn]] void failWith(const QString& why) {
    std::fprintf(stderr, "FAIL: %s\n", qPrintable(why));
    std::fflush(nullptr);
    std::_Exit(1);
}

// As the user sees it: without the mnemonic marks.
QString shown(const QAbstractButton* button) {
    return button ? QString(button->text()).remove(QLatin1Char('&')) : QStringLiteral("<no button>");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s CODE OK CANCEL FRAGMENT\n", argv[0]);
        return 2;
    }
    const QString ok = QString::fromLocal8Bit(argv[2]);
    const QString cancel = QString::fromLocal8Bit(argv[3]);
    const QString fragment = QString::fromLocal8Bit(argv[4]);
    const QDir work = QDir::current();
    if (work.exists(QStringLiteral("ffmpeg.exe"))) failWith(QStringLiteral("ffmpeg.exe in ") + work.path());
    QFile clip(work.filePath(QStringLiteral("clip.mp4")));
    if (!clip.open(QIODevice::WriteOnly) || !work.mkpath(QStringLiteral("out")))
        failWith(QStringLiteral("cannot set up ") + work.path());
    clip.close();
    const QString out = work.filePath(QStringLiteral("out"));

    std::string lang = "--lang";
    char* arguments[] = {argv[0], lang.data(), argv[1], nullptr};
    vmc::runProgram(3, arguments, [&](TMainForm& form) {
        QTimer::singleShot(0, &form, [&form, &clip, out] {
            vmc::test::dropOn(&form, QList<QUrl>{QUrl::fromLocalFile(clip.fileName())});
            vmc::test::dropOn(&form, QList<QUrl>{QUrl::fromLocalFile(out)});
            auto* start = form.findChild<QPushButton*>(QStringLiteral("startProcessButton"));
            if (!start || !start->isEnabled()) failWith(QStringLiteral("Start Process is not enabled"));
            start->click();
        });
        auto* look = new QTimer(&form);
        QObject::connect(look, &QTimer::timeout, &form, [ok, cancel, fragment] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            const QString seen = QStringLiteral("[%1] [%2] %3")
                                     .arg(shown(box->button(QMessageBox::Ok)),
                                          shown(box->button(QMessageBox::Cancel)), box->text());
            std::printf("box: %s\n", qPrintable(seen));
            if (shown(box->button(QMessageBox::Ok)) != ok ||
                shown(box->button(QMessageBox::Cancel)) != cancel || !box->text().contains(fragment))
                failWith(
                    QStringLiteral("expected [%1] [%2] and a message with \"%3\"").arg(ok, cancel, fragment));
            std::fflush(nullptr);
            box->button(QMessageBox::Cancel)->click();  // ends the program with status 0
        });
        look->start(20);
        QTimer::singleShot(120000, &form, [] { failWith(QStringLiteral("no box within two minutes")); });
    });
    failWith(QStringLiteral("the program ended without the box"));
}
