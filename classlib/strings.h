#pragma once
// String resources of the executable.

#include <windows.h>

#include <string>

namespace qcl {

// The string with this id in the executable's string tables, whatever
// language block holds it; false when there is none.
bool TryLoadString(UINT id, std::wstring& text);

// The string with this id, or an empty string.
std::wstring LoadString(UINT id);

// FormatMessageW over a format string with string inserts (%1, %2, ...).
// Raises std::system_error when the format cannot be applied.
std::wstring FormatString(const std::wstring& format, std::initializer_list<std::wstring> inserts);

}  // namespace qcl
