#pragma once
// Shell links of the installed product.

#include "engine/destination.h"

#include <string>

#include <windows.h>

namespace engine {

// Writes folder\name.lnk (name: the target's file name without extension
// when empty) through the shell link object, with the target path and the
// target's folder as working folder and nothing else. Returns S_OK, or the
// failure's HRESULT: E_INVALIDARG when folder is not a full path, the target
// has no folder or a path does not fit MAX_PATH; else what COM or the shell
// link object gave. On success linkPath (when given) receives the link's
// full path.
HRESULT CreateShortcut(const std::wstring& target, const std::wstring& folder, const std::wstring& name,
                       std::wstring* linkPath);

// folder\name.lnk as CreateShortcut makes it; empty when it does not fit
// MAX_PATH.
std::wstring ShortcutFilePath(const std::wstring& folder, const std::wstring& name);

// The all-users desktop, else the user's desktop; empty when there is none.
std::wstring DesktopFolder(const ShellFolderLookup& shellFolder);

}  // namespace engine
