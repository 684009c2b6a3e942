#include "platform/Process.h"

#include <windows.h>

#include "platform/windows/Utf.h"

namespace vmc::platform {
namespace {

HANDLE toHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

EncoderProcess EncoderProcess::start(const EncoderCall& call) {
    // No working directory to look in: the line would name the encoder at the root of the current drive.
    if (call.program.empty()) throw StartFailure(call.commandLine, ERROR_FILE_NOT_FOUND);
    // The command line goes to the system exactly as logged, or not at all; its first item names the program.
    std::optional<std::wstring> commandLine = widen(call.commandLine);
    if (!commandLine) throw StartFailure(call.commandLine, static_cast<int>(::GetLastError()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        throw StartFailure(call.commandLine, static_cast<int>(::GetLastError()));
    }
    ::CloseHandle(info.hThread);

    EncoderProcess process;
    process.commandLine_ = call.commandLine;
    process.pid_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    return process;
}

// No wait here: Windows keeps no zombie, and closing the handle leaves the encoder running.
EncoderProcess::~EncoderProcess() {
    if (pid_ != -1) ::CloseHandle(toHandle(pid_));
}

std::intptr_t EncoderProcess::endNotifier() const { return pid_; }

EncoderExit EncoderProcess::wait() {
    if (waited_) return exit_;
    if (pid_ == -1) throw StartFailure(commandLine_, ERROR_INVALID_HANDLE);
    const HANDLE process = toHandle(pid_);
    DWORD code = 0;
    if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process, &code)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(process);
        pid_ = -1;
        throw StartFailure(commandLine_, static_cast<int>(error));
    }
    waited_ = true;
    exit_ = EncoderExit{static_cast<int>(code), 0};
    return exit_;
}

}  // namespace vmc::platform
