#pragma once
// The places an installation of the product may touch, and the rule that
// decides whether a recorded change lies inside them. An uninstall log is
// input: whoever reads one (the next setup run, the uninstaller) acts only on
// entries this rule accepts.

#include "formats/log_entry.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct ProductPlaces {
    std::wstring installFolder;
    std::wstring startMenuFolder;
    // Start-menu program folders and desktops: they may hold the product's
    // shortcuts (".lnk" files) and nothing else of it.
    std::vector<std::wstring> shortcutRoots;
    // Folders of the payload's shared data and samples.
    std::vector<std::wstring> dataFolders;
};

// An installed file of the payload's shared data or samples, whose entry
// carries the payload kind as its tag; shared data alone.
bool IsDataFileEntry(const LogEntry& entry);
bool IsSharedDataEntry(const LogEntry& entry);

// The machine's folders the product's places are built from.
struct PlaceRoots {
    // The Start-menu program folders (all users', the user's): the
    // Start-menu folder of an installation lies below one of them.
    std::vector<std::wstring> programs;
    // The desktops (all users', the user's).
    std::vector<std::wstring> desktops;
    // The folders of the placeholders that may hold shared data and samples
    // (kDataRootFolders): a folder below one of them may be a data folder.
    std::vector<std::wstring> dataRoots;
    // The folders of the system and its shell that nothing of the product
    // is or contains (Windows, Program Files, the profiles, the Start
    // menus...).
    std::vector<std::wstring> systemFolders;
};

// The shell folders (CSIDL numbers, as shlobj.h gives them) of the
// placeholders below which shared data and samples lie in places of the
// product's own: <ProgramFiles>, <ProgramCommon>, <CommonData> and
// <UserData>, <CommonDocuments> and <Documents>, <CommonDesktop> and
// <Desktop> (with <SamplePath>, a folder on the common desktop).
constexpr int kDataRootFolders[] = {0x26, 0x2B, 0x23, 0x1A, 0x2E, 0x05, 0x19, 0x10};

// Whether a file of kind shared or sample installed to this destination
// folder (as a manifest or the archive writes it) lands in a folder the
// uninstaller cleans: the installation folder, the samples folder, or a
// subfolder of a folder in kDataRootFolders. The Windows, system and
// temporary folders, a fixed drive folder and a data root itself (the
// system's shared folder, never the product's) are not cleaned.
bool IsCleanedDataDestination(std::u16string_view destination);

// The data folder of a shared data or sample file: its folder when that
// lies inside the installation folder, or below one of the data roots with
// no system folder between that root and it, and it holds no system folder
// itself. Empty when the file lies in no such place.
std::wstring DataFolderOf(const std::wstring& file, const std::wstring& installFolder, const PlaceRoots& roots);

// The product's places of an installation: its folder; its Start-menu
// folder when that lies strictly below a Start-menu programs folder; the
// programs folders and desktops as shortcut roots; and the data folders of
// the shared data and sample files it placed (dataFiles: the payload's, as
// the setup program resolved them, or the log's, as the uninstaller reads
// them).
ProductPlaces BuildProductPlaces(const std::wstring& installFolder, const std::wstring& startMenuFolder,
                                 const PlaceRoots& roots, const std::vector<std::wstring>& dataFiles);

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

}  // namespace formats
