#pragma once
// The rule for an installation folder, shared by the folder page (which
// refuses a folder it breaks) and the uninstaller (which acts for no other):
// what one program accepts, the other can remove.

#include <string>
#include <vector>

namespace formats {

// True when folder lies at or above one of the folders (equal, or one of
// their ancestors). Empty entries are skipped.
bool IsAtOrAboveAny(const std::wstring& folder, const std::vector<std::wstring>& folders);

// A folder that may hold an installation of the product: a local drive path
// (no network, device or relative path) that is no drive root, lies at or
// above none of the system's folders (the Windows folder, Program Files, the
// profiles, the Start menu...) and not inside the Windows folder. The
// caller passes the machine's folders; an empty windowsFolder is not checked.
bool IsAcceptableInstallFolder(const std::wstring& folder, const std::vector<std::wstring>& systemFolders,
                               const std::wstring& windowsFolder);

}  // namespace formats
