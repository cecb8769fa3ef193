#pragma once
// Where the installed product's main program is: the product path value of
// the maker's key under HKEY_LOCAL_MACHINE.

#include <windows.h>

#include <string>

namespace product {

// The installed product's main program named by the product path value of
// the maker's key under HKEY_LOCAL_MACHINE, when it exists; else empty.
// Computed on the first call and kept for the process.
std::wstring InstalledProgramPath();
// The computation itself, every time it is called.
std::wstring ComputeInstalledProgramPath();
// The computation over any key and value name; never raises.
std::wstring ProgramPathFromValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName);

}  // namespace product
