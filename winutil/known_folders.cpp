#include "winutil/known_folders.h"

#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <mutex>
#include <optional>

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

// A value computed on first successful use and kept for the run.
class FolderCache {
public:
    template <class Compute>
    std::wstring Get(Compute compute) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!value_) value_ = compute();
        return *value_;
    }

private:
    std::mutex mutex_;
    std::optional<std::wstring> value_;
};

}  // namespace

std::wstring DocumentsFolder() {
    static FolderCache cache;
    return cache.Get([] { return KnownFolderPath(FOLDERID_Documents); });
}

std::wstring CommonDataFolder() {
    static FolderCache cache;
    return cache.Get([] { return Join(KnownFolderPath(FOLDERID_ProgramData), kMakerFolderName); });
}

std::wstring UserDataFolder() {
    static FolderCache cache;
    return cache.Get([] { return Join(KnownFolderPath(FOLDERID_RoamingAppData), kMakerFolderName); });
}

}  // namespace winutil
