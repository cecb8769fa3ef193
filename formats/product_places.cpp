/*
 * Decides which paths in log entries belong to a product: its install folder, its Start menu
 * folder, its shortcut roots and its data folders outside the installation. BuildProductPlaces
 * derives these places from PlaceRoots and a list of data files. It uses DataFolderOf to keep only
 * data folders that sit strictly below a data root with no system folder between the two.
 * IsInProductPlaces then tests each entry against those places according to the entry's kind, and
 * IsStillInPlace asks a caller's probe whether each element of an entry's path still exists with
 * the expected kind. Every path test goes through IsLocalDrivePath and IsAtOrBelow, which ignore
 * letter case and treat "\" and "/" alike.
 */
#include "formats/product_places.h"

#include "formats/path_text.h"
#include "formats/payload_table.h"

#include <algorithm>
#include <cwctype>

namespace formats {
namespace {

using formats::path::IsSeparator;
using formats::path::WithoutTrailingSeparators;

// towupper depends on the C library's current locale, so which letters fold together depends on it
// too.
wchar_t Fold(wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); }

bool EqualFolded(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               // Any two separators count as equal, so "C:/a" matches "C:\a".
               return Fold(x) == Fold(y) || (IsSeparator(x) && IsSeparator(y));
           });
}

bool HasLinkExtension(const std::wstring& path) {
    // At least one character must come before the extension, so ".lnk" on its own is not a link.
    return path.size() > 4 && EqualFolded(path.substr(path.size() - 4), L".lnk");
}

}  // namespace

bool IsLocalDrivePath(const std::wstring& path) {
    // Only an ASCII drive letter followed by its root, as in "C:\", is accepted. \\host\share,
    // "C:x" and relative paths are refused.
    if (path.size() < 3 || !std::iswalpha(path[0]) || path[0] > 0x7F || path[1] != L':' || !IsSeparator(path[2]))
        return false;
    std::size_t start = 3;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        const std::wstring element = path.substr(start, end - start);
        // Two separators in a row make an empty element. "C:\a\\b" is refused because its empty
        // element is not at the end.
        if (element.empty()) {
            // Only a single trailing separator may end the path.
            if (end != path.size() - 1 && end != path.size()) return false;
        }
        if (element == L"." || element == L"..") return false;
        // "\" and "/" never appear in an element, because they split the path into elements.
        for (wchar_t c : element)
            if (c < 0x20 || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' || c == L'|')
                return false;
        start = end + 1;
    }
    return true;
}

bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder) {
    if (!IsLocalDrivePath(path) || !IsLocalDrivePath(folder)) return false;
    // Stripping trailing separators, while a root keeps its own, makes "C:\P\" and "C:\P" compare
    // as the same folder.
    const std::wstring p = WithoutTrailingSeparators(path);
    const std::wstring f = WithoutTrailingSeparators(folder);
    if (p.size() < f.size() || !EqualFolded(p.substr(0, f.size()), f)) return false;
    // The prefix must end at an element boundary. "C:\Prog" is not above "C:\Program\x" because
    // "r" follows the prefix. A root such as "C:\" already ends with a separator.
    return p.size() == f.size() || IsSeparator(f.back()) || IsSeparator(p[f.size()]);
}

bool IsDataFileEntry(const LogEntry& entry) {
    using formats::payload::PayloadKind;
    return entry.kind == LogEntryKind::InstalledFile &&
           (entry.tag == static_cast<std::int32_t>(PayloadKind::SharedData) ||
            entry.tag == static_cast<std::int32_t>(PayloadKind::Sample));
}

bool IsSharedDataEntry(const LogEntry& entry) {
    return entry.kind == LogEntryKind::InstalledFile &&
           entry.tag == static_cast<std::int32_t>(formats::payload::PayloadKind::SharedData);
}

bool IsCleanedDataDestination(std::u16string_view destination) {
    using formats::payload::FolderPlaceholder;
    const std::u16string_view first = formats::payload::FirstElement(destination);
    const int index = formats::payload::PlaceholderIndex(first);
    if (index < 0) return false;  // a fixed folder, or no placeholder at all
    bool below = false;           // a subfolder follows the placeholder
    // below becomes true at the first non-separator after the placeholder: "<Documents>\Sub" has
    // one, while "<Documents>\" has none.
    for (std::size_t i = first.size(); i < destination.size() && !below; ++i) below = !IsSeparator(destination[i]);
    switch (static_cast<FolderPlaceholder>(index)) {
        case FolderPlaceholder::InstallPath:
        case FolderPlaceholder::SamplePath:
            return true;
        case FolderPlaceholder::ProgramFiles:
        case FolderPlaceholder::ProgramCommon:
        case FolderPlaceholder::CommonData:
        case FolderPlaceholder::UserData:
        case FolderPlaceholder::CommonDocuments:
        case FolderPlaceholder::Documents:
        case FolderPlaceholder::CommonDesktop:
        case FolderPlaceholder::Desktop:
            // These count only with a subfolder, so "<Documents>\Sub" gives true and "<Documents>"
            // gives false.
            return below;
        case FolderPlaceholder::WinDir:
        case FolderPlaceholder::System:
        case FolderPlaceholder::Temporary:
            return false;
    }
    return false;
}

std::wstring DataFolderOf(const std::wstring& file, const std::wstring& installFolder, const PlaceRoots& roots) {
    // A path that ends in a separator names no file.
    if (!IsLocalDrivePath(file) || IsSeparator(file.back())) return std::wstring();
    // The separator of the drive root is always found. For "C:\a.txt" the folder is "C:", which
    // fails IsLocalDrivePath, so every later test is false and the result is empty.
    const std::wstring folder = WithoutTrailingSeparators(file.substr(0, file.find_last_of(L"\\/")));
    if (!installFolder.empty() && IsAtOrBelow(folder, installFolder)) return folder;
    auto isAtOrAbove = [&](const std::wstring& path, const std::wstring& other) { return IsAtOrBelow(other, path); };
    for (const std::wstring& system : roots.systemFolders)
        if (!system.empty() && isAtOrAbove(folder, system)) return std::wstring();
    for (const std::wstring& root : roots.dataRoots) {
        // The folder must be strictly below the root: if each is at or below the other, they are
        // the same folder.
        if (root.empty() || !IsAtOrBelow(folder, root) || IsAtOrBelow(root, folder)) continue;
        // Every system folder that holds the data folder holds the root too:
        // none lies between them (the Start menu below ProgramData).
        if (std::all_of(roots.systemFolders.begin(), roots.systemFolders.end(), [&](const std::wstring& system) {
                return system.empty() || !IsAtOrBelow(folder, system) || IsAtOrBelow(root, system);
            }))
            return folder;
    }
    return std::wstring();
}

ProductPlaces BuildProductPlaces(const std::wstring& installFolder, const std::wstring& startMenuFolder,
                                 const PlaceRoots& roots, const std::vector<std::wstring>& dataFiles) {
    ProductPlaces places;
    places.installFolder = installFolder;
    // The Start menu folder is kept only when it is strictly below a programs root. The root
    // itself, or a folder anywhere else, leaves it empty.
    if (std::any_of(roots.programs.begin(), roots.programs.end(), [&](const std::wstring& programs) {
            return !programs.empty() && IsAtOrBelow(startMenuFolder, programs) && !IsAtOrBelow(programs, startMenuFolder);
        }))
        places.startMenuFolder = startMenuFolder;
    for (const auto* list : {&roots.programs, &roots.desktops})
        for (const std::wstring& root : *list)
            if (!root.empty()) places.shortcutRoots.push_back(root);
    for (const std::wstring& file : dataFiles) {
        std::wstring folder = DataFolderOf(file, installFolder, roots);
        // With an empty install folder IsAtOrBelow returns false, so only folders that
        // DataFolderOf returned empty are skipped.
        if (folder.empty() || IsAtOrBelow(folder, installFolder)) continue;  // inside the installation anyway
        // Folders that differ only in letter case or separator are listed once, in the order they
        // first appear.
        if (std::none_of(places.dataFolders.begin(), places.dataFolders.end(),
                         [&](const std::wstring& listed) { return EqualFolded(listed, folder); }))
            places.dataFolders.push_back(std::move(folder));
    }
    return places;
}

bool IsShortcutInRoots(const std::wstring& path, const std::vector<std::wstring>& roots) {
    if (!HasLinkExtension(path) || IsSeparator(path.back())) return false;
    return std::any_of(roots.begin(), roots.end(),
                       [&](const std::wstring& root) { return !root.empty() && IsAtOrBelow(path, root); });
}

bool IsInProductPlaces(const ProductPlaces& places, const LogEntry& entry, const std::wstring& uninstallKeyText) {
    auto belowAny = [&](const std::wstring& path, const std::vector<std::wstring>& folders) {
        return std::any_of(folders.begin(), folders.end(),
                           [&](const std::wstring& folder) { return !folder.empty() && IsAtOrBelow(path, folder); });
    };
    // The install folder may be empty, and belowAny skips empty folders.
    std::vector<std::wstring> fileFolders{places.installFolder};
    fileFolders.insert(fileFolders.end(), places.dataFolders.begin(), places.dataFolders.end());

    switch (entry.kind) {
        case LogEntryKind::CreatedFolder: {
            if (!IsLocalDrivePath(entry.path)) return false;
            std::vector<std::wstring> folders = fileFolders;
            folders.push_back(places.startMenuFolder);
            if (belowAny(entry.path, folders)) return true;
            // An ancestor created on the way to one of them; never a drive root.
            if (WithoutTrailingSeparators(entry.path).size() <= 3) return false;
            // The reverse test: the created folder holds one of the places. For example, "C:\P"
            // counts when it was created on the way to an install folder "C:\P\Q".
            return std::any_of(folders.begin(), folders.end(), [&](const std::wstring& folder) {
                return !folder.empty() && IsAtOrBelow(folder, entry.path);
            });
        }
        case LogEntryKind::InstalledFile:
            // The file must be inside the install folder or a data folder, and its path must not
            // end in a separator.
            return belowAny(entry.path, fileFolders) && !IsSeparator(entry.path.back());
        case LogEntryKind::MenuShortcut:
        case LogEntryKind::UninstallShortcut:
        case LogEntryKind::DesktopShortcut: {
            if (entry.path.empty()) return true;
            std::vector<std::wstring> roots = places.shortcutRoots;
            roots.push_back(places.startMenuFolder);
            // A shortcut needs a ".lnk" ending and must lie below a shortcut root or the Start
            // menu folder.
            return HasLinkExtension(entry.path) && belowAny(entry.path, roots);
        }
        case LogEntryKind::UninstallKey:
            // The uninstall key is compared without regard to letter case.
            return entry.path.empty() || EqualFolded(entry.path, uninstallKeyText);
        case LogEntryKind::FileTypes:
            // File types are compared exactly, letter case included, with the fixed key text.
            return entry.path.empty() || entry.path == L"HKEY_CLASSES_ROOT\\...";
    }
    return false;
}

bool IsStillInPlace(const LogEntry& entry, const std::vector<std::wstring>& folders, const PathKindProbe& probe) {
    // Without a probe nothing can be confirmed, so the answer is false.
    if (!probe) return false;
    const bool folder = entry.kind == LogEntryKind::CreatedFolder;
    if (!folder && entry.kind != LogEntryKind::InstalledFile) return false;
    if (!IsLocalDrivePath(entry.path)) return false;
    const std::wstring path = WithoutTrailingSeparators(entry.path);
    // Tested on the unstripped path, so a file entry recorded with a trailing separator is
    // refused.
    if (!folder && IsSeparator(entry.path.back())) return false;
    for (const std::wstring& place : folders) {
        // The first listed folder that holds the path decides the answer, because the walk below
        // always returns.
        if (place.empty() || !IsAtOrBelow(path, place)) continue;
        // The path's own spelling of the listed folder, then each element
        // below it: all real folders but the last, which is what the entry
        // recorded.
        std::size_t end = WithoutTrailingSeparators(place).size();
        for (;;) {
            const bool last = end >= path.size();
            // With place "C:\P" and path "C:\P\a\b.txt", the walk probes "C:\P" and "C:\P\a" and
            // expects folders, then probes the whole path and expects a file.
            const PathKind kind = probe(path.substr(0, end));
            if (last) return kind == (folder ? PathKind::Folder : PathKind::File);
            if (kind != PathKind::Folder) return false;
            // The next separator after the current end marks where the next element stops. When
            // there is none, the whole path is the last probe.
            end = path.find_first_of(L"\\/", end + 1);
            if (end == std::wstring::npos) end = path.size();
        }
    }
    return false;
}

}  // namespace formats
