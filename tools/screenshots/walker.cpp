// Walks the setup program through its wizard for tools/screenshots.sh: starts
// it, waits for each page, and before every step prints a line
//   shot NAME LEFT TOP WIDTH HEIGHT
// (the screen rectangle of the wizard and any box it shows), then waits for
// one line on its input, the sign that the picture is taken.
// Exit status 0 when the whole walk was made, 1 otherwise.

#include "support/process_driver.h"

#include <windows.h>

#include <cstdio>
#include <string>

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

// The frame: a visible dialog of the process with the banner background.
HWND FindFrame(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && ::IsWindowVisible(window) && IsDialog(window) && ::GetDlgItem(window, 1005)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A visible top-level window of the process with that class.
HWND FindWindowOfClass(DWORD pid, const wchar_t* className) {
    struct Search {
        DWORD pid;
        const wchar_t* className;
        HWND found;
    } search{pid, className, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t cls[32] = {};
            ::GetClassNameW(window, cls, 32);
            if (owner == s->pid && ::IsWindowVisible(window) && lstrcmpiW(cls, s->className) == 0) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The visible top-level dialog owned by the frame (About box, message box).
HWND FindOwnedDialog(HWND frame) {
    struct Search {
        HWND frame;
        HWND found;
    } search{frame, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (window != s->frame && ::GetWindow(window, GW_OWNER) == s->frame && ::IsWindowVisible(window) &&
                IsDialog(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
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
    std::printf("shot %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    char line[64];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

bool Fail(const char* what) {
    std::fprintf(stderr, "walker: %s\n", what);
    return false;
}

bool NextTo(HWND frame, int page) {
    ClickButton(frame, IDOK);
    return WaitFor([&] { return VisiblePage(frame) == page; });
}

bool Walk(const ChildProcess& setup) {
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
    ClickButton(question, IDYES);
    DWORD exitCode = 0;
    if (!setup.WaitForExit(kTimeout, exitCode)) return Fail("the wizard stays open after Yes");
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: walker SETUP_PROGRAM\n");
        return 2;
    }
    ChildProcess setup(argv[1]);
    if (!setup.started()) {
        std::fprintf(stderr, "walker: cannot start the setup program (error %lu)\n", setup.startError());
        return 1;
    }
    const bool walked = Walk(setup);
    std::printf("done\n");
    std::fflush(stdout);
    return walked ? 0 : 1;
}
