// Test helper: opens a file the way another program would, signals a named
// event, holds the file for a time and exits.
//   payload_file_holder PATH deny-write|deny-read HOLD_MS EVENT_NAME
// Exit codes: 0 held, 2 bad arguments, 3 the file never opened.

#include <windows.h>

#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const std::wstring mode = argv[2];
    DWORD share = 0;
    if (mode == L"deny-write") share = FILE_SHARE_READ;
    else if (mode == L"deny-read") share = FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    else return 2;
    const DWORD hold = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));

    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 500 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) ::Sleep(20);
    }
    if (file == INVALID_HANDLE_VALUE) return 3;
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (ready != nullptr) {
        ::SetEvent(ready);
        ::CloseHandle(ready);
    }
    ::Sleep(hold);
    ::CloseHandle(file);
    return 0;
}
