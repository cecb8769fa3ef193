#pragma once
// The folder page (template 133): the installation folder.

#include "ui/wizard_page.h"

#include <string>

namespace ui {

class CDlgPath : public WizardPage {
public:
    explicit CDlgPath(engine::InstallContext& context) : WizardPage(IDD, context) {}

    void RefreshTexts() override;
    void Relayout(int dx, int dy) override;

    static constexpr UINT IDD = 133;

protected:
    bool OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    void DoDataExchange(qcl::DataExchange& dx) override;

    // Browse: the typed folder is stored first; a chosen folder replaces it.
    void OnBrowse();
    // Asks the folder picker for the installation folder, starting at initial
    // and suggesting the product folder below the selection. The chosen
    // folder, or empty when the user cancelled. Tests replace the dialog.
    virtual std::wstring PickInstallFolder(const std::wstring& initial, const std::wstring& suggestedSubfolder,
                                           const std::wstring& title);

private:
    std::wstring folder_;
};

}  // namespace ui
