/*
 * Turns lookups of shell folders by CSIDL into the places the uninstall log and the journal work
 * with. PlaceRootsOf does the work from any lookup function. The Machine variants pass
 * winutil::ShellFolder and this machine's system folders, so other callers can pass their own
 * lookup. ShortcutRoots reuses PlaceRootsOf and keeps only program folders and desktops.
 * SampleFolders builds candidate samples folders from plain names only. ProbePath classes a path
 * without following links.
 */
#include "records/uninstall_log.h"

#include "formats/path_text.h"
#include "product/identity.h"
#include "records/log_format.h"
#include "winutil/known_folders.h"

#include <shlobj.h>

namespace records {
using winutil::ShellFolder;

formats::PlaceRoots PlaceRootsOf(const std::function<std::wstring(int csidl)>& shellFolder,
                        std::vector<std::wstring> systemFolders) {
    formats::PlaceRoots roots;
    // An empty answer from shellFolder means that folder is absent here, so it is dropped rather
    // than kept as an empty root. In each pair the all-users folder comes before the current
    // user's.
    auto add = [&](std::vector<std::wstring>& list, int csidl) {
        std::wstring folder = shellFolder(csidl);
        if (!folder.empty()) list.push_back(std::move(folder));
    };
    for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS}) add(roots.programs, csidl);
    for (int csidl : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) add(roots.desktops, csidl);
    for (int csidl : formats::kDataRootFolders) add(roots.dataRoots, csidl);
    roots.systemFolders = std::move(systemFolders);
    return roots;
}

formats::PlaceRoots MachinePlaceRoots() { return PlaceRootsOf(ShellFolder, winutil::SystemFolders()); }

std::vector<std::wstring> SampleFolders(const std::vector<std::wstring>& desktops,
                                        const std::vector<std::wstring>& names) {
    std::vector<std::wstring> folders;
    for (const std::wstring& desktop : desktops) {
        // A desktop off a local drive is skipped, and the joined path is checked again. For
        // example, names {"Samples", "..", "a\b"} on one local desktop give only that desktop
        // joined with "Samples".
        if (!formats::IsLocalDrivePath(desktop)) continue;
        for (const std::wstring& name : names) {
            // One plain element: no separator, no "." or "..", nothing a
            // path could climb out with.
            if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/") != std::wstring::npos)
                continue;
            const std::wstring folder = formats::path::Join(desktop, name);
            if (formats::IsLocalDrivePath(folder)) folders.push_back(folder);
        }
    }
    return folders;
}

std::vector<std::wstring> MachineSampleFolders(const std::vector<std::wstring>& names) {
    return SampleFolders({ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY), ShellFolder(CSIDL_DESKTOPDIRECTORY)}, names);
}

formats::PathKind ProbePath(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return formats::PathKind::Missing;
    // The reparse test comes before the directory test, so a linked folder such as a junction is
    // reported as Link, never as Folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return formats::PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? formats::PathKind::Folder : formats::PathKind::File;
}

std::wstring UninstallKeyLogPath() { return L"HKEY_LOCAL_MACHINE\\" + product::ProductUninstallKey(); }

UninstallKeyLocation UninstallKeyLocation::Product() {
    std::wstring parent = product::kUninstallKeyBase;
    // path() puts the separator back between parent and name, so keeping the base's trailing
    // backslash would double it.
    parent.pop_back();  // the trailing backslash
    return {HKEY_LOCAL_MACHINE, parent, product::ProductRegistryName(product::kProductCode)};
}

std::vector<std::wstring> ShortcutRoots(const std::function<std::wstring(int csidl)>& shellFolder) {
    // No system folders are needed here. The result lists the program folders (all users, then
    // user) followed by the desktops in the same order.
    formats::PlaceRoots places = PlaceRootsOf(shellFolder, {});
    std::vector<std::wstring> roots = std::move(places.programs);
    roots.insert(roots.end(), places.desktops.begin(), places.desktops.end());
    return roots;
}

std::vector<std::wstring> MachineShortcutRoots() { return ShortcutRoots(ShellFolder); }

}  // namespace records
