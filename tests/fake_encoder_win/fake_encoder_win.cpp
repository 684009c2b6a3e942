// A stand-in for ffmpeg.exe on Windows. Steered by the environment:
//   FAKE_ENCODER_LOG=path            append one record of this run (see FakeEncoderWin.h) before ending
//   FAKE_ENCODER_HOLD=path           do not end before this path exists
//   FAKE_ENCODER_SLEEP_MS=n          sleep n milliseconds before ending
//   FAKE_ENCODER_PROBE_HANDLE=n      report whether handle value n is an open pipe here
//   FAKE_ENCODER_EXIT=n              exit code, any 32-bit value (0 when unset)
//   FAKE_ENCODER_WRITE_OUTPUT=1      create the last argument as a small file; exit 1 if it exists
//   FAKE_ENCODER_REPORT=text         with FFREPORT=file=path set, write the header and this text there
//   FAKE_ENCODER_STARTED=path        write this process's id to path as soon as it runs
//   FAKE_ENCODER_CHILD=path          start a copy of itself that only holds (FAKE_ENCODER_HOLD), and write
//                                    the copy's process id to path

#include <windows.h>

#include <shellapi.h>  // needs windows.h first

#include <cwchar>
#include <string>

#include "FakeEncoderWin.h"

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

bool environment(const wchar_t* name, std::wstring& value) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return false;
    value.assign(n, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), n));
    return true;
}

unsigned long number(const wchar_t* name) {
    std::wstring text;
    return environment(name, text) ? std::wcstoul(text.c_str(), nullptr, 10) : 0;
}

std::string workingDirectory() {
    std::wstring wide(::GetCurrentDirectoryW(0, nullptr), L'\0');
    wide.resize(::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data()));
    return utf8(wide);
}

std::string probe() {
    std::wstring text;
    if (!environment(L"FAKE_ENCODER_PROBE_HANDLE", text)) return "none";
    const HANDLE handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(text.c_str(), nullptr, 10)));
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) && ::GetFileType(handle) == FILE_TYPE_PIPE ? "pipe"
                                                                                             : "none";
}

bool appendRecord(const std::wstring& logPath, const std::string& record) {
    const HANDLE log = ::CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(log, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    ::CloseHandle(log);
    return ok && written == record.size();
}

// The path in an FFREPORT setting: "file=" up to an unescaped ":", with "\\x" for x and "%%" for "%".
std::wstring reportPath(const std::wstring& setting) {
    if (setting.rfind(L"file=", 0) != 0) return std::wstring();
    std::wstring path;
    for (std::size_t i = 5; i < setting.size() && setting[i] != L':'; ++i) {
        if ((setting[i] == L'\\' ||
             (setting[i] == L'%' && i + 1 < setting.size() && setting[i + 1] == L'%')) &&
            i + 1 < setting.size())
            ++i;
        path += setting[i];
    }
    return path;
}

void writeReport(const std::wstring& setting, const std::string& commandLine) {
    std::wstring text;
    if (!environment(L"FAKE_ENCODER_REPORT", text)) return;
    const HANDLE file = ::CreateFileW(reportPath(setting).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string report = "Command line:\n" + commandLine + "\n" + utf8(text) + "\n";
    DWORD written = 0;
    ::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    ::CloseHandle(file);
}

bool writeText(const std::wstring& path, const std::string& text) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == text.size();
}

// A copy of this program that only waits, as a helper an encoder starts would.
bool startHelper(const std::wstring& pidPath) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (const wchar_t* name : {L"FAKE_ENCODER_CHILD", L"FAKE_ENCODER_WRITE_OUTPUT", L"FAKE_ENCODER_STARTED",
                                L"FAKE_ENCODER_LOG", L"FFREPORT"})
        ::SetEnvironmentVariableW(name, nullptr);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return writeText(pidPath, std::to_string(info.dwProcessId) + "\n");
}

}  // namespace

int main() {
    std::wstring started;
    if (environment(L"FAKE_ENCODER_STARTED", started))
        writeText(started, std::to_string(::GetCurrentProcessId()) + "\n");
    vmc::fake::WindowsRun run;
    const wchar_t* line = ::GetCommandLineW();
    run.commandLine = utf8(line);
    int count = 0;
    if (wchar_t** arguments = ::CommandLineToArgvW(line, &count)) {
        for (int i = 0; i < count; ++i) run.arguments.push_back(utf8(arguments[i]));
        ::LocalFree(arguments);
    }
    run.workingDirectory = workingDirectory();
    run.priorityClass = ::GetPriorityClass(::GetCurrentProcess());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    run.startupFlags = startup.dwFlags;
    run.probe = probe();
    std::wstring report;
    if (environment(L"FFREPORT", report)) {
        run.report = utf8(report);
        writeReport(report, run.commandLine);
    }

    if (number(L"FAKE_ENCODER_WRITE_OUTPUT") == 1) {
        std::wstring wide;
        int n = 0;
        if (wchar_t** arguments = ::CommandLineToArgvW(line, &n)) {
            if (n > 1) wide = arguments[n - 1];
            ::LocalFree(arguments);
        }
        // CREATE_NEW: like the encoder without -y, an existing output is never touched.
        const HANDLE out = wide.empty() ? INVALID_HANDLE_VALUE
                                        : ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return 1;
        const char text[] = "fake encoder output\n";
        DWORD written = 0;
        // Held open to the end, as the encoder holds what it writes.
        if (!::WriteFile(out, text, sizeof text - 1, &written, nullptr)) return 1;
    }

    std::wstring helperPid;
    if (environment(L"FAKE_ENCODER_CHILD", helperPid)) {
        std::wstring logPath;
        const bool logged = environment(L"FAKE_ENCODER_LOG", logPath);
        if (!startHelper(helperPid)) return 95;
        if (logged) ::SetEnvironmentVariableW(L"FAKE_ENCODER_LOG", logPath.c_str());
    }
    std::wstring hold;
    if (environment(L"FAKE_ENCODER_HOLD", hold)) {
        while (::GetFileAttributesW(hold.c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(2);
    }
    if (const unsigned long ms = number(L"FAKE_ENCODER_SLEEP_MS")) ::Sleep(ms);
    // Written last, so that a record seen by the caller proves the wait.
    std::wstring logPath;
    if (environment(L"FAKE_ENCODER_LOG", logPath) && !appendRecord(logPath, vmc::fake::formatRun(run))) {
        return 97;
    }
    ::ExitProcess(static_cast<UINT>(number(L"FAKE_ENCODER_EXIT")));
}
