#pragma once
// The application object: it is the one installation context of the run,
// which startup fills and hands to the wizard frame and its pages.

#include "app/running_copies.h"
#include "app/startup_rules.h"
#include "classlib/app.h"
#include "engine/install_context.h"
#include "winutil/handles.h"

#include <cstdint>
#include <string>

namespace app {

class CInstallApp : public qcl::App, public engine::InstallContext {
public:
    CInstallApp();
    ~CInstallApp() override;

    // Startup checks, then the wizard frame, modally. Always false: the
    // program ends when the frame closes.
    bool InitInstance() override;

    // The earlier installation's uninstall log, or an empty string.
    std::wstring FindPreviousInstallLog() const;
    // The same, with the installed program's path given, and the setup
    // program's own path (by default this program's).
    std::wstring FindPreviousInstallLog(const std::wstring& installedProgram) const;
    std::wstring FindPreviousInstallLog(const std::wstring& installedProgram, const std::wstring& setupProgram) const;
    // Rebuilds the application name (the default caption of message boxes)
    // in the current language.
    void RefreshAppName();

    HICON ApplicationIconHandle() const noexcept { return icon_.get(); }

    // The exit code of the run (app/exit_codes.h), set where InitInstance
    // ends.
    int ExitCode() const override { return exitCode_; }

    std::uint16_t productCode = 0;

    // Startup steps, in the order InitInstance runs them.
    // The language: the user's, else the one stored by the earlier
    // installation, and English when the installer has no texts in it.
    void ChooseLanguage();
    // installedState and the version of the copy at installedProgram (empty:
    // none), then the earlier uninstall log and its folders.
    void DetectInstallation(const std::wstring& installedProgram);
    // Default folders where none came from the earlier installation.
    void ProposeFolders();

private:
    // Ends InitInstance with exitCode, noted with why in the support log.
    bool End(int exitCode, const wchar_t* why);

    winutil::IconHandle icon_;
    int exitCode_ = kExitFailed;
};

// The application object of the running setup program.
CInstallApp& TheApp();

}  // namespace app
