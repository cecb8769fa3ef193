#pragma once
// Errors of Windows calls raised as exceptions. One failure carries one
// number: a Win32 code (GetLastError, registry calls) in
// std::system_category(), an HRESULT (COM, shell, security helpers) in
// hresult_category(). An HRESULT that wraps a Win32 code
// (HRESULT_FROM_WIN32) is equivalent to that code as an error condition, so
// `code == std::errc::permission_denied` holds for both forms, and
// Win32Code() gives the Win32 code of either.

#include <windows.h>

#include <string>
#include <system_error>

namespace winutil {

// The category of HRESULT values; message() is the system's text for the
// HRESULT, or "HRESULT 0x........" when the system has none.
const std::error_category& hresult_category() noexcept;

inline std::error_code HresultCode(HRESULT hr) noexcept { return {static_cast<int>(hr), hresult_category()}; }
inline std::error_code Win32ErrorCode(DWORD code) noexcept {
    return {static_cast<int>(code), std::system_category()};
}

// The Win32 code a failure stands for: a system code as it is, an HRESULT
// of the Win32 facility unwrapped; 0 for anything else (other HRESULTs,
// other categories).
DWORD Win32Code(const std::error_code& code) noexcept;

// The system's text for a Win32 code or an HRESULT in a language (0: the
// system's choice, also asked when the language has no text), without its
// trailing line ends. An HRESULT made from a Win32 code that has no text of
// its own gives that code's text; a code without any text gives the text of
// E_FAIL, or "Error" when even that is missing. Never empty.
std::wstring SystemErrorText(DWORD code, WORD languageId = 0);
// The same for a failure of the system or the HRESULT category; a failure
// of any other category gives the text of E_FAIL.
std::wstring SystemErrorText(const std::error_code& code);

[[noreturn]] inline void ThrowWin32(DWORD code, const char* what = "") {
    throw std::system_error(Win32ErrorCode(code), what);
}

[[noreturn]] inline void ThrowLastError(const char* what = "") {
    ThrowWin32(::GetLastError(), what);
}

[[noreturn]] inline void ThrowHresult(HRESULT hr, const char* what = "") {
    throw std::system_error(HresultCode(hr), what);
}

inline void ThrowIfFailed(HRESULT hr, const char* what = "") {
    if (FAILED(hr)) ThrowHresult(hr, what);
}

}  // namespace winutil
