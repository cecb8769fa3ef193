#pragma once
// The one place where an installation creates folders: those of the
// payload's files and those of its shortcuts. Whoever records the changes
// is told before each folder is made and after, with the outcome.

#include <functional>
#include <string>

namespace engine {

struct FolderHooks {
    // A missing folder is about to be created.
    std::function<void(const std::wstring& folder)> before;
    // The attempt is over: created or not.
    std::function<void(const std::wstring& folder, bool created)> after;
};

// Creates folder and each missing folder above it, outermost first; the
// root (drive, or server and share) is never created. A path too long for
// the shell's path functions creates nothing: a cut path would name another
// folder. Raises std::system_error with the Windows error code when a folder
// cannot be created, or a file stands in its place.
void CreateFolderChain(const std::wstring& folder, const FolderHooks& hooks = {});

}  // namespace engine
