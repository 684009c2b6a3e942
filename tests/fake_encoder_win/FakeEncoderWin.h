#pragma once

// The record that the Windows fake encoder appends to FAKE_ENCODER_LOG for each run, and its reader.
// One record:
//   run
//   line <the command line as GetCommandLineW gives it>
//   arg <argument>          (one line per argument, as CommandLineToArgvW splits the line)
//   cwd <working directory>
//   priority <priority class>
//   startflags <STARTUPINFO flags>
//   probe <pipe|none>       (whether the handle named by FAKE_ENCODER_PROBE_HANDLE is an open pipe)
//   end
// Texts are UTF-8, escaped as in FakeEncoder.h.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_encoder/FakeEncoder.h"

namespace vmc::fake {

struct WindowsRun {
    std::string commandLine;
    std::vector<std::string> arguments;  // the program first, as ffmpeg's own splitting sees them
    std::string workingDirectory;
    unsigned long priorityClass = 0;
    unsigned long startupFlags = 0;
    std::string probe;
    std::string report;  // the FFREPORT setting it was given, empty when none
};

inline std::string formatRun(const WindowsRun& run) {
    std::string out = "run\nline " + escape(run.commandLine) + "\n";
    for (const std::string& argument : run.arguments) out += "arg " + escape(argument) + "\n";
    out += "cwd " + escape(run.workingDirectory) + "\n";
    out += "priority " + std::to_string(run.priorityClass) + "\n";
    out += "startflags " + std::to_string(run.startupFlags) + "\n";
    out += "probe " + run.probe + "\n";
    out += "report " + escape(run.report) + "\n";
    return out + "end\n";
}

// The complete records of the log, oldest first; a missing log gives none.
// A path, not a narrow string, so that a folder outside the ANSI code page still opens.
inline std::vector<WindowsRun> readWindowsRuns(const std::filesystem::path& logPath) {
    std::vector<WindowsRun> runs;
    std::ifstream in(logPath, std::ios::binary);
    WindowsRun run;
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "run") {
            run = WindowsRun{};
        } else if (key == "line") {
            run.commandLine = unescape(value);
        } else if (key == "arg") {
            run.arguments.push_back(unescape(value));
        } else if (key == "cwd") {
            run.workingDirectory = unescape(value);
        } else if (key == "priority") {
            run.priorityClass = std::stoul(value);
        } else if (key == "startflags") {
            run.startupFlags = std::stoul(value);
        } else if (key == "probe") {
            run.probe = value;
        } else if (key == "report") {
            run.report = unescape(value);
        } else if (key == "end") {
            runs.push_back(run);
        }
    }
    return runs;
}

}  // namespace vmc::fake
