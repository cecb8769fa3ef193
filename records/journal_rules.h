#pragma once
// Decisions of the change journal as plain functions.

#include <string>
#include <vector>

namespace records {

// The longest folder path the journal handles, terminating NUL included
// (MAX_PATH): the shell's path functions cut longer ones.
constexpr std::size_t kMaxPathWithNul = 260;

// The prefixes of a folder path that end with each of its components, the
// root (drive, or server and share) left out: "C:\a\b" gives "C:\a", "C:\a\b".
// Empty for a path that does not fit kMaxPathWithNul: a cut path would name
// another folder.
std::vector<std::wstring> FolderPrefixes(const std::wstring& folder);

}  // namespace records
