#pragma once
// The installation context: what startup finds, what the wizard pages edit
// and what the installation sequence reads. The application object holds the
// one context of the run and hands it to the frame and its pages.

#include "records/install_log.h"
#include "records/journal.h"
#include "winutil/named_objects.h"

#include <cstdint>
#include <string>

namespace engine {

// How the run's installation ended.
enum class InstallOutcome : std::uint8_t {
    NotRun,     // not started (or the wizard was left before it)
    Installed,
    Failed,     // undone after an error
    Cancelled,  // the user cancelled it (a file in use), undone
};

enum InstalledState : std::int32_t {
    NotInstalled = 0,
    SameVersion = 1,
    OlderVersion = 2,
    NewerVersion = -1,
};

struct InstallContext {
    // The installer mutex is named, not taken: startup takes it.
    explicit InstallContext(const std::wstring& installerMutexName)
        : installerMutex(installerMutexName, false, true) {}
    InstallContext(const InstallContext&) = delete;
    InstallContext& operator=(const InstallContext&) = delete;

    // The state found at startup; for an older or newer copy also its text.
    InstalledState GetInstalledState(std::wstring* versionText = nullptr) const {
        if (versionText != nullptr && (installedState == OlderVersion || installedState == NewerVersion))
            *versionText = installedVersionText;
        return installedState;
    }

    InstalledState installedState = NotInstalled;
    // Display text of the installed copy's version, for an older or newer copy.
    std::wstring installedVersionText;
    winutil::NamedMutex installerMutex;
    std::wstring installFolder;
    // Absolute folder of the Start-menu shortcut.
    std::wstring startMenuFolder;
    std::wstring workFolder;
    bool createMenuShortcut = false;
    bool createDesktopShortcut = false;
    bool customMode = false;
    // What the earlier installation's uninstall log says.
    records::InstallLog previousInstall;
    // The changes of the installation run: rolled back after a failure, so
    // that another attempt starts from a clean journal.
    records::Journal journal{previousInstall};
    bool installSucceeded = false;
    // How the last installation attempt ended.
    InstallOutcome installOutcome = InstallOutcome::NotRun;
    // The older copy's packed file version; 0 unless this run is an update.
    std::uint64_t installedVersion = 0;
};

}  // namespace engine
