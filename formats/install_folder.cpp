/*
 * Decides whether a folder may hold the installation: it must be a local drive path, not a drive
 * root, not equal to or an ancestor of any system folder, and not inside the Windows folder.
 */
#include "formats/install_folder.h"

#include "formats/path_text.h"
#include "formats/product_places.h"

#include <algorithm>

namespace formats {

bool IsAtOrAboveAny(const std::wstring& folder, const std::vector<std::wstring>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::wstring& f) { return !f.empty() && IsAtOrBelow(f, folder); });
}

bool IsAcceptableInstallFolder(const std::wstring& folder, const std::vector<std::wstring>& systemFolders,
                               const std::wstring& windowsFolder) {
    if (!IsLocalDrivePath(folder)) return false;
    // "X:\" and "X:\\" alike: a drive root has no element after the root.
    if (formats::path::WithoutTrailingSeparators(folder).size() <= 3) return false;
    if (IsAtOrAboveAny(folder, systemFolders)) return false;
    // An empty windowsFolder accepts any folder that passed the checks above.
    return windowsFolder.empty() || !IsAtOrBelow(folder, windowsFolder);
}

}  // namespace formats
