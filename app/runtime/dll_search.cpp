// Where the shipped programs load libraries from: the system folder only.
// The programs import only the system's known DLLs, which the loader takes
// from the system itself; every other library is delay-loaded
// (cmake/delay_load.cmake) and comes through the hook below. Before any
// other initialisation, the process's default search is narrowed to the
// system folder too, for the libraries that system code loads by name.

#include <windows.h>
#include <delayimp.h>

namespace {

FARPROC WINAPI LoadFromSystemFolder(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
    // The activation context of the manifest still picks the common
    // controls' version 6 from the side-by-side store.
    return reinterpret_cast<FARPROC>(::LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// Runs before the static initialisers of the program (priority 101, the
// first one a program may use).
__attribute__((constructor(101))) void SearchTheSystemFolderOnly() {
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

extern "C" PfnDliHook __pfnDliNotifyHook2 = LoadFromSystemFolder;
