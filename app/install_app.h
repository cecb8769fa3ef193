#pragma once
// The application object: the one installation context of the run, shared
// by startup, the wizard pages and the installation.

#include "classlib/app.h"
#include "winutil/handles.h"

#include <cstdint>
#include <string>

namespace app {

enum InstalledState : std::int32_t {
    NotInstalled = 0,
    SameVersion = 1,
    OlderVersion = 2,
    NewerVersion = -1,
};

class CInstallApp : public qcl::App {
public:
    CInstallApp();
    ~CInstallApp() override;

    // Startup checks, then the wizard frame, modally. Always false: the
    // program ends when the frame closes.
    bool InitInstance() override;

    HICON ApplicationIconHandle() const noexcept { return icon_.get(); }

    // The installation context.
    InstalledState installedState = NotInstalled;
    std::wstring installedVersionText;
    std::wstring installFolder;
    std::wstring startMenuFolder;
    std::wstring workFolder;
    bool createMenuShortcut = false;
    bool createDesktopShortcut = false;
    bool customMode = false;
    bool installSucceeded = false;
    std::uint64_t installedVersion = 0;
    std::uint16_t productCode = 0;

private:
    winutil::IconHandle icon_;
};

// The application object of the running setup program.
CInstallApp& TheApp();

}  // namespace app
