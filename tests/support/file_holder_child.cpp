// The second mode of a test program that uses testing_support::FileHolder:
// started by it with what to do in its environment, it opens the file,
// signals that it holds it, and ends with its own exit code.

#include "support/file_holder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring Told(const wchar_t* name) {
    wchar_t value[32768] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

DWORD Hold() {
    using testing_support::HoldMode;
    const std::wstring path = Told(testing_support::kHoldPathVariable);
    const std::wstring modeText = Told(testing_support::kHoldModeVariable);
    if (path.empty() || modeText.empty()) return testing_support::kHoldBadArguments;
    const auto mode = static_cast<HoldMode>(std::wcstoul(modeText.c_str(), nullptr, 10));
    if (mode == HoldMode::Probe) {
        winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
        return file ? ERROR_SUCCESS : ::GetLastError();
    }
    DWORD share = 0;
    switch (mode) {
    case HoldMode::DenyAll: share = 0; break;
    case HoldMode::DenyWrite: share = FILE_SHARE_READ; break;
    case HoldMode::DenyRead: share = FILE_SHARE_WRITE | FILE_SHARE_DELETE; break;
    default: return testing_support::kHoldBadArguments;
    }
    const std::wstring events = Told(testing_support::kHoldEventsVariable);
    const DWORD time = std::wcstoul(Told(testing_support::kHoldTimeVariable).c_str(), nullptr, 10);
    const bool untilReleased = time == testing_support::FileHolder::kUntilReleased;
    winutil::KernelHandle release(::OpenEventW(SYNCHRONIZE, FALSE, (events + L"_release").c_str()));
    if (!release) return testing_support::kHoldBadArguments;
    // A file the test is about to make is waited for (ten seconds at most);
    // a program that has a file open made it when it was missing.
    const DWORD disposition = mode == HoldMode::DenyAll ? OPEN_ALWAYS : OPEN_EXISTING;
    winutil::FileHandle file;
    for (int attempt = 0; attempt < 500 && !file; ++attempt) {
        file.reset(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) ::WaitForSingleObject(release.get(), 20);
    }
    if (!file) return testing_support::kHoldNeverOpened;
    if (winutil::KernelHandle ready{::OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"_ready").c_str())})
        ::SetEvent(ready.get());
    const DWORD waited = ::WaitForSingleObject(release.get(), untilReleased ? 60000 : time);
    return untilReleased && waited != WAIT_OBJECT_0 ? testing_support::kHoldNeverReleased
                                                    : testing_support::kHoldReleased;
}

TEST(FileHolderChild, DISABLED_Hold) {
    // Its own exit code, not the test framework's.
    ::ExitProcess(Hold());
}

}  // namespace
