#pragma once
// The uninstaller's copy of itself in the temporary folder, which does the
// work while the original program can be removed.

#include "uninstaller/copy_arguments.h"

#include <optional>
#include <string>

namespace uninstaller {

// Copies the program into the temporary folder, starts the copy and waits
// until it has removed everything but the original (or has ended). Returns
// the exit code to end with, or nothing when no copy could be started (the
// caller then does the work itself).
std::optional<int> RunFromTemporaryCopy(const std::wstring& program);

// In the copy: schedules the copy's own file for removal at the next
// restart, then runs the session on the original. The original program ends
// before its own files are removed.
int RunAsCopy(const CopyArguments& arguments);

}  // namespace uninstaller
