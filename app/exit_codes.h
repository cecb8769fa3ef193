#pragma once
// The exit codes of the setup program and of the uninstaller, as deployment
// tools read them: the numbers those tools already know from Windows
// Installer packages, so that a script written for one kind of setup
// program reads the other the same way.

namespace app {

enum ExitCode : int {
    kExitDone = 0,                  // installed, or removed
    kExitNotAdministrator = 740,    // ERROR_ELEVATION_REQUIRED: refused before starting
    kExitCancelled = 1602,          // ERROR_INSTALL_USEREXIT: the user left; nothing changed
    kExitFailed = 1603,             // ERROR_INSTALL_FAILURE: failed, everything was put back
    kExitUnusableRecords = 1610,    // ERROR_BAD_CONFIGURATION: a journal or uninstall log that
                                    // cannot be trusted or read; refused before starting
    kExitAnotherRunning = 1618,     // ERROR_INSTALL_ALREADY_RUNNING: refused before starting
    kExitNewerInstalled = 1638,     // ERROR_PRODUCT_VERSION: a newer version is installed
    kExitRestartNeeded = 3010,      // ERROR_SUCCESS_REBOOT_REQUIRED: done, some files go at the
                                    // next restart
};

// The processor check and the fatal start-up report end the setup program
// before any of the above can apply.
constexpr int kExitProcessorUnsupported = 1;
constexpr int kExitStartupFailed = -11;

}  // namespace app
