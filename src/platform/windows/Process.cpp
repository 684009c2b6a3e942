#include "platform/Process.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "platform/windows/Utf.h"

namespace vmc::platform {
namespace {

HANDLE toHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
    return text;
}

// The program's environment without `unsetEnvironment` and with `environment` set on top, as a block
// for CreateProcessW; nullopt when a name or value has no exact UTF-16 form.
std::optional<std::wstring> environmentBlock(const EncoderCall& call) {
    std::vector<std::pair<std::wstring, std::wstring>> set;
    std::vector<std::wstring> removed;
    for (const std::string& name : call.unsetEnvironment) {
        const auto wideName = widen(name);
        if (!wideName) return std::nullopt;
        removed.push_back(upper(*wideName));
    }
    for (const auto& [name, value] : call.environment) {
        const auto wideName = widen(name);
        const auto wideValue = widen(value);
        if (!wideName || !wideValue) return std::nullopt;
        set.emplace_back(*wideName, *wideValue);
    }
    std::wstring block;
    if (wchar_t* own = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry != L'\0'; entry += ::wcslen(entry) + 1) {
            const std::wstring text(entry);
            const std::wstring name = upper(text.substr(0, text.find(L'=', 1)));
            const bool replaced =
                std::any_of(set.begin(), set.end(), [&](const auto& s) { return upper(s.first) == name; }) ||
                std::find(removed.begin(), removed.end(), name) != removed.end();
            if (!replaced) block += text + L'\0';
        }
        ::FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : set) block += name + L'=' + value + L'\0';
    block += L'\0';
    return block;
}

}  // namespace

EncoderProcess EncoderProcess::start(const EncoderCall& call) {
    // No working directory to look in: the line would name the encoder at the root of the current drive.
    if (call.program.empty()) throw StartFailure(call.commandLine, ERROR_FILE_NOT_FOUND);
    // The command line goes to the system exactly as logged, or not at all; its first item names the program.
    std::optional<std::wstring> commandLine = widen(call.commandLine);
    if (!commandLine) throw StartFailure(call.commandLine, static_cast<int>(::GetLastError()));
    std::optional<std::wstring> environment;
    if (!call.environment.empty() || !call.unsetEnvironment.empty()) {
        environment = environmentBlock(call);
        if (!environment) throw StartFailure(call.commandLine, ERROR_NO_UNICODE_TRANSLATION);
    }
    // Every process the encoder starts joins its job, and the job ends them all when it is closed: when
    // the run is over, or when this program ends in any way.
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) throw StartFailure(call.commandLine, static_cast<int>(::GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        throw StartFailure(call.commandLine, static_cast<int>(error));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that nothing it starts can escape.
    const DWORD flags = CREATE_SUSPENDED | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    if (!::CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, FALSE, flags,
                          environment ? environment->data() : nullptr, nullptr, &startup, &info)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        throw StartFailure(call.commandLine, static_cast<int>(error));
    }
    if (!::AssignProcessToJobObject(job, info.hProcess) ||
        ::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(info.hProcess, 1);
        ::CloseHandle(info.hThread);
        ::CloseHandle(info.hProcess);
        ::CloseHandle(job);
        throw StartFailure(call.commandLine, static_cast<int>(error));
    }
    ::CloseHandle(info.hThread);

    EncoderProcess process;
    process.commandLine_ = call.commandLine;
    process.pid_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    process.group_ = reinterpret_cast<std::intptr_t>(job);
    return process;
}

void endRunningEncoder() {}

// No wait here: Windows keeps no zombie. Closing the job ends whatever the encoder left running.
EncoderProcess::~EncoderProcess() {
    if (pid_ != -1) ::CloseHandle(toHandle(pid_));
    if (group_ != -1) ::CloseHandle(toHandle(group_));
}

std::intptr_t EncoderProcess::endNotifier() const { return pid_; }

EncoderExit EncoderProcess::wait() {
    if (waited_) return exit_;
    if (pid_ == -1) throw WaitFailure(commandLine_, ERROR_INVALID_HANDLE);
    const HANDLE process = toHandle(pid_);
    DWORD code = 0;
    if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process, &code)) {
        const DWORD error = ::GetLastError();
        // Nothing of the encoder's tree may go on writing where the batch can no longer see it.
        forceEnd();
        ::CloseHandle(process);
        pid_ = -1;
        throw WaitFailure(commandLine_, static_cast<int>(error));
    }
    waited_ = true;
    exit_ = EncoderExit{static_cast<int>(code), 0};
    return exit_;
}

std::optional<EncoderExit> EncoderProcess::tryWait() {
    if (waited_) return exit_;
    if (pid_ == -1) throw WaitFailure(commandLine_, ERROR_INVALID_HANDLE);
    if (::WaitForSingleObject(toHandle(pid_), 0) == WAIT_TIMEOUT) return std::nullopt;
    return wait();
}

void EncoderProcess::requestEnd() { forceEnd(); }

void EncoderProcess::forceEnd() {
    if (group_ != -1) ::TerminateJobObject(toHandle(group_), 1);
}

}  // namespace vmc::platform
