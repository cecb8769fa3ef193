#pragma once
// The temporary work folder of one installation run.

#include <string>

namespace engine {

// A random version-4 UUID in its 36-character text form, lower-case.
// Raises std::system_error when no random bytes can be had.
std::wstring RandomUuidText();

// The user's temporary folder joined with "quillon_{" + RandomUuidText() +
// "}". The folder itself is not created. Raises std::system_error with the
// Win32 code when there is no temporary folder (GetTempPathW's last error),
// or one longer than 246 characters (ERROR_BUFFER_OVERFLOW), or no random
// bytes; TempPathErrorText gives the code text of message 1121 for it.
std::wstring MakeWorkFolder();

}  // namespace engine
