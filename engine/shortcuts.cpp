/*
 * Builds .lnk paths, writes shell links through the COM shell link object and finds the desktop
 * folder for them. CreateShortcut checks its inputs and derives the link name and working folder
 * before COM is initialised. It takes the link's path from ShortcutFilePath and pairs CoInitialize
 * with CoUninitialize around the link object's lifetime.
 */
#include "engine/shortcuts.h"

#include "winutil/handles.h"
#include "winutil/paths.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace engine {

std::wstring ShortcutFilePath(const std::wstring& folder, const std::wstring& name) {
    wchar_t link[MAX_PATH] = {};
    // At most MAX_PATH - 1 characters are copied, and the zero fill ends the text; PathAppendW
    // fails when the join does not fit.
    folder.copy(link, MAX_PATH - 1);
    if (!::PathAppendW(link, name.c_str())) return std::wstring();
    std::wstring path = std::wstring(link) + L".lnk";
    // Adding ".lnk" can push a path that fit past the limit, so the length is checked again.
    return path.size() < MAX_PATH ? path : std::wstring();
}

HRESULT CreateShortcut(const std::wstring& target, const std::wstring& folder, const std::wstring& name,
                       std::wstring* linkPath) {
    if (target.size() >= MAX_PATH || folder.size() >= MAX_PATH) return E_INVALIDARG;
    // A link in a relative folder would land wherever the current folder is.
    if (!winutil::IsFullyQualified(folder)) return E_INVALIDARG;
    wchar_t workingFolder[MAX_PATH] = {};
    // PathRemoveFileSpecW strips the file name in place, leaving the target's folder:
    // "C:\App\run.exe" gives "C:\App".
    target.copy(workingFolder, MAX_PATH - 1);
    // A target without a folder would give a link that points nowhere.
    if (!::PathRemoveFileSpecW(workingFolder) || workingFolder[0] == L'\0') return E_INVALIDARG;

    std::wstring linkName = name;
    if (linkName.empty()) {
        wchar_t stem[MAX_PATH] = {};
        // With no name given, "run.exe" becomes the link name "run".
        const std::wstring fileName = ::PathFindFileNameW(target.c_str());
        fileName.copy(stem, MAX_PATH - 1);
        ::PathRemoveExtensionW(stem);
        linkName = stem;
    }
    const std::wstring path = ShortcutFilePath(folder, linkName);
    if (path.empty()) return E_INVALIDARG;

    const HRESULT init = ::CoInitialize(nullptr);
    if (FAILED(init)) return init;
    HRESULT last = E_FAIL;
    {
        winutil::ComPtr<IShellLinkW> shellLink;
        last = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(shellLink.put()));
        if (SUCCEEDED(last)) {
            shellLink->SetPath(target.c_str());
            shellLink->SetWorkingDirectory(workingFolder);
            winutil::ComPtr<IPersistFile> file;
            // Only the object's creation, the query for IPersistFile and Save decide the result.
            last = shellLink.As(file);
            if (SUCCEEDED(last)) last = file->Save(path.c_str(), TRUE);
        }
    }
    ::CoUninitialize();
    if (FAILED(last)) return last;
    if (linkPath != nullptr) *linkPath = path;
    return S_OK;
}

std::wstring DesktopFolder(const ShellFolderLookup& shellFolder) {
    // An empty lookup falls back to ShellFolderPath.
    const ShellFolderLookup& lookup = shellFolder ? shellFolder : ShellFolderLookup(ShellFolderPath);
    std::wstring folder = lookup(CSIDL_COMMON_DESKTOPDIRECTORY);
    if (folder.empty()) folder = lookup(CSIDL_DESKTOPDIRECTORY);
    return folder;
}

}  // namespace engine
