#include "platform/Process.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/windows/FileIdentity.h"
#include "platform/windows/Utf.h"

namespace vmc::platform {
namespace {

HANDLE toHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::wstring upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
    return text;
}

// The null device, opened for the encoder to inherit as its standard handles, and a list that lets it
// inherit that handle alone, not whatever else of this program's is inheritable.
struct NullDevice {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::vector<unsigned char> list;

    NullDevice() {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        handle = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr);
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list.resize(size);
        if (size == 0 || !::InitializeProcThreadAttributeList(attributes(), 1, 0, &size)) {
            list.clear();
        } else if (!::UpdateProcThreadAttribute(attributes(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle,
                                                sizeof handle, nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(attributes());
            list.clear();
        }
    }
    ~NullDevice() {
        if (!list.empty()) ::DeleteProcThreadAttributeList(attributes());
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
        return list.empty() ? nullptr : reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    }
};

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

// Looks for the file at the output path among the files the encoder's job holds open: on every change
// the folder reports, and every 100 ms besides. The system names the processes that have a file open
// (FileProcessIdsUsingFileInformation, from Windows 7 on); where it cannot (wine), the job's processes'
// own handles are copied and asked which file each one is.
class OutputWatch {
public:
    explicit OutputWatch(const std::string& path) : path_(widen(path).value_or(std::wstring())) {
        const std::size_t slash = path_.find_last_of(L"\\/");
        const std::wstring folder = slash == std::wstring::npos ? L"." : path_.substr(0, slash + 1);
        // Set before the encoder starts, so that its creating the file is seen however soon it comes.
        change_ = ::FindFirstChangeNotificationW(
            folder.c_str(), FALSE,
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
        stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (ntdll != nullptr) {
            query_ = reinterpret_cast<Query>(
                reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
            systemQuery_ = reinterpret_cast<SystemQuery>(
                reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQuerySystemInformation")));
        }
    }
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;
    ~OutputWatch() {
        stop();
        if (change_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(change_);
        if (stop_ != nullptr) ::CloseHandle(stop_);
    }

    void follow(HANDLE job) {
        job_ = job;
        if (stop_ == nullptr || path_.empty()) return;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread: the look before an end still gives what proof there is.
        }
    }

    void look() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (held_ || job_ == nullptr || path_.empty()) return;
        // Kept open, with every other opener let in, once the encoder is seen holding it: its file id
        // then cannot pass to another file while the batch may act on it.
        HeldFile file(reinterpret_cast<std::intptr_t>(openForIdentity(path_)), FileIdentity{});
        if (!file.kept()) return;
        const HANDLE handle = reinterpret_cast<HANDLE>(file.handle());
        BY_HANDLE_FILE_INFORMATION info{};
        const bool plain =
            ::GetFileInformationByHandle(handle, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (!plain) return;
        const FileIdentity identity = identityOf(info);
        std::vector<ULONG_PTR> users;
        const bool named = holdersOf(handle, users);
        const std::vector<ULONG_PTR> members = jobMembers();
        bool seen = false;
        if (named) {
            for (const ULONG_PTR user : users)
                if (std::find(members.begin(), members.end(), user) != members.end()) seen = true;
        } else {
            // Where the system names no holders (wine), the members' own handles are looked at instead.
            seen = anyMemberHolds(members, identity);
        }
        if (!seen) return;
        try {
            held_ = std::make_shared<const HeldFile>(HeldFile(file.release(), identity));
        } catch (const std::bad_alloc&) {
            // No proof, and so nothing is removed.
        }
    }

    void stop() {
        if (!thread_.joinable()) return;
        ::SetEvent(stop_);
        thread_.join();
    }

    HeldOutput held() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

    // Ends the looks and says what they saw.
    HeldOutput finish() {
        stop();
        return held();
    }

private:
    struct IoStatus {
        void* pointer;
        ULONG_PTR information;
    };
    using Query = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
    using SystemQuery = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    static constexpr int kProcessIdsUsingFile = 47;
    static constexpr int kExtendedHandles = 64;
    static constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);

    // The processes that hold the file open, as the system names them; false when it cannot.
    bool holdersOf(HANDLE file, std::vector<ULONG_PTR>& users) const {
        if (query_ == nullptr) return false;
        struct {
            ULONG count;
            ULONG_PTR ids[256];
        } listed{};
        IoStatus status{};
        if (query_(file, &status, &listed, sizeof listed, kProcessIdsUsingFile) < 0) return false;
        users.assign(listed.ids, listed.ids + std::min<ULONG>(listed.count, 256));
        return true;
    }

    std::vector<ULONG_PTR> jobMembers() const {
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[255];
        } members{};
        if (!::QueryInformationJobObject(job_, JobObjectBasicProcessIdList, &members, sizeof members,
                                         nullptr))
            return {};
        const ULONG_PTR* ids = members.list.ProcessIdList;
        return std::vector<ULONG_PTR>(ids, ids + std::min<DWORD>(members.list.NumberOfProcessIdsInList, 256));
    }

    // Every handle of the job's processes that is a file on disk, copied here and asked which file it is.
    bool anyMemberHolds(const std::vector<ULONG_PTR>& members, const FileIdentity& identity) const {
        if (systemQuery_ == nullptr || members.empty()) return false;
        struct Entry {
            void* object;
            ULONG_PTR process;
            ULONG_PTR handle;
            ULONG access;
            USHORT backTrace;
            USHORT type;
            ULONG attributes;
            ULONG reserved;
        };
        std::vector<unsigned char> buffer(1 << 20);
        LONG status = 0;
        for (int attempt = 0; attempt < 6; ++attempt) {
            ULONG needed = 0;
            status =
                systemQuery_(kExtendedHandles, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
            if (status != kLengthMismatch) break;
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 65536));
        }
        if (status < 0) return false;
        ULONG_PTR count = 0;
        std::memcpy(&count, buffer.data(), sizeof count);
        const std::size_t header = 2 * sizeof(ULONG_PTR);
        count = std::min<ULONG_PTR>(count, (buffer.size() - header) / sizeof(Entry));
        for (const ULONG_PTR member : members) {
            const HANDLE process = ::OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(member));
            if (process == nullptr) continue;
            bool found = false;
            for (ULONG_PTR i = 0; i < count && !found; ++i) {
                Entry entry{};
                std::memcpy(&entry, buffer.data() + header + i * sizeof(Entry), sizeof entry);
                if (entry.process != member) continue;
                HANDLE copy = nullptr;
                if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(entry.handle), ::GetCurrentProcess(),
                                       &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
                    continue;
                BY_HANDLE_FILE_INFORMATION info{};
                found = ::GetFileType(copy) == FILE_TYPE_DISK && ::GetFileInformationByHandle(copy, &info) &&
                        identityOf(info) == identity;
                ::CloseHandle(copy);
            }
            ::CloseHandle(process);
            if (found) return true;
        }
        return false;
    }

    void run() {
        for (;;) {
            const HANDLE waited[2] = {stop_, change_};
            const DWORD count = change_ != INVALID_HANDLE_VALUE ? 2 : 1;
            const DWORD woken = ::WaitForMultipleObjects(count, waited, FALSE, 100);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return;
            if (woken == WAIT_OBJECT_0 + 1) ::FindNextChangeNotification(change_);
            look();
            if (held()) return;
        }
    }

    std::wstring path_;
    HANDLE change_ = INVALID_HANDLE_VALUE;
    HANDLE stop_ = nullptr;
    HANDLE job_ = nullptr;
    Query query_ = nullptr;
    SystemQuery systemQuery_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    HeldOutput held_;
};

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
    std::shared_ptr<OutputWatch> watch;
    if (!call.output.empty()) watch = std::make_shared<OutputWatch>(call.output);
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) throw StartFailure(call.commandLine, static_cast<int>(::GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        throw StartFailure(call.commandLine, static_cast<int>(error));
    }
    // The encoder reads from and writes to the null device, with no console window: a question it asks
    // (whether to overwrite a file that appeared at the output name) then ends on the end of its input
    // instead of waiting in a console for a keystroke that could say yes.
    NullDevice null;
    if (null.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(job);
        throw StartFailure(call.commandLine, static_cast<int>(error));
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null.handle;
    startup.StartupInfo.hStdOutput = null.handle;
    startup.StartupInfo.hStdError = null.handle;
    startup.lpAttributeList = null.attributes();
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that nothing it starts can escape.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | (environment ? CREATE_UNICODE_ENVIRONMENT : 0) |
                        (startup.lpAttributeList != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (!::CreateProcessW(nullptr, commandLine->data(), nullptr, nullptr, TRUE, flags,
                          environment ? environment->data() : nullptr, nullptr, &startup.StartupInfo,
                          &info)) {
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
    if (watch) {
        watch->follow(job);
        process.watch_ = std::move(watch);
    }
    return process;
}

void endRunningEncoder() {}

// No wait here: Windows keeps no zombie. Closing the job ends whatever the encoder left running.
EncoderProcess::~EncoderProcess() {
    if (watch_) watch_->stop();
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
        const HeldOutput held = watch_ ? watch_->finish() : nullptr;
        ::CloseHandle(process);
        pid_ = -1;
        throw WaitFailure(commandLine_, static_cast<int>(error), held);
    }
    waited_ = true;
    exit_ = EncoderExit{static_cast<int>(code), 0, watch_ ? watch_->finish() : nullptr};
    return exit_;
}

std::optional<EncoderExit> EncoderProcess::tryWait() {
    if (waited_) return exit_;
    if (pid_ == -1) throw WaitFailure(commandLine_, ERROR_INVALID_HANDLE);
    if (::WaitForSingleObject(toHandle(pid_), 0) == WAIT_TIMEOUT) return std::nullopt;
    return wait();
}

void EncoderProcess::requestEnd() { forceEnd(); }

// Windows keeps no ended processes around for their parent to collect.
void EncoderProcess::collectEndedOrphans() {}

void EncoderProcess::forceEnd() {
    if (watch_ && !waited_) watch_->look();  // the last moment the encoder surely still holds its output
    if (group_ != -1) ::TerminateJobObject(toHandle(group_), 1);
}

}  // namespace vmc::platform
