// What other programs do to the program's window on Windows, from a process of their own:
//   window_tool close TITLE        post WM_CLOSE to the top-level window with that title
//   window_tool endsession TITLE   send WM_QUERYENDSESSION, then WM_ENDSESSION, as a logoff does
//   window_tool alive PID          exit 0 while that process runs, 1 once it has ended
//   window_tool click TITLE X Y    a left click at X, Y inside that window, as the mouse gives it
//   window_tool key return         Return, as the keyboard gives it to whichever window has the focus
//   window_tool place TITLE        print "window X Y WIDTH HEIGHT client X Y WIDTH HEIGHT" on screen
//   window_tool count NAME         print how many processes run from a program file of that name
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string_view>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 5) {
        std::fwprintf(stderr,
                      L"usage: window_tool close|endsession|place TITLE | alive PID | click TITLE X Y | "
                      L"key return | count NAME\n");
        return 2;
    }
    const std::wstring_view verb = argv[1];
    if (verb == L"key") {
        INPUT keys[2] = {};
        for (INPUT& key : keys) {
            key.type = INPUT_KEYBOARD;
            key.ki.wVk = VK_RETURN;
        }
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        return ::SendInput(2, keys, sizeof(INPUT)) == 2 ? 0 : 1;
    }
    if (verb == L"alive") {
        const HANDLE process =
            ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
        if (process == nullptr) return 1;
        const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        ::CloseHandle(process);
        return running ? 0 : 1;
    }
    if (verb == L"count") {
        const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return 1;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        int count = 0;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
            if (::_wcsicmp(entry.szExeFile, argv[2]) == 0) ++count;
        ::CloseHandle(snapshot);
        std::wprintf(L"%d\n", count);
        return 0;
    }
    const HWND window = ::FindWindowW(nullptr, argv[2]);
    if (window == nullptr) {
        std::fwprintf(stderr, L"no window titled %ls\n", argv[2]);
        return 1;
    }
    if (verb == L"close") return ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    if (verb == L"click" && argc == 5) {
        POINT at{static_cast<LONG>(std::wcstol(argv[3], nullptr, 10)),
                 static_cast<LONG>(std::wcstol(argv[4], nullptr, 10))};
        if (!::ClientToScreen(window, &at) || !::SetCursorPos(at.x, at.y)) return 1;
        INPUT buttons[2] = {};
        for (INPUT& button : buttons) button.type = INPUT_MOUSE;
        buttons[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        buttons[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        return ::SendInput(2, buttons, sizeof(INPUT)) == 2 ? 0 : 1;
    }
    if (verb == L"place") {
        RECT frame{};
        RECT inner{};
        POINT origin{0, 0};
        if (!::GetWindowRect(window, &frame) || !::GetClientRect(window, &inner) ||
            !::ClientToScreen(window, &origin))
            return 1;
        std::wprintf(L"window %ld %ld %ld %ld client %ld %ld %ld %ld\n", frame.left, frame.top,
                     frame.right - frame.left, frame.bottom - frame.top, origin.x, origin.y, inner.right,
                     inner.bottom);
        return 0;
    }
    if (verb == L"endsession") {
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer);
        ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer);
        return 0;
    }
    return 2;
}
