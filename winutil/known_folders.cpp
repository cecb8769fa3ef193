/*
 * Finds the paths of the shell's known folders. The documents folder and the two data roots, the
 * latter with the maker's folder name joined on, are asked for once and kept by a function-local
 * CachedValue; ShellFolder and SystemFolders use the older CSIDL call each time they run.
 */
#include "winutil/known_folders.h"

#include "winutil/cached_value.h"
#include "winutil/handles.h"
#include "winutil/paths.h"
#include "winutil/system_error.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace winutil {

namespace {

std::wstring KnownFolderPath(REFKNOWNFOLDERID id) {
    CoTaskMemory<wchar_t> path;
    // KF_FLAG_DONT_VERIFY returns the path even when the folder does not exist, instead of
    // failing.
    HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, path.put());
    ThrowIfFailed(hr, "SHGetKnownFolderPath");
    // The shell's string is copied here and then freed by the holder, also when the check above
    // raises.
    return path.get();
}

std::wstring Join(std::wstring folder, const std::wstring& name) {
    // A separator is added only when missing: "C:\ProgramData" and "C:\ProgramData\" both become
    // "C:\ProgramData\" before the name.
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + name;
}

}  // namespace

std::wstring DocumentsFolder() {
    static CachedValue<std::wstring> cache;
    return cache.Get([] { return KnownFolderPath(FOLDERID_Documents); });
}

std::wstring CommonDataFolder() {
    static CachedValue<std::wstring> cache;
    return cache.Get([] { return Join(KnownFolderPath(FOLDERID_ProgramData), kMakerFolderName); });
}

std::wstring UserDataFolder() {
    static CachedValue<std::wstring> cache;
    return cache.Get([] { return Join(KnownFolderPath(FOLDERID_RoamingAppData), kMakerFolderName); });
}

std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    // A failed call gives an empty path, which callers take as no folder.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

std::vector<std::wstring> SystemFolders() {
    std::vector<std::wstring> folders;
    for (int csidl : {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                      CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA, CSIDL_APPDATA,
                      CSIDL_LOCAL_APPDATA, CSIDL_PROFILE, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
                      CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS,
                      CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, CSIDL_STARTUP, CSIDL_COMMON_STARTUP, CSIDL_FONTS,
                      CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES}) {
        std::wstring folder = ShellFolder(csidl);
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    // The folder of all profiles: the parent of the user's.
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    if (!profile.empty()) folders.push_back(ParentFolder(profile));
    wchar_t temp[MAX_PATH + 1] = {};
    // Zero means the call failed, and the temporary folder is then left out.
    if (::GetTempPathW(MAX_PATH + 1, temp) != 0) folders.push_back(temp);
    return folders;
}

}  // namespace winutil
