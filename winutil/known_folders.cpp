#include "winutil/known_folders.h"

#include "winutil/cached_value.h"
#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace winutil {

const wchar_t kMakerFolderName[] = L"Quillon & Ferris";

namespace {

std::wstring KnownFolderPath(REFKNOWNFOLDERID id) {
    CoTaskMemory<wchar_t> path;
    HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, path.put());
    ThrowIfFailed(hr, "SHGetKnownFolderPath");
    return path.get();
}

std::wstring Join(std::wstring folder, const std::wstring& name) {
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

}  // namespace winutil
