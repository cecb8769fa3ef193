// Walks the setup program through its wizard for tools/screenshots.sh: starts
// it, waits for each page, and before every step prints a line
//   shot NAME LEFT TOP WIDTH HEIGHT
// (the screen rectangle of the wizard and any box it shows), then waits for
// one line on its input, the sign that the picture is taken.
// Exit status 0 when the whole walk was made, 1 otherwise.

#include "support/process_driver.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using testing_support::ChildProcess;
using testing_support::ClickButton;

namespace {

constexpr DWORD kTimeout = 30000;

bool IsDialog(HWND window) {
    wchar_t cls[16] = {};
    ::GetClassNameW(window, cls, 16);
    return lstrcmpW(cls, L"#32770") == 0;
}

// Waits until condition() holds; false after the time-out.
template <class Condition>
bool WaitFor(Condition condition) {
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > kTimeout) return false;
        ::Sleep(50);
    }
    return true;
}

// The first visible top-level window for which matches(window) holds.
HWND FindTopWindow(const std::function<bool(HWND)>& matches) {
    struct Search {
        const std::function<bool(HWND)>* matches;
        HWND found;
    } search{&matches, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (!::IsWindowVisible(window) || !(*s->matches)(window)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD ProcessOf(HWND window) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    return owner;
}

// The frame: a visible dialog of the process with the banner background.
HWND FindFrame(DWORD pid) {
    return FindTopWindow([pid](HWND window) {
        return ProcessOf(window) == pid && IsDialog(window) && ::GetDlgItem(window, 1005) != nullptr;
    });
}

// A visible top-level window of the process with that class.
HWND FindWindowOfClass(DWORD pid, const wchar_t* className) {
    return FindTopWindow([pid, className](HWND window) {
        wchar_t cls[32] = {};
        ::GetClassNameW(window, cls, 32);
        return ProcessOf(window) == pid && lstrcmpiW(cls, className) == 0;
    });
}

// The visible top-level dialog owned by the frame (About box, message box).
HWND FindOwnedDialog(HWND frame) {
    return FindTopWindow([frame](HWND window) {
        return window != frame && ::GetWindow(window, GW_OWNER) == frame && IsDialog(window);
    });
}

// The index of the visible page: pages are the frame's child dialogs, in the
// order the frame created them.
int VisiblePage(HWND frame) {
    int index = 0;
    for (HWND child = ::GetWindow(frame, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!IsDialog(child)) continue;
        if (::IsWindowVisible(child)) return index;
        ++index;
    }
    return -1;
}

// Asks for a picture of the screen rectangle and waits until it is taken.
bool Announce(const char* name, const RECT& r) {
    std::printf("shot %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

bool Shot(const char* name, HWND frame, HWND box = nullptr) {
    // Everything is drawn before the picture.
    ::RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r{};
    ::GetWindowRect(frame, &r);
    if (box != nullptr) {
        ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        RECT b{};
        ::GetWindowRect(box, &b);
        ::UnionRect(&r, &r, &b);
    }
    return Announce(name, r);
}

// The threads of the first running process with that file name, suspended
// (empty when there is none). The caller resumes and closes them.
std::vector<HANDLE> SuspendProcessNamed(const wchar_t* name) {
    std::vector<HANDLE> threads;
    HANDLE processes = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (processes == INVALID_HANDLE_VALUE) return threads;
    DWORD pid = 0;
    PROCESSENTRY32W process{sizeof process};
    for (BOOL more = ::Process32FirstW(processes, &process); more && pid == 0;
         more = ::Process32NextW(processes, &process))
        if (lstrcmpiW(process.szExeFile, name) == 0) pid = process.th32ProcessID;
    ::CloseHandle(processes);
    if (pid == 0) return threads;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 thread{sizeof thread};
    for (BOOL more = ::Thread32First(snapshot, &thread); more; more = ::Thread32Next(snapshot, &thread)) {
        if (thread.th32OwnerProcessID != pid) continue;
        if (HANDLE handle = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread.th32ThreadID)) {
            if (::SuspendThread(handle) != static_cast<DWORD>(-1))
                threads.push_back(handle);
            else
                ::CloseHandle(handle);
        }
    }
    ::CloseHandle(snapshot);
    return threads;
}

void ResumeAll(std::vector<HANDLE>& threads) {
    for (HANDLE thread : threads) {
        ::ResumeThread(thread);
        ::CloseHandle(thread);
    }
    threads.clear();
}

bool Fail(const char* what) {
    std::fprintf(stderr, "walker: %s\n", what);
    return false;
}

bool NextTo(HWND frame, int page) {
    ClickButton(frame, IDOK);
    return WaitFor([&] { return VisiblePage(frame) == page; });
}

// The message box the wizard shows over the frame (no About box).
HWND FindMessageBox(HWND frame) {
    HWND box = FindOwnedDialog(frame);
    return box != nullptr && ::GetDlgItem(box, 1019) == nullptr ? box : nullptr;
}

bool Walk(const ChildProcess& setup, int choose) {
    HWND frame = nullptr;
    if (!WaitFor([&] { return (frame = FindFrame(setup.id())) != nullptr && VisiblePage(frame) == 0; }))
        return Fail("no wizard frame");
    if (!Shot("1-start", frame)) return false;

    // The language list, dropped down.
    HWND start = ::GetWindow(frame, GW_CHILD);
    while (start != nullptr && !(IsDialog(start) && ::IsWindowVisible(start))) start = ::GetWindow(start, GW_HWNDNEXT);
    HWND combo = start != nullptr ? ::FindWindowExW(::GetDlgItem(start, 1023), nullptr, L"ComboBox", nullptr) : nullptr;
    if (combo == nullptr) return Fail("no language list");
    ::PostMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    HWND list = nullptr;
    if (!WaitFor([&] { return (list = FindWindowOfClass(setup.id(), L"ComboLBox")) != nullptr; }))
        return Fail("the language list does not drop down");
    if (!Shot("1-languages", frame, list)) return false;
    ::PostMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    if (!WaitFor([&] { return !::IsWindowVisible(list); })) return Fail("the language list stays down");

    if (choose >= 0) {
        // A language without texts of its own: the wizard says it goes on in
        // English.
        HWND languages = ::GetDlgItem(start, 1023);
        ::SendMessageW(languages, CB_SETCURSEL, static_cast<WPARAM>(choose), 0);
        ::PostMessageW(start, WM_COMMAND, MAKEWPARAM(1023, CBN_SELCHANGE), reinterpret_cast<LPARAM>(languages));
        HWND note = nullptr;
        if (!WaitFor([&] { return (note = FindMessageBox(frame)) != nullptr; })) return Fail("no note on the language");
        if (!Shot("1-language-note", frame, note)) return false;
        ClickButton(note, IDOK);
        if (!WaitFor([&] { return !::IsWindow(note); })) return Fail("the note on the language stays");
    }

    if (!NextTo(frame, 1)) return Fail("no mode page");
    HWND mode = ::GetWindow(frame, GW_CHILD);
    for (int i = 0; mode != nullptr; mode = ::GetWindow(mode, GW_HWNDNEXT))
        if (IsDialog(mode) && i++ == 1) break;
    if (mode == nullptr) return Fail("no mode page window");
    ::SendDlgItemMessageW(mode, 1018, BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendDlgItemMessageW(mode, 1019, BM_SETCHECK, BST_CHECKED, 0);
    if (!Shot("2-mode", frame)) return false;

    if (!NextTo(frame, 2)) return Fail("no folder page");
    if (!Shot("3-folder", frame)) return false;
    if (!NextTo(frame, 3)) return Fail("no shortcut page");
    if (!Shot("4-shortcut", frame)) return false;
    if (!NextTo(frame, 4)) return Fail("no progress page");
    if (!Shot("5-progress", frame)) return false;

    HWND about = nullptr;
    ::PostMessageW(frame, WM_SYSCOMMAND, 16, 0);
    if (!WaitFor([&] { return (about = FindOwnedDialog(frame)) != nullptr && ::GetDlgItem(about, 1019); }))
        return Fail("no About box");
    if (!Shot("6-about", frame, about)) return false;
    ClickButton(about, IDOK);
    if (!WaitFor([&] { return !::IsWindow(about); })) return Fail("About box stays");

    HWND question = nullptr;
    ClickButton(frame, IDCANCEL);
    if (!WaitFor([&] { return (question = FindOwnedDialog(frame)) != nullptr && ::GetDlgItem(question, IDNO); }))
        return Fail("no question on leaving");
    if (!Shot("7-leave-question", frame, question)) return false;
    ClickButton(question, IDNO);
    if (!WaitFor([&] { return !::IsWindow(question); })) return Fail("the question on leaving stays");

    // A real installation, then the finish page. While the installed program
    // makes its registration run, the setup program waits for it: held there,
    // the progress page shows the installation under way.
    ClickButton(frame, IDOK);
    // The installation has ended when Cancel is enabled again; Back stays
    // disabled after a success.
    HWND cancel = ::GetDlgItem(frame, IDCANCEL);
    bool started = false;
    auto ended = [&] {
        if (!::IsWindowEnabled(cancel)) started = true;
        return started && ::IsWindowEnabled(cancel);
    };
    std::vector<HANDLE> registration;
    const DWORD began = ::GetTickCount();
    while (registration.empty() && ::GetTickCount() - began < 4 * kTimeout && !ended()) {
        registration = SuspendProcessNamed(L"Sawline.exe");
        if (registration.empty()) ::Sleep(10);
    }
    if (!registration.empty()) {
        // The wizard's thread waits for the run: it is not asked to draw
        // again; the page shows what it drew before the run started.
        RECT frameRect{};
        ::GetWindowRect(frame, &frameRect);
        const bool during = Announce("8-progress-during", frameRect);
        ResumeAll(registration);
        if (!during) return false;
    }
    if (!WaitFor(ended)) return Fail("the installation does not end");
    const bool succeeded = !::IsWindowEnabled(::GetDlgItem(frame, 3));
    if (!Shot("9-progress-installed", frame)) return false;
    if (!succeeded) return Fail("the installation failed");
    if (!NextTo(frame, 5)) return Fail("no finish page");
    if (!Shot("10-finish", frame)) return false;
    ClickButton(frame, IDCANCEL);
    DWORD exitCode = 0;
    if (!setup.WaitForExit(kTimeout, exitCode)) return Fail("the wizard stays open after Exit");
    return true;
}

// The start page of a later run (update, refusal of a newer version), then
// Cancel, answering Yes when asked.
bool LookAtStart(const ChildProcess& setup, const char* name) {
    HWND frame = nullptr;
    if (!WaitFor([&] { return (frame = FindFrame(setup.id())) != nullptr && VisiblePage(frame) == 0; }))
        return Fail("no wizard frame");
    if (!Shot(name, frame)) return false;
    ClickButton(frame, IDCANCEL);
    DWORD exitCode = 0;
    if (!WaitFor([&] {
            if (HWND question = FindMessageBox(frame)) ClickButton(question, IDYES);
            return setup.WaitForExit(0, exitCode);
        }))
        return Fail("the wizard stays open after Cancel");
    return true;
}

// A visible dialog of any program (the uninstaller works from a copy of
// itself, a process of its own).
HWND FindAnyBox() {
    return FindTopWindow([](HWND window) { return IsDialog(window); });
}

// The uninstaller's question, answered Yes, and its final box.
bool Uninstall(const ChildProcess& uninstaller) {
    HWND question = nullptr;
    if (!WaitFor([&] { return (question = FindAnyBox()) != nullptr && ::GetDlgItem(question, IDYES); }))
        return Fail("no question from the uninstaller");
    if (!Shot("13-uninstall-question", question)) return false;
    ClickButton(question, IDYES);
    if (!WaitFor([&] { return !::IsWindow(question); })) return Fail("the uninstaller's question stays");
    HWND final = nullptr;
    if (!WaitFor([&] { return (final = FindAnyBox()) != nullptr && ::GetDlgItem(final, IDOK); }))
        return Fail("no final box from the uninstaller");
    if (!Shot("14-uninstall-final", final)) return false;
    ClickButton(final, IDOK);
    if (!WaitFor([&] { return !::IsWindow(final); })) return Fail("the uninstaller's final box stays");
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The rectangles it announces are the screen's pixels, at every dpi.
    ::SetProcessDPIAware();
    if (argc == 2 && lstrcmpW(argv[1], L"--fonts") == 0) {
        // Only starts the fonts: Wine writes its font settings for the code
        // page of the locale then, before the caller changes them.
        HDC dc = ::CreateCompatibleDC(nullptr);
        HGDIOBJ font = ::GetStockObject(DEFAULT_GUI_FONT);
        if (dc != nullptr) ::SelectObject(dc, font);
        SIZE size{};
        const bool measured = dc != nullptr && ::GetTextExtentPoint32W(dc, L"A", 1, &size);
        if (dc != nullptr) ::DeleteDC(dc);
        return measured ? 0 : 1;
    }
    if (argc == 4 && lstrcmpW(argv[1], L"--start") == 0) {
        // walker --start SETUP_PROGRAM STEP
        ChildProcess setup(argv[2]);
        char name[64] = {};
        ::WideCharToMultiByte(CP_UTF8, 0, argv[3], -1, name, sizeof name - 1, nullptr, nullptr);
        const bool looked = setup.started() && LookAtStart(setup, name);
        std::printf("done\n");
        std::fflush(stdout);
        return looked ? 0 : 1;
    }
    if (argc == 3 && lstrcmpW(argv[1], L"--uninstall") == 0) {
        ChildProcess uninstaller(argv[2]);
        const bool removed = uninstaller.started() && Uninstall(uninstaller);
        std::printf("done\n");
        std::fflush(stdout);
        return removed ? 0 : 1;
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: walker SETUP_PROGRAM [LIST_POSITION] | walker --start SETUP_PROGRAM STEP |"
                     " walker --uninstall UNINSTALLER | walker --fonts\n");
        return 2;
    }
    const int choose = argc == 3 ? _wtoi(argv[2]) : -1;
    ChildProcess setup(argv[1]);
    if (!setup.started()) {
        std::fprintf(stderr, "walker: cannot start the setup program (error %lu)\n", setup.startError());
        return 1;
    }
    const bool walked = Walk(setup, choose);
    std::printf("done\n");
    std::fflush(stdout);
    return walked ? 0 : 1;
}
