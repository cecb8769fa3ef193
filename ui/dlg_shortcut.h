#pragma once
// The shortcut page (template 134): Start-menu shortcut and its folder,
// desktop shortcut.

#include "ui/wizard_page.h"

#include <string>

namespace ui {

// The text the page shows for a Start-menu folder: the folder relative to
// the Start-menu root ("Programs\Maker\Product"), empty for the root itself.
// A folder that does not lie below the root is shown as it is, so that
// storing it gives it back unchanged.
std::wstring StartMenuText(const std::wstring& root, const std::wstring& folder);
// The folder the page stores for a text: the root combined with it (an
// absolute text stands for itself), cut at MAX_PATH.
std::wstring StartMenuFolderOf(const std::wstring& root, const std::wstring& text);

class CDlgShortcut : public WizardPage {
public:
    explicit CDlgShortcut(engine::InstallContext& context) : WizardPage(IDD, context) {}

    void RefreshTexts() override;
    void Relayout(int dx, int dy) override;

    const std::wstring& startMenuRoot() const noexcept { return root_; }

    static constexpr UINT IDD = 134;

protected:
    bool OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void DoDataExchange(qcl::DataExchange& dx) override;

    // Browse: a chosen Start-menu folder replaces the current one.
    void OnBrowse();
    // Asks the folder picker for a Start-menu folder, starting at initial and
    // suggesting the product folder. The chosen folder (relative form in
    // relative), or empty when the user cancelled. Tests replace
    // the dialog.
    virtual std::wstring PickStartMenuFolder(const std::wstring& initial, const std::wstring& suggestedSubfolder,
                                             const std::wstring& title, std::wstring& relative);

private:
    // Folder edit and Browse follow the menu check box.
    void ApplyMenuCheck();

    bool desktop_ = false;
    bool menu_ = false;
    std::wstring relative_;
    std::wstring root_;
};

}  // namespace ui
