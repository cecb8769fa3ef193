#pragma once
// The places an installation of the product may touch, and the rule that
// decides whether a recorded change lies inside them. An uninstall log is
// input: whoever reads one (the next setup run, the uninstaller) acts only on
// entries this rule accepts.

#include "formats/log_entry.h"

#include <functional>
#include <string>
#include <vector>

namespace records {

struct ProductPlaces {
    std::wstring installFolder;
    std::wstring startMenuFolder;
    // Start-menu program folders and desktops: they may hold the product's
    // shortcuts (".lnk" files) and nothing else of it.
    std::vector<std::wstring> shortcutRoots;
    // Folders of the payload's shared data and samples.
    std::vector<std::wstring> dataFolders;
};

// "X:\" followed by elements that are neither empty, "." nor "..", with no
// wildcard, no stream or device colon and no control character. UNC, device
// ("\\?\", "\\.\") and relative paths are refused.
bool IsLocalDrivePath(const std::wstring& path);

// True when path is folder itself or lies below it, compared without regard
// to letter case, element by element (a trailing separator on either is
// ignored). Both must be local drive paths.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder);

// A ".lnk" file at or below one of the roots: the only kind of earlier
// shortcut a setup run may move away (to a backup) before making its own.
bool IsShortcutInRoots(const std::wstring& path, const std::vector<std::wstring>& roots);

// Whether a recorded change lies inside the product's places:
// - a created folder: inside the installation, Start-menu or a data folder,
//   or one of their ancestors below the drive root (a folder chain created
//   for them);
// - an installed file: inside the installation folder or a data folder;
// - a shortcut: a ".lnk" file inside the Start-menu folder or a shortcut
//   root; an empty path (a shortcut never made) is accepted;
// - the Uninstall key and the file types: exactly the texts the writer
//   stores for them (uninstallKeyText, "HKEY_CLASSES_ROOT\...").
bool IsInProductPlaces(const ProductPlaces& places, const LogEntry& entry, const std::wstring& uninstallKeyText);

// What the file system holds at a path, as the file system says without
// following a link at the path itself.
enum class PathKind { Missing, File, Folder, Link };
using PathKindProbe = std::function<PathKind(const std::wstring& path)>;

// Whether an earlier entry lies in one of the folders the product may have
// used in another run (the samples folders of every language) and still
// names what it recorded there: a created folder or a placed file at or
// below one of the folders, present as that kind, every folder from the
// listed one down to it a real folder and no link. Other kinds never do:
// nothing else of the product lies in such a folder.
bool IsStillInPlace(const LogEntry& entry, const std::vector<std::wstring>& folders, const PathKindProbe& probe);

}  // namespace records
