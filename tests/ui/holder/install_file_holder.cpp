// Test helper: holds a file open with no sharing, as another program that
// has it in use, until told to let go.
//   install_file_holder PATH READY_EVENT RELEASE_EVENT
// Opens PATH (creating it empty when missing), sets the event READY_EVENT,
// waits for RELEASE_EVENT (at most two minutes) and exits.
// Exit codes: 0 released, 2 bad arguments, 3 the file would not open,
// 4 never released.

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, argv[3]);
    HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (ready != nullptr) {
        ::SetEvent(ready);
        ::CloseHandle(ready);
    }
    const DWORD wait = release ? ::WaitForSingleObject(release, 120000) : WAIT_FAILED;
    ::CloseHandle(file);
    if (release) ::CloseHandle(release);
    return wait == WAIT_OBJECT_0 ? 0 : 4;
}
