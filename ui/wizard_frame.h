#pragma once
// The wizard frame: banner, page area, Back, Next and Cancel, and the six
// pages it shows one at a time.

#include "classlib/dialog.h"
#include "engine/install_context.h"
#include "engine/install_environment.h"
#include "ui/dlg_end.h"
#include "ui/progress_page.h"
#include "ui/dlg_mode.h"
#include "ui/dlg_path.h"
#include "ui/dlg_shortcut.h"
#include "ui/dlg_start.h"
#include "ui/navigation.h"
#include "winutil/handles.h"

#include <array>
#include <string>

namespace ui {

class CInstallDlg : public qcl::Dialog {
public:
    // environment: the places and sources of the space check and of the
    // installation (by default the machine's own).
    explicit CInstallDlg(engine::InstallContext& context, const engine::InstallEnvironment& environment = {});

    // Switches to a page (quick installation passes over the folder and
    // shortcut pages). False when the current page refuses its data; nothing
    // changes then.
    bool ShowPage(int requested);
    // Every text of the frame and its pages in the current language.
    void RefreshTexts();

    int currentPage() const noexcept { return current_; }
    WizardPage* page(int index) const noexcept;

    CDlgStart& startPage() noexcept { return start_; }
    CDlgMode& modePage() noexcept { return mode_; }
    CDlgPath& folderPage() noexcept { return folder_; }
    CDlgShortcut& shortcutPage() noexcept { return shortcut_; }
    CDlgInstall& progressPage() noexcept { return progress_; }
    CDlgEnd& finishPage() noexcept { return end_; }

    // The system-menu text of the About box in the current language.
    static std::wstring AboutMenuText();

    // Shows the banner, the window's small icon and the flags of the
    // language list drawn for dpi.
    void ShowPicturesFor(unsigned dpi);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // The page shown at an index; the frame's own pages unless a derived
    // frame puts others in their place.
    virtual WizardPage& PageAt(int index);
    // Runs the installation on the progress page; true on success.
    virtual bool RunInstallation();
    // Shows the About box modally.
    virtual void ShowAbout();

private:
    // The banner and the caption's small icon for dpi.
    void ShowFramePictures(unsigned dpi);
    void LayoutPages();
    void CentreOnScreen();
    void UpdateButtonTexts();
    void UpdateButtons();

    engine::InstallContext& context_;
    CDlgStart start_;
    CDlgMode mode_;
    CDlgPath folder_;
    CDlgShortcut shortcut_;
    CDlgInstall progress_;
    CDlgEnd end_;
    std::array<WizardPage*, kPageCount> pages_{};
    int current_ = -1;
    // The installation is running: Enter, Escape and the close box wait.
    bool installing_ = false;
    // The banner and the caption's small icon shown, drawn for the dpi of
    // the frame.
    winutil::GdiObjectHandle banner_;
    winutil::IconHandle smallIcon_;
    // The dpi of the last change of dpi, whose pictures are shown once the
    // dialog has laid itself out again (0: none pending).
    unsigned pendingDpi_ = 0;
};

}  // namespace ui
