/* A library an attacker drops beside the setup program, under the name of
   a system library the program uses: once loaded, it adds a line to the
   file named by QU_PLANTED_MARKER, then stays loaded (its missing functions
   make the program fail, which the test does not need to see). The line is
   its own name and who asked for it: "program" when the program's own
   import table names it, "library" when only another library does (Wine's
   own user32 imports version.dll, which Windows' user32 does not). */
#include <windows.h>

static int SameName(const char* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = (char)*b;
        if (*b > 127) return 0;
        if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
        if (x != y) return 0;
    }
    return *a == 0 && *b == 0;
}

/* Whether the program's import table names the library. */
static int ImportedByProgram(const wchar_t* name) {
    BYTE* base = (BYTE*)GetModuleHandleW(NULL);
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY* imports = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR* d;
    if (imports->VirtualAddress == 0) return 0;
    for (d = (IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress); d->Name; ++d)
        if (SameName((const char*)(base + d->Name), name)) return 1;
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t marker[MAX_PATH], path[MAX_PATH];
        const wchar_t* name = path;
        const wchar_t* c;
        char line[MAX_PATH + 16];
        int length = 0;
        DWORD written = 0;
        HANDLE file;
        const DWORD markerLength = GetEnvironmentVariableW(L"QU_PLANTED_MARKER", marker, MAX_PATH);
        const DWORD pathLength = GetModuleFileNameW(instance, path, MAX_PATH);
        if (markerLength == 0 || markerLength >= MAX_PATH || pathLength == 0 || pathLength >= MAX_PATH) return TRUE;
        for (c = path; *c; ++c)
            if (*c == L'\\' || *c == L'/') name = c + 1;
        for (c = name; *c && length < MAX_PATH; ++c) line[length++] = *c < 128 ? (char)*c : '?';
        lstrcpyA(line + length, ImportedByProgram(name) ? " program\r\n" : " library\r\n");
        file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
            CloseHandle(file);
        }
    }
    return TRUE;
}
