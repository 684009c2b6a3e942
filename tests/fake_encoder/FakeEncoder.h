#pragma once

// The record that the fake encoder appends to FAKE_ENCODER_LOG for each run, and its reader for tests.
// One record:
//   run <wall time in nanoseconds>
//   pid <process id>
//   stdin <what descriptor 0 points to>
//   stdout <what descriptor 1 points to>
//   stderr <what descriptor 2 points to>
//   fds <open descriptor> ...
//   blocked <signal> ...
//   ignored <signal> ...
//   report <FFREPORT setting>  (only when it is set)
//   env <NAME=value>        (XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS, when set)
//   arg <argument>          (one line per argument)
//   end
// Texts are escaped so that any byte, newlines and spaces included, survives the trip.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vmc::fake {

struct Run {
    std::int64_t wallTimeNs = 0;
    int pid = 0;
    std::string standardInput;
    std::string standardOutput;
    std::string standardError;
    std::vector<int> openDescriptors;
    std::vector<int> blockedSignals;
    std::vector<int> ignoredSignals;
    std::vector<std::string> arguments;
    std::string report;                    // the FFREPORT setting it was given, empty when none
    std::vector<std::string> environment;  // the variables of those noted that were set, as NAME=value
};

// Every byte outside '!'..'~', and '%' itself, becomes %XX.
inline std::string escape(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char signedByte : text) {
        const auto c = static_cast<unsigned char>(signedByte);
        if (c > ' ' && c <= '~' && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

inline std::string unescape(const std::string& text) {
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline std::string numbers(const std::vector<int>& values) {
    std::string out;
    for (int v : values) out += ' ' + std::to_string(v);
    return out;
}

inline std::string formatRun(const Run& run) {
    std::string out = "run " + std::to_string(run.wallTimeNs) + "\n";
    out += "pid " + std::to_string(run.pid) + "\n";
    out += "stdin " + escape(run.standardInput) + "\n";
    out += "stdout " + escape(run.standardOutput) + "\n";
    out += "stderr " + escape(run.standardError) + "\n";
    out += "fds" + numbers(run.openDescriptors) + "\n";
    out += "blocked" + numbers(run.blockedSignals) + "\n";
    out += "ignored" + numbers(run.ignoredSignals) + "\n";
    if (!run.report.empty()) out += "report " + escape(run.report) + "\n";
    for (const std::string& variable : run.environment) out += "env " + escape(variable) + "\n";
    for (const std::string& argument : run.arguments) out += "arg " + escape(argument) + "\n";
    return out + "end\n";
}

// The complete records of the log, oldest first; a missing log gives none.
inline std::vector<Run> readRuns(const std::string& logPath) {
    const auto parseNumbers = [](const std::string& text) {
        std::vector<int> values;
        std::istringstream in(text);
        for (int v; in >> v;) values.push_back(v);
        return values;
    };
    std::vector<Run> runs;
    std::ifstream in(logPath, std::ios::binary);
    Run run;
    for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (key == "run") {
            run = Run{};
            run.wallTimeNs = std::stoll(value);
        } else if (key == "pid") {
            run.pid = std::stoi(value);
        } else if (key == "stdin") {
            run.standardInput = unescape(value);
        } else if (key == "stdout") {
            run.standardOutput = unescape(value);
        } else if (key == "stderr") {
            run.standardError = unescape(value);
        } else if (key == "fds") {
            run.openDescriptors = parseNumbers(value);
        } else if (key == "blocked") {
            run.blockedSignals = parseNumbers(value);
        } else if (key == "ignored") {
            run.ignoredSignals = parseNumbers(value);
        } else if (key == "report") {
            run.report = unescape(value);
        } else if (key == "env") {
            run.environment.push_back(unescape(value));
        } else if (key == "arg") {
            run.arguments.push_back(unescape(value));
        } else if (key == "end") {
            runs.push_back(run);
        }
    }
    return runs;
}

}  // namespace vmc::fake
