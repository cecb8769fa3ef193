#pragma once
// Drives the real programs of the build from outside, the way a person
// does: start a program, wait for a window by its class and texts, read its
// controls, click; and compare the machine before and after through
// snapshots of file trees and registry keys. Everything waits for an event
// (a window, a text, a process end) with a deadline, never for a fixed time.

#include "winutil/handles.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

constexpr DWORD kDefaultWait = 30000;

// ---- Programs ------------------------------------------------------------

// A program of the build's top folder, e.g. BuildFile(L"uninstaller\\Uninstall.exe").
std::wstring BuildFile(const std::wstring& relative);

class Program {
public:
    // Starts program with the arguments, in workFolder (the program's own
    // folder when empty).
    explicit Program(const std::wstring& program, const std::wstring& arguments = L"",
                     const std::wstring& workFolder = L"");
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // A program still running when the test ends is ended.
    ~Program();

    bool started() const { return static_cast<bool>(process_); }
    DWORD startError() const { return startError_; }
    DWORD id() const { return id_; }
    HANDLE handle() const { return process_.get(); }
    // True once the process has ended within the time; then exitCode is set.
    bool WaitForExit(DWORD& exitCode, DWORD milliseconds = kDefaultWait) const;
    bool Running() const;

private:
    winutil::KernelHandle process_;
    DWORD id_ = 0;
    DWORD startError_ = 0;
};

// Runs a console program to its end and returns what it wrote to its
// standard output (bytes as written).
std::string RunForOutput(const std::wstring& commandLine, DWORD& exitCode, DWORD milliseconds = kDefaultWait);

// Waits for the end of a process that the test did not start.
bool WaitForProcessEnd(DWORD processId, DWORD milliseconds = kDefaultWait);

// ---- Windows -------------------------------------------------------------

struct WindowQuery {
    std::wstring className = L"#32770";  // dialogs and message boxes
    std::wstring captionContains;         // empty: any caption
    std::wstring textContains;            // in the text of any child control
    DWORD processId = 0;                  // 0: any process
    HWND not_ = nullptr;                  // a window that does not count (the one just answered)
};

// The first visible top-level window that matches, or null.
HWND FindWindowMatching(const WindowQuery& query);
HWND WaitForWindow(const WindowQuery& query, DWORD milliseconds = kDefaultWait);
bool WaitForWindowGone(HWND window, DWORD milliseconds = kDefaultWait);
// Waits until the control's enabled state is as wanted.
bool WaitForEnabled(HWND dialog, int id, bool enabled, DWORD milliseconds = kDefaultWait);

std::wstring WindowText(HWND window);
DWORD ProcessOf(HWND window);
// The texts of the child controls by control id.
std::map<int, std::wstring> ControlTexts(HWND dialog);
// The message of a message box.
std::wstring MessageBoxText(HWND box);
// Clicks a button of a dialog or message box as the button itself reports
// a click (posted: the click may open a modal box).
void Click(HWND dialog, int id);
// The control that has the keyboard focus in the thread of window (in any
// process), or null.
HWND FocusOf(HWND window);
// A key pressed and released on target as the keyboard delivers it: a
// posted WM_KEYDOWN and WM_KEYUP, which the target's message loop turns into
// dialog navigation or characters as it does for a person's keys.
void PressKey(HWND target, UINT virtualKey);
// Characters typed into target, one WM_CHAR each.
void TypeText(HWND target, const std::wstring& text);
// Top-level windows of a process, visible or not.
std::vector<HWND> WindowsOf(DWORD processId);

// ---- Machine snapshots -----------------------------------------------------

struct RegistryPlace {
    HKEY root;
    std::wstring path;
};

// Entries by name: "file:C:\...\x" or "key:HKLM\...", "value:HKLM\...\[name]",
// each with a description of its content (size and checksum, attributes,
// value type and data).
using Snapshot = std::map<std::wstring, std::wstring>;

Snapshot SnapshotOf(const std::vector<std::wstring>& folders, const std::vector<RegistryPlace>& keys);

// "+ name" for what appeared, "- name" for what went, "~ name" for what
// changed, in name order.
std::vector<std::wstring> Differences(const Snapshot& before, const Snapshot& after);

// ---- Shell ----------------------------------------------------------------

std::wstring ShellFolder(int csidl);
// A shell link at linkPath pointing at target, as the setup program makes them.
bool CreateShellLink(const std::wstring& linkPath, const std::wstring& target);

}  // namespace e2e
