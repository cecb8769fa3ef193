/*
 * Finds the installed main program from the product's Path value under the maker's key in
 * HKEY_LOCAL_MACHINE, giving an empty string on any failure.
 */
#include "product/installed_program.h"

#include "product/identity.h"
#include "winutil/files.h"
#include "winutil/registry.h"

namespace product {

std::wstring ProgramPathFromValue(HKEY root, const std::wstring& keyPath, const std::wstring& valueName) {
    try {
        winutil::RegistryKey key = winutil::RegistryKey::Open(root, keyPath);
        if (!key) return std::wstring();
        std::wstring path;
        if (!winutil::ReadString(key.get(), valueName, path)) return std::wstring();
        // Any kind of file-system object counts; the data is used unexpanded.
        if (path.find(L'\0') != std::wstring::npos || !winutil::Exists(path)) return std::wstring();
        return path;
    } catch (...) {
        return std::wstring();
    }
}

std::wstring ComputeInstalledProgramPath() {
    return ProgramPathFromValue(HKEY_LOCAL_MACHINE, kMakerKey, ProductPathValueName());
}

std::wstring InstalledProgramPath() {
    // Computed once on first call and kept, an empty result included, so an installation made
    // later in the same process is not seen.
    static const std::wstring path = ComputeInstalledProgramPath();
    return path;
}

}  // namespace product
