#pragma once
// Shell links of the installed product.

#include "engine/destination.h"

#include <string>

namespace engine {

// Writes folder\name.lnk (name: the target's file name without extension
// when empty) through the shell link object, with the target path and the
// target's folder as working folder and nothing else. False on any failure,
// also when folder is not a full path or the target has no folder. On
// success linkPath (when given) receives the link's full path.
bool CreateShortcut(const std::wstring& target, const std::wstring& folder, const std::wstring& name,
                    std::wstring* linkPath);

// folder\name.lnk as CreateShortcut makes it; empty when it does not fit
// MAX_PATH.
std::wstring ShortcutFilePath(const std::wstring& folder, const std::wstring& name);

// The all-users desktop, else the user's desktop; empty when there is none.
std::wstring DesktopFolder(const ShellFolderLookup& shellFolder);

}  // namespace engine
