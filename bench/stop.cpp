// The program stopping a batch whose encoder ignores the request to end, started as main.cpp starts it:
//   bench_ours_stop SOURCE OUT    lists SOURCE, chooses the folder OUT and presses Start Process
// bench_driver asks it to end (SIGTERM) once the encoder runs and times it until the program has ended.

#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/Program.h"
#include "gui/MainForm.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_ours_stop SOURCE OUT\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string out = argv[2];
    return vmc::runProgram(argc, argv, [source, out](TMainForm& window) {
        QTimer::singleShot(0, &window, [&window, source, out] {
            window.FormDropFiles({source});
            window.FormDropFiles({out});
            window.findChild<QPushButton*>(QStringLiteral("startProcessButton"))->click();
        });
    });
}
