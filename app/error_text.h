#pragma once
// Texts of Windows error numbers and HRESULTs, and the boxes that show them.

#include "winutil/system_error.h"

#include <windows.h>

#include <string>

namespace app {

// Customer bit: the code is not a system code.
constexpr DWORD kCustomerBit = 0x20000000;
// With the customer bit: the low 16 bits name a string of the string table.
constexpr DWORD kStringResourceFlag = 0x08000000;

// The system's text for a code, without trailing line ends. A code without a
// text gives the text of E_FAIL, or "Error" when even that is missing.
using winutil::SystemErrorText;

// The text to show for a Windows error number or an HRESULT.
std::wstring ResultText(DWORD code);

// ResultText in a box with the default caption, OK and the exclamation icon.
void ReportError(DWORD code);

// Start-up could not complete: an error box without owner or caption, then
// the process ends with exit code -11.
[[noreturn]] void FatalInitializationReport();

}  // namespace app
