#pragma once
// Decisions of the change journal as plain functions.

#include "formats/log_entry.h"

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

// Where a rollback puts the entry's backup back.
std::wstring RestorePath(const formats::LogEntry& entry);

// Whether a rollback deletes the entry's path. Not when the path is empty,
// nor when what lies there existed before this run and could not be backed
// up (it was left in place, or it is all that remains of the earlier one).
bool RollbackDeletesPath(const formats::LogEntry& entry);

}  // namespace records
