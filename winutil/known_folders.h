#pragma once
// Known folders, each computed once per run on first use. A failure raises
// std::system_error with the HRESULT and leaves the cache empty, so the next
// call tries again.

#include <string>
#include <vector>

namespace winutil {

// "Quillon & Ferris": generated from the product file with the product's
// identity (product/identity.h).
extern const wchar_t kMakerFolderName[];

std::wstring DocumentsFolder();
std::wstring CommonDataFolder();  // ProgramData\Quillon & Ferris
std::wstring UserDataFolder();    // roaming AppData\Quillon & Ferris

// A shell folder by its CSIDL, asked each time; empty when the shell names
// none.
std::wstring ShellFolder(int csidl);

// The folders of the system and its shell that no installation may take and
// nothing may remove: Windows and its system folders, Program Files and its
// common files, the data roots, the profile, documents, desktops, Start menus,
// fonts and templates (all users' and the user's), the folder of all
// profiles and the temporary folder. Those the shell cannot name are left
// out.
std::vector<std::wstring> SystemFolders();

}  // namespace winutil
