/*
 * Holds the startup's plain decisions: comparing the installed version, finding the uninstaller
 * and log paths, and mapping the wizard outcome to an exit code.
 */
#include "app/startup_rules.h"

#include "winutil/paths.h"

namespace app {

InstalledState ClassifyInstalledVersion(bool hasFixedVersion, std::uint64_t installed, std::uint64_t offered) {
    // Example: with 7 offered, an installed 5 gives OlderVersion and an installed 9 gives
    // NewerVersion.
    if (!hasFixedVersion || installed == offered) return SameVersion;
    return installed > offered ? NewerVersion : OlderVersion;
}

std::wstring UninstallerPathOf(const std::wstring& uninstallString) {
    size_t start = uninstallString.find_first_not_of(L" \t");
    if (start == std::wstring::npos) return std::wstring();
    // Example: "C:\P\U.exe" /x gives C:\P\U.exe. An unclosed quote gives everything after it, and
    // an unquoted value comes back whole, arguments included.
    if (uninstallString[start] == L'"') {
        const size_t end = uninstallString.find(L'"', start + 1);
        if (end == std::wstring::npos) return uninstallString.substr(start + 1);
        return uninstallString.substr(start + 1, end - start - 1);
    }
    return uninstallString.substr(start);
}

std::wstring LogCandidateBeside(const std::wstring& path, const std::wstring& logName) {
    const std::wstring folder = winutil::ParentFolder(path);
    if (folder.empty()) return std::wstring();
    return folder + L"\\" + logName;
}

ExitCode SetupExitCode(engine::InstallOutcome outcome, bool newerInstalled) noexcept {
    switch (outcome) {
    case engine::InstallOutcome::Installed: return kExitDone;
    case engine::InstallOutcome::Failed: return kExitFailed;
    case engine::InstallOutcome::Cancelled: return kExitCancelled;
    // The wizard closed without installing: 1638 when a newer copy is installed, otherwise 1602.
    case engine::InstallOutcome::NotRun: break;
    }
    return newerInstalled ? kExitNewerInstalled : kExitCancelled;
}

}  // namespace app
