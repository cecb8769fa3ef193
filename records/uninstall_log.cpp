#include "records/uninstall_log.h"

#include "formats/path_text.h"
#include "product/identity.h"
#include "records/log_format.h"

#include <shlobj.h>

namespace records {
namespace {

std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    buffer[MAX_PATH - 1] = L'\0';
    return buffer;
}

}  // namespace

std::vector<std::wstring> SampleFolders(const std::vector<std::wstring>& desktops,
                                        const std::vector<std::wstring>& names) {
    std::vector<std::wstring> folders;
    for (const std::wstring& desktop : desktops) {
        if (!IsLocalDrivePath(desktop)) continue;
        for (const std::wstring& name : names) {
            // One plain element: no separator, no "." or "..", nothing a
            // path could climb out with.
            if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/") != std::wstring::npos)
                continue;
            const std::wstring folder = qu::path::Join(desktop, name);
            if (IsLocalDrivePath(folder)) folders.push_back(folder);
        }
    }
    return folders;
}

std::vector<std::wstring> MachineSampleFolders(const std::vector<std::wstring>& names) {
    return SampleFolders({ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY), ShellFolder(CSIDL_DESKTOPDIRECTORY)}, names);
}

PathKind ProbePath(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

std::wstring UninstallKeyLogPath() { return L"HKEY_LOCAL_MACHINE\\" + product::ProductUninstallKey(); }

UninstallKeyLocation UninstallKeyLocation::Product() {
    std::wstring parent = product::kUninstallKeyBase;
    parent.pop_back();  // the trailing backslash
    return {HKEY_LOCAL_MACHINE, parent, product::ProductRegistryName(product::kProductCode)};
}

std::vector<std::wstring> ShortcutRoots(const std::function<std::wstring(int csidl)>& shellFolder) {
    std::vector<std::wstring> roots;
    for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
        std::wstring folder = shellFolder(csidl);
        if (!folder.empty()) roots.push_back(std::move(folder));
    }
    return roots;
}

std::vector<std::wstring> MachineShortcutRoots() { return ShortcutRoots(ShellFolder); }

}  // namespace records
