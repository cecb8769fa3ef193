#pragma once
// The application object: one per process, constructed during static
// initialisation, run by the program's entry point.

#include <windows.h>

#include <string>

namespace qcl {

class App {
public:
    App();
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The one application object of the process, or null before it exists.
    static App* Current() noexcept;

    // Startup hook. Returning false ends the program without a message loop,
    // with ExitCode() as the process's exit code.
    virtual bool InitInstance() { return true; }
    virtual int ExitCode() const { return 0; }

    // The application name, the default caption of message boxes. Until it is
    // set it is the executable's file name without folder and extension.
    const std::wstring& AppName() const noexcept { return appName_; }
    void SetAppName(std::wstring name) { appName_ = std::move(name); }

    HWND MainWindow() const noexcept { return mainWindow_; }
    void SetMainWindow(HWND window) noexcept { mainWindow_ = window; }

    HINSTANCE Instance() const noexcept;

    // Switches the application's modeless windows off and on around a modal
    // message box. The base has none.
    virtual void DoEnableModeless(bool enable) {}

    // Runs InitInstance and, when it returns true, a message loop until
    // WM_QUIT. Returns the exit code.
    int Run();

private:
    std::wstring appName_;
    HWND mainWindow_ = nullptr;
};

// The application icon, as the program's icon provider gives it (null when
// none is registered). Message boxes and the main window's big icon use it.
using IconProvider = HICON (*)();
void SetIconProvider(IconProvider provider);
HICON ApplicationIcon();

// The entry point's body: runs App::Current(), or returns 0 without one.
int RunApplication();

// The owner a modal box should have when no parent is given: the main
// window's last active pop-up, or null. When the owner's top-level window is
// enabled and differs from the owner it is disabled, and returned in
// disabledTopLevel so that the caller enables it again.
HWND SafeOwner(HWND parent, HWND* disabledTopLevel);

}  // namespace qcl
