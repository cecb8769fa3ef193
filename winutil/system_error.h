#pragma once
// Errors of Windows calls raised as exceptions carrying the Win32 code or
// the HRESULT in the system category.

#include <windows.h>

#include <string>
#include <system_error>

namespace winutil {

[[noreturn]] inline void ThrowWin32(DWORD code, const char* what = "") {
    throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

[[noreturn]] inline void ThrowLastError(const char* what = "") {
    ThrowWin32(::GetLastError(), what);
}

[[noreturn]] inline void ThrowHresult(HRESULT hr, const char* what = "") {
    throw std::system_error(static_cast<int>(hr), std::system_category(), what);
}

inline void ThrowIfFailed(HRESULT hr, const char* what = "") {
    if (FAILED(hr)) ThrowHresult(hr, what);
}

}  // namespace winutil
