#pragma once
// Starts a program of the build and drives its windows from outside, as a
// user would: find a top-level window of the process, read it, click it.

#include "winutil/handles.h"
#include "winutil/paths.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// A path next to the build's top folder (the test programs live in tests/).
inline std::wstring BuildFile(const std::wstring& name) {
    return winutil::ParentFolder(winutil::ParentFolder(winutil::ModulePath())) + L"\\" + name;
}

// Starts program with a whole command line (in workFolder when given):
// ERROR_SUCCESS and info, or the error. Wine now and then fails a start
// with ERROR_INTERNAL_ERROR (seen once in a few hundred starts, the process
// never created): such a start is tried again, twice at most.
inline DWORD StartProcess(const std::wstring& program, std::wstring commandLine, PROCESS_INFORMATION& info,
                          const std::wstring& workFolder = L"") {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        info = PROCESS_INFORMATION{};
        if (::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             workFolder.empty() ? nullptr : workFolder.c_str(), &startup, &info))
            return ERROR_SUCCESS;
        error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR) break;
    }
    return error;
}

class ChildProcess {
public:
    // Starts program with the command line arguments (may be empty).
    explicit ChildProcess(const std::wstring& program, const std::wstring& arguments = L"") {
        std::wstring commandLine = L"\"" + program + L"\"";
        if (!arguments.empty()) commandLine += L" " + arguments;
        PROCESS_INFORMATION info{};
        error_ = StartProcess(program, commandLine, info);
        if (error_ == ERROR_SUCCESS) {
            process_.reset(info.hProcess);
            winutil::KernelHandle thread(info.hThread);
            id_ = info.dwProcessId;
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A process still running is ended, and waited for: what it holds (the
    // installer mutex, open files) is free when the next test starts.
    ~ChildProcess() {
        if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.get(), 99);
            ::WaitForSingleObject(process_.get(), 20000);
        }
    }

    bool started() const { return static_cast<bool>(process_); }
    DWORD startError() const { return error_; }
    DWORD id() const { return id_; }

    // The exit code once the process ended within the time, else nothing.
    bool WaitForExit(DWORD milliseconds, DWORD& exitCode) const {
        if (::WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return false;
        return ::GetExitCodeProcess(process_.get(), &exitCode) != 0;
    }

    // The first visible top-level window of the process whose class is
    // className, waiting up to the time given. A window given as previous
    // (one the test has already answered) does not count: the wait is for
    // the next one, not for the last one before it closes.
    HWND WaitForWindow(const wchar_t* className, DWORD milliseconds, HWND previous = nullptr) const {
        if (!process_) return nullptr;
        const DWORD start = ::GetTickCount();
        for (;;) {
            if (HWND found = FindWindowOfProcess(className, previous)) return found;
            if (::GetTickCount() - start >= milliseconds) return nullptr;
            // Nothing to wait on across processes: look again shortly, or
            // earlier when the process ends.
            if (::WaitForSingleObject(process_.get(), 50) == WAIT_OBJECT_0) return FindWindowOfProcess(className, previous);
        }
    }

    HWND FindWindowOfProcess(const wchar_t* className, HWND except = nullptr) const {
        struct Search {
            DWORD pid;
            const wchar_t* className;
            HWND except;
            HWND found;
        } search{id_, className, except, nullptr};
        ::EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD pid = 0;
                ::GetWindowThreadProcessId(window, &pid);
                wchar_t cls[64] = {};
                ::GetClassNameW(window, cls, 64);
                if (window != s->except && pid == s->pid && ::IsWindowVisible(window) &&
                    lstrcmpW(cls, s->className) == 0) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    winutil::KernelHandle process_;
    DWORD id_ = 0;
    DWORD error_ = 0;
};

inline std::wstring WindowText(HWND window) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return buffer;
}

// Clicks a dialog button the way the button itself reports a click.
inline void ClickButton(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// Clicks Cancel in the wizard's frame and answers Yes to the question that
// leaving before installing may ask (a dialog of the process with a Yes
// button), until the program ends. True when it ended within the time,
// with its exit code.
inline bool CloseAnsweringYes(const ChildProcess& program, HWND frame, DWORD& exitCode, DWORD milliseconds = 20000) {
    ClickButton(frame, IDCANCEL);
    const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
    while (!program.WaitForExit(100, exitCode)) {
        if (::GetTickCount64() > deadline) return false;
        HWND box = program.FindWindowOfProcess(L"#32770", frame);
        if (box != nullptr && ::GetDlgItem(box, IDYES) != nullptr) ClickButton(box, IDYES);
    }
    return true;
}

}  // namespace testing_support
