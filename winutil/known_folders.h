#pragma once
// Known folders, each computed once per run on first use. A failure raises
// std::system_error with the HRESULT and leaves the cache empty, so the next
// call tries again.

#include <string>

namespace winutil {

extern const wchar_t kMakerFolderName[];  // "Quillon & Ferris"

std::wstring DocumentsFolder();
std::wstring CommonDataFolder();  // ProgramData\Quillon & Ferris
std::wstring UserDataFolder();    // roaming AppData\Quillon & Ferris

}  // namespace winutil
