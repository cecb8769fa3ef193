#pragma once
// Helpers of the wizard tests: a context of their own, a frame whose
// installation and About box are stand-ins, and ways to read and click
// controls.

#include "engine/install_context.h"
#include "engine/install_environment.h"
#include "lang/catalogue.h"
#include "lang/languages.h"
#include "ui/wizard_frame.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui_tests {

inline std::wstring Text(HWND window) {
    if (window == nullptr) return L"<no window>";
    const int length = ::GetWindowTextLengthW(window);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, buffer.data(), length + 1);
    return buffer.data();
}

inline std::wstring ItemText(HWND dialog, int id) { return Text(::GetDlgItem(dialog, id)); }

inline bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

// A button click as the button sends it.
inline void Click(HWND dialog, int id) {
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// An installation context under a mutex name of the test's own.
class TestContext : public engine::InstallContext {
public:
    TestContext()
        : engine::InstallContext(L"qu-ui-tests-" + std::to_wstring(::GetCurrentProcessId()) + L".{ui}") {
        installFolder = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
        createMenuShortcut = true;
        createDesktopShortcut = true;
    }
};

// The environment of a frame test: the free space of every volume unknown
// (the space check refuses nothing), nothing noted for support.
inline engine::InstallEnvironment FrameEnvironment() {
    engine::InstallEnvironment environment;
    environment.volumeFreeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(); };
    environment.noteForSupport = nullptr;
    return environment;
}

// The frame with the installation and the About box replaced by stand-ins,
// and optionally one page replaced by another.
class TestFrame : public ui::CInstallDlg {
public:
    explicit TestFrame(engine::InstallContext& context, const engine::InstallEnvironment& environment = FrameEnvironment())
        : ui::CInstallDlg(context, environment) {}

    bool installResult = true;
    int installCalls = 0;
    // The enabled state of the three buttons while the installation ran.
    bool buttonsEnabledDuringInstall = true;
    int aboutCalls = 0;
    int replacedIndex = -1;
    ui::WizardPage* replacement = nullptr;
    // Sent to the frame while the installation runs, as a page that lets
    // messages through would deliver them.
    std::vector<UINT> commandsDuringInstall;
    // The About entry of the system menu chosen while the installation runs.
    bool aboutDuringInstall = false;

protected:
    ui::WizardPage& PageAt(int index) override {
        if (index == replacedIndex && replacement != nullptr) return *replacement;
        return ui::CInstallDlg::PageAt(index);
    }
    bool RunInstallation() override {
        ++installCalls;
        for (UINT id : commandsDuringInstall)
            ::SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
        if (aboutDuringInstall) ::SendMessageW(hwnd(), WM_SYSCOMMAND, 16, 0);
        buttonsEnabledDuringInstall = ::IsWindowEnabled(Item(IDOK)) || ::IsWindowEnabled(Item(IDCANCEL)) ||
                                      ::IsWindowEnabled(Item(3));
        return installResult;
    }
    void ShowAbout() override { ++aboutCalls; }
};

// The common controls the pages use, registered once per process.
inline void InitControls() {
    static const bool done = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
        return ::InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)done;
}

// Creates and shows the frame; false when it cannot be created.
inline bool Open(TestFrame& frame) {
    InitControls();
    if (!frame.Create(nullptr)) return false;
    ::ShowWindow(frame.hwnd(), SW_SHOW);
    return true;
}

}  // namespace ui_tests
