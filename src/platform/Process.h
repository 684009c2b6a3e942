#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/File.h"

namespace vmc::platform {

// The file at a call's output path that the encoder's tree was seen holding open while it ran, kept open
// by this program from then on: the proof that a file found there later is the one it wrote. Shared by
// every copy of the outcome and closed with the last; empty when none was seen.
using HeldOutput = std::shared_ptr<const HeldFile>;

struct EncoderCall {
    std::string program;                 // the file to start, unquoted; no search path; empty: none to start
    std::vector<std::string> arguments;  // the arguments after the program (POSIX start)
    std::string commandLine;             // the line as logged: the Windows start and the error text use it
    // Variables set for the encoder alone, on top of the program's own environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Variables of the program's own environment that the encoder must not see.
    std::vector<std::string> unsetEnvironment;
    // The file the encoder writes, watched while it runs: empty for none.
    std::string output;
};

struct EncoderExit {
    EncoderExit() = default;
    EncoderExit(int code, int signalNumber, HeldOutput held = nullptr)
        : exitCode(code), signal(signalNumber), heldOutput(std::move(held)) {}
    int exitCode = 0;  // 128 + the signal when the encoder was killed by one, as a shell reports it
    int signal = 0;    // non-zero when the encoder was killed by a signal; always 0 on Windows
    HeldOutput heldOutput;
};

class OutputWatch;

// What went wrong with one encoder call: the logged command line and the system's error number. The
// message is the same for both kinds below; the window words its own texts, in the chosen language.
class EncoderFailure : public std::runtime_error {
public:
    int errorCode() const { return errorCode_; }
    const std::string& commandLine() const { return commandLine_; }

protected:
    EncoderFailure(const std::string& commandLine, int errorCode);

private:
    int errorCode_;
    std::string commandLine_;
};

// Raised when the encoder cannot be started: nothing ran.
class StartFailure final : public EncoderFailure {
public:
    StartFailure(const std::string& commandLine, int errorCode) : EncoderFailure(commandLine, errorCode) {}
};

// Raised when a started encoder's end cannot be awaited. The encoder and everything it started have
// then been ended, so that nothing of it goes on writing unobserved.
class WaitFailure final : public EncoderFailure {
public:
    WaitFailure(const std::string& commandLine, int errorCode, HeldOutput heldOutput = nullptr)
        : EncoderFailure(commandLine, errorCode), heldOutput_(std::move(heldOutput)) {}
    // As EncoderExit::heldOutput: what the encoder was seen holding before it was lost.
    const HeldOutput& heldOutput() const { return heldOutput_; }

private:
    HeldOutput heldOutput_;
};

// A started encoder, awaited exactly once; a later wait() returns the same outcome. One that goes out of
// scope before its wait is ended with everything it started (and awaited, so that no zombie is left).
class EncoderProcess {
public:
    // Throws StartFailure.
    static EncoderProcess start(const EncoderCall& call);

    EncoderProcess(EncoderProcess&& other) noexcept;
    EncoderProcess& operator=(EncoderProcess&&) = delete;
    EncoderProcess(const EncoderProcess&) = delete;
    ~EncoderProcess();

    // Something an event loop can watch for the encoder's end: a pidfd (POSIX, -1 where the kernel
    // offers none) or the process handle (Windows).
    std::intptr_t endNotifier() const;

    // Blocks with no time-out; throws WaitFailure when the wait itself fails.
    EncoderExit wait();
    // The outcome when the encoder has ended, nullopt while it runs; never blocks. Throws as wait() does.
    std::optional<EncoderExit> tryWait();

    // Asks the encoder and everything it started to end (SIGTERM, which ffmpeg answers by closing its
    // output), or ends them at once. Windows has no polite request for a program without a console: both
    // end the encoder's whole tree at once. Once the encoder itself has ended, whatever it started and
    // left running is ended too: runs are one at a time.
    void requestEnd();
    void forceEnd();

    // Collects the processes of the encoder's tree that were orphaned, taken in by this program and have
    // ended since, so that an encoder that keeps starting helpers cannot fill the process table with them.
    // Call now and then while it runs, from the thread that waits for it; never blocks.
    void collectEndedOrphans();

private:
    EncoderProcess() = default;
    [[noreturn]] void failWait(int error);
    EncoderExit ended(int status);
    std::string commandLine_;
    std::intptr_t pid_ = -1;  // pid (POSIX) or process handle (Windows)
    std::intptr_t notifier_ = -1;
    std::intptr_t group_ = -1;        // the job object of the encoder's tree (Windows)
    unsigned long long started_ = 0;  // the encoder's start time, in clock ticks since boot (POSIX)
    bool waited_ = false;
    EncoderExit exit_;
    std::shared_ptr<OutputWatch> watch_;
};

// Ends the running encoder's whole tree at once, helpers that left its process group included; safe
// inside a signal handler (POSIX). For the way out when the program ends unexpectedly; Windows does
// this by itself when the program ends.
void endRunningEncoder();

}  // namespace vmc::platform
