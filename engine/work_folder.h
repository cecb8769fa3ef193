#pragma once
// The temporary work folder of one installation run.

#include <string>

namespace engine {

// A random version-4 UUID in its 36-character text form, lower-case.
// Raises std::system_error when no random bytes can be had.
std::wstring RandomUuidText();

// The user's temporary folder joined with "quillon_{" + RandomUuidText() +
// "}". The folder itself is not created. On failure (no temporary folder,
// or one longer than 246 characters, or no random bytes) returns false with
// errorText set to the code text of message 1121.
bool MakeWorkFolder(std::wstring& folder, std::wstring& errorText);

}  // namespace engine
