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
    // The installation folder: it and the folders made above it hold the
    // programs that run elevated, so they are made closed to other users
    // (winutil::InstallationFolderDescriptor); the others inherit theirs.
    std::wstring installationFolder;
};

// Creates folder and each missing folder above it, outermost first; the
// root (drive, or server and share) is never created. A path too long for
// the shell's path functions creates nothing: a cut path would name another
// folder. Raises std::system_error with the Windows error code when a folder
// cannot be created, or a file stands in its place; a closed folder whose
// access list cannot be built is not made at all.
void CreateFolderChain(const std::wstring& folder, const FolderHooks& hooks = {});

}  // namespace engine
