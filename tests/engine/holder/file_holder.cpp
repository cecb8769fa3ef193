// Test helper: opens a file the way another program would, signals a named
// event, and holds the file until the test sets a second event (or, for a
// scanner that lets go by itself, until a time has passed), then exits.
//   payload_file_holder PATH deny-write|deny-read HOLD_MS|release READY_EVENT RELEASE_EVENT
//   payload_file_holder PATH probe
// probe: tries once to open the file for reading, sharing everything, and
// exits with the system error code (0: it opened).
// Exit codes: 0 held, 2 bad arguments, 3 the file never opened, 4 the test
// never released it (a minute at most: a failed test leaves nothing behind).

#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[2]) == L"probe") {
        HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
        ::CloseHandle(file);
        return 0;
    }
    if (argc != 6) return 2;
    const std::wstring mode = argv[2];
    DWORD share = 0;
    if (mode == L"deny-write") share = FILE_SHARE_READ;
    else if (mode == L"deny-read") share = FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    else return 2;
    const std::wstring holdArgument = argv[3];
    const bool untilReleased = holdArgument == L"release";
    const DWORD hold = untilReleased ? 60000 : static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));

    HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
    if (release == nullptr) return 2;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 500 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) ::WaitForSingleObject(release, 20);
    }
    if (file == INVALID_HANDLE_VALUE) return 3;
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (ready != nullptr) {
        ::SetEvent(ready);
        ::CloseHandle(ready);
    }
    const DWORD waited = ::WaitForSingleObject(release, hold);
    ::CloseHandle(file);
    ::CloseHandle(release);
    return untilReleased && waited != WAIT_OBJECT_0 ? 4 : 0;
}
