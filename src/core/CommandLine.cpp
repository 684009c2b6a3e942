/*
 * Scans the arguments for a request and builds the text that answers it; the request found by the
 * first function is the input of the second.
 */
#include "core/CommandLine.h"

#include "core/ResourceStrings.h"
#include "core/TextFormat.h"

namespace vmc {

namespace {

// The name the program is installed and started under, whatever a copy of it is called.
constexpr const char* kProgramName = "vellmoor-movie-converter";

}  // namespace

CommandLineRequest commandLineRequest(const std::vector<std::string>& args) {
    // The scan ends at the first match, so "--version --help" gives Version, and "-h" or
    // "--help=x" falls through to Window.
    for (const std::string& arg : args) {
        if (arg == "--help") return CommandLineRequest::Help;
        if (arg == "--version") return CommandLineRequest::Version;
    }
    return CommandLineRequest::Window;
}

std::string commandLineAnswer(CommandLineRequest request, const Translator& texts) {
    switch (request) {
        case CommandLineRequest::Window:
            return std::string();
        case CommandLineRequest::Help:
            return formatText(texts.translate(rs::help.key, rs::help.text), {kProgramName}) + "\n";
        case CommandLineRequest::Version:
            return std::string(kProgramName) + " (Vellmoor Movie Converter) " VMC_VERSION "\n" +
                   "Copyright (C) 2026 the Vellmoor Movie Converter developers\n" +
                   texts.translate(rs::licence.key, rs::licence.text) + "\n";
    }
    // Reached only by a value that is no enumerator; without a default, the compiler can warn
    // about a request that lacks a case.
    return std::string();
}

}  // namespace vmc
