#pragma once
// Redirects one function this program imports by name: the slot of its
// import table that the calls go through is pointed at a wrapper. Only this
// program's own calls are seen (those of system libraries are not); the
// tests use it to watch or steer a Windows call at the edge of the code
// they test.

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>

namespace testing_support {

// Points the import of function at wrapper; the function the slot held, or
// nullptr when this program imports no function of that name.
inline void* RedirectImport(const char* function, void* wrapper) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (d->OriginalFirstThunk == 0) continue;  // names gone: nothing to match
        auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; name->u1.AddressOfData; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD old = 0;
            if (!::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old)) return nullptr;
            void* original = reinterpret_cast<void*>(slot->u1.Function);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(wrapper);
            ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
            return original;
        }
    }
    return nullptr;
}

// The final path of an open file or folder, in lower case ("" when it
// cannot be read): what a redirection compares to tell one object.
inline std::wstring LowerFinalPath(HANDLE object) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetFinalPathNameByHandleW(object, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= MAX_PATH * 4) return std::wstring();
    std::wstring lower(path, length);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(::towlower(c));
    return lower;
}

}  // namespace testing_support
