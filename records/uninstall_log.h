#pragma once
// The places the uninstall log and the journal of an installation deal
// with: the product's Uninstall key, the shortcut roots, the samples
// folders of every language, and what a path holds. The log itself:
// install_log.h (reading), journal.h (recording and rollback),
// log_writer.h (writing).

#include "formats/log_entry.h"
#include "formats/product_places.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace records {

// Where the product's key under the Windows Uninstall key lies.
struct UninstallKeyLocation {
    HKEY root = HKEY_LOCAL_MACHINE;
    std::wstring parent;  // the Uninstall key, below root
    std::wstring name;    // the product's subkey

    // The product's key below root.
    std::wstring path() const { return parent + L"\\" + name; }

    // HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion\Uninstall"
    // and the product's registry name.
    static UninstallKeyLocation Product();
};

// The roots of the product's places as shellFolder names them by CSIDL
// (empty: none), with the machine's system folders.
formats::PlaceRoots PlaceRootsOf(const std::function<std::wstring(int csidl)>& shellFolder,
                        std::vector<std::wstring> systemFolders);
// The same for this machine's shell and system folders.
formats::PlaceRoots MachinePlaceRoots();

// The Start-menu program folders and desktops, of all users and of the
// current user, as shellFolder names them by CSIDL (empty: none): the places
// an earlier shortcut may lie in.
std::vector<std::wstring> ShortcutRoots(const std::function<std::wstring(int csidl)>& shellFolder);
// The same for this machine's shell folders.
std::vector<std::wstring> MachineShortcutRoots();

// Each desktop joined with each name that is one plain folder name: the
// folders an installation in any language may have placed its samples in.
std::vector<std::wstring> SampleFolders(const std::vector<std::wstring>& desktops,
                                        const std::vector<std::wstring>& names);
// The same on this machine's common and user desktops, for the names the
// samples folder gets in every language.
std::vector<std::wstring> MachineSampleFolders(const std::vector<std::wstring>& names);

// What the file system holds at a path; a link (a reparse point) is never
// followed.
formats::PathKind ProbePath(const std::wstring& path);

}  // namespace records
