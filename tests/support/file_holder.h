#pragma once
// Another process that opens a file and holds it, as a program that has it
// in use or a scanner that looks at each new file: the test program itself,
// started again in its second mode (FileHolderChild.DISABLED_Hold in
// file_holder_child.cpp, linked into every test program that uses this),
// told what to do through its environment. It lets go when the test says
// so, or by itself after a time; a test that fails leaves nothing behind
// (a minute at most).

#include "support/process_driver.h"
#include "winutil/handles.h"
#include "winutil/paths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace testing_support {

enum class HoldMode {
    DenyAll,    // created when missing, shared with nobody: a program that has it open
    DenyWrite,  // read access, others may only read: an application
    DenyRead,   // read access, others may only write: a scanner on a file still being written
    Probe,      // opens it once for reading, sharing everything, and ends with the system error code
};

// What the second mode is told, through its environment.
constexpr wchar_t kHoldPathVariable[] = L"QU_HOLD_PATH";
constexpr wchar_t kHoldModeVariable[] = L"QU_HOLD_MODE";        // the HoldMode's number
constexpr wchar_t kHoldTimeVariable[] = L"QU_HOLD_TIME";        // milliseconds; 0: until released
constexpr wchar_t kHoldEventsVariable[] = L"QU_HOLD_EVENTS";    // the events' names without "_ready"/"_release"

// Exit codes of the second mode besides a probe's.
constexpr DWORD kHoldReleased = 0;      // held until released (or for its time)
constexpr DWORD kHoldBadArguments = 2;
constexpr DWORD kHoldNeverOpened = 3;
constexpr DWORD kHoldNeverReleased = 4;

class FileHolder {
public:
    static constexpr unsigned kUntilReleased = 0;

    FileHolder(const std::wstring& path, HoldMode mode, unsigned holdMs = kUntilReleased) {
        static unsigned counter = 0;
        const std::wstring events =
            L"Local\\qu_holder_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
        ready_.reset(::CreateEventW(nullptr, TRUE, FALSE, (events + L"_ready").c_str()));
        release_.reset(::CreateEventW(nullptr, TRUE, FALSE, (events + L"_release").c_str()));
        process_ = Start(path, mode, holdMs, events);
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() { Finish(); }

    // Waits until the holder has the file open; false when it ended first.
    bool WaitHeld() {
        if (!process_) return false;
        HANDLE both[] = {ready_.get(), process_.get()};
        return ::WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
    }
    // Lets the holder close the file, waits for it to end and gives its
    // exit code (kHoldReleased: it held the file until then).
    DWORD Finish() {
        if (!process_) return DWORD(-1);
        ::SetEvent(release_.get());
        return WaitForEnd(process_);
    }

    // Whether another process can open a file for reading, sharing
    // everything: the system error code of its attempt (0: it opened).
    static DWORD OpenFromAnotherProcess(const std::wstring& path) {
        winutil::KernelHandle process = Start(path, HoldMode::Probe, 0, L"");
        return process ? WaitForEnd(process) : DWORD(-1);
    }

private:
    static winutil::KernelHandle Start(const std::wstring& path, HoldMode mode, unsigned holdMs,
                                       const std::wstring& events) {
        const std::pair<const wchar_t*, std::wstring> told[] = {
            {kHoldPathVariable, path},
            {kHoldModeVariable, std::to_wstring(static_cast<int>(mode))},
            {kHoldTimeVariable, std::to_wstring(holdMs)},
            {kHoldEventsVariable, events}};
        for (const auto& [name, value] : told) ::SetEnvironmentVariableW(name, value.c_str());
        const std::wstring program = winutil::ModulePath();
        std::wstring command = L"\"" + program +
                               L"\" --gtest_filter=FileHolderChild.DISABLED_Hold --gtest_also_run_disabled_tests "
                               L"--gtest_brief=1";
        PROCESS_INFORMATION info{};
        const DWORD error = StartProcess(program, command, info);
        for (const auto& entry : told) ::SetEnvironmentVariableW(entry.first, nullptr);
        if (error != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot start the file holder: " << error;
            return winutil::KernelHandle();
        }
        winutil::KernelHandle thread(info.hThread);
        return winutil::KernelHandle(info.hProcess);
    }

    static DWORD WaitForEnd(winutil::KernelHandle& process) {
        if (::WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process.get(), 99);
            ::WaitForSingleObject(process.get(), 20000);
        }
        DWORD code = DWORD(-1);
        ::GetExitCodeProcess(process.get(), &code);
        process.reset();
        return code;
    }

    winutil::KernelHandle ready_;
    winutil::KernelHandle release_;
    winutil::KernelHandle process_;
};

}  // namespace testing_support
