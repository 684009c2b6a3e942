// The program's start-up, as main.cpp does it, with the first frame reported:
//   bench_ours_startup SPAWNED_NS    summary.txt from the working directory, as the program reads it
// A program of its own, so that it loads just the libraries the program loads and not the test harness
// that bench_ours drives the window with.

#include <string>

#include "BenchSupport.h"
#include "app/Program.h"
#include "gui/MainForm.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_ours_startup SPAWNED_NS\n");
        return 2;
    }
    const std::int64_t spawnedAt = std::stoll(argv[1]);
    return vmc::runProgram(argc, argv, [spawnedAt](TMainForm& window) {
        (new vmc::bench::AfterFirstShow(window, [spawnedAt] {
            vmc::bench::reportStartup(spawnedAt);
        }))->setParent(&window);
    });
}
