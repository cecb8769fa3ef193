/*
 * Runs the process start-up once and measures the common controls in use. RunProcessStartup
 * touches the known folders and requires controls 6.0 or later, ending the process through the
 * fatal report otherwise. It then initialises the controls, fixes the application identity and
 * creates the running-copies counter named after it. The version is the higher of what
 * DllGetVersion reports and the version in the side-by-side folder name, both packed as major *
 * 65536 + minor.
 */
#include "app/process_startup.h"

#include "app/error_text.h"
#include "app/running_copies.h"
#include "lang/version_info.h"
#include "winutil/handles.h"
#include "winutil/known_folders.h"
#include "winutil/paths.h"

#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <stdexcept>

namespace app {
namespace {

// Major 6, minor 0 packed: 6 * 65536 = 0x60000.
constexpr std::uint32_t kRequiredCommonControls = 0x60000;  // 6.0

std::wstring Lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// A decimal number of at most 0xFFFF from `at` on, after any blanks and an
// optional sign ("-0" is 0, any other negative number is refused).
bool ReadVersionPart(const std::wstring& text, std::size_t& at, unsigned& value) {
    while (at < text.size() && std::iswspace(text[at])) ++at;
    // Example: " +12" gives 12 and "-0" gives 0; "-3" and "70000" are refused, and "" or "x" fail
    // because no digit was read.
    const bool negative = at < text.size() && text[at] == L'-';
    if (negative || (at < text.size() && text[at] == L'+')) ++at;
    const std::size_t first = at;
    unsigned long number = 0;
    // Digits after the value has passed 0xFFFF are still consumed but no longer added, so number
    // stays at most 655359 and cannot overflow.
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at)
        if (number <= 0xFFFF) number = number * 10 + static_cast<unsigned>(text[at] - L'0');
    if (at == first || number > 0xFFFF || (negative && number != 0)) return false;
    value = static_cast<unsigned>(number);
    return true;
}

std::uint32_t ReportedCommonControlsVersion(HMODULE module) {
    auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
        reinterpret_cast<void*>(::GetProcAddress(module, "DllGetVersion")));
    if (getVersion == nullptr) return 0;
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;  // 20 bytes
    if (FAILED(getVersion(&info))) return 0;
    // Example: a reported 5.82 gives 5 * 65536 + 82 = 327762. Any failure gives 0, which loses
    // against the folder's version.
    return info.dwMajorVersion * 65536 + info.dwMinorVersion;
}

void CheckCommonControls() {
    if (CommonControlsVersion() < kRequiredCommonControls)
        throw std::logic_error("common controls older than 6.0");
}

}  // namespace

std::optional<std::uint32_t> SideBySideCommonControlsVersion(const std::wstring& modulePath) {
    // Only the module's parent folder name is lowered and searched, so the match ignores case.
    const std::wstring folder = Lower(winutil::FileName(winutil::ParentFolder(modulePath)));
    const std::wstring marker = L"microsoft.windows.common-controls_";
    const size_t start = folder.find(marker);
    if (start == std::wstring::npos) return std::nullopt;
    // name_publickeytoken_version_culture_hash
    const size_t keyEnd = folder.find(L'_', start + marker.size());
    if (keyEnd == std::wstring::npos) return std::nullopt;
    const size_t versionEnd = folder.find(L'_', keyEnd + 1);
    // Without a further underscore, the version runs to the end of the name.
    const std::wstring version = folder.substr(keyEnd + 1, versionEnd == std::wstring::npos
                                                               ? std::wstring::npos
                                                               : versionEnd - keyEnd - 1);
    unsigned major = 0, minor = 0;
    std::size_t at = 0;
    if (!ReadVersionPart(version, at, major) || at >= version.size() || version[at++] != L'.' ||
        !ReadVersionPart(version, at, minor))
        return std::nullopt;
    return major * 65536 + minor;
}

std::uint32_t CommonControlsVersion() {
    winutil::ModuleHandle loadedHere;
    HMODULE module = ::GetModuleHandleW(L"comctl32.dll");
    if (module == nullptr) {
        // If comctl32 is not loaded yet, it is loaded here: first with the default-directory
        // search and, if that fails, with the plain search.
        loadedHere.reset(::LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
        if (!loadedHere) loadedHere.reset(::LoadLibraryExW(L"comctl32.dll", nullptr, 0));
        module = loadedHere.get();
    }
    // No module gives 0, which fails the 6.0 check.
    if (module == nullptr) return 0;
    std::uint32_t version = ReportedCommonControlsVersion(module);
    wchar_t path[MAX_PATH] = {};
    if (::GetModuleFileNameW(module, path, MAX_PATH) != 0) {
        if (auto assembly = SideBySideCommonControlsVersion(path)) version = std::max(version, *assembly);
    }
    return version;
}

std::wstring ChooseIdentity(const std::wstring& applicationId, const std::wstring& productName,
                            const std::wstring& programPath) {
    if (!applicationId.empty()) return applicationId;
    if (!productName.empty()) return productName;
    return winutil::FileStem(programPath);
}

void RunProcessStartup() {
    static std::once_flag once;
    // The body runs once, even though both main.cpp's static and CInstallApp's constructor call
    // this function.
    std::call_once(once, [] {
        try {
            // An exception from any of these calls ends the process with exit code -11 through the
            // fatal report, which does not return.
            winutil::CommonDataFolder();
            winutil::UserDataFolder();
            winutil::DocumentsFolder();
            CheckCommonControls();
        } catch (const std::exception&) {
            FatalInitializationReport();
        }

        INITCOMMONCONTROLSEX controls{};
        // 8 is sizeof(INITCOMMONCONTROLSEX).
        controls.dwSize = 8;
        controls.dwICC = 0xC0FF;
        ::InitCommonControlsEx(&controls);

        const lang::VersionInfo self = lang::VersionInfo::OfSetupProgram();
        // The identity is fixed before the counter is created, since the semaphore's name is built
        // from it.
        SetApplicationIdentity(ChooseIdentity(lang::QueryString(self, L"ApplicationId"),
                                              lang::QueryString(self, L"ProductName"), winutil::ModulePath()));
        ProcessInstanceCounter();
    });
}

}  // namespace app
