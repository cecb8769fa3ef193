#pragma once
// The folder page (template 133): the installation folder.

#include "engine/install_environment.h"
#include "ui/wizard_page.h"

#include <string>
#include <utility>

namespace ui {

class CDlgPath : public WizardPage {
public:
    // environment: where the space check looks (by default the machine).
    explicit CDlgPath(engine::InstallContext& context, engine::InstallEnvironment environment = {})
        : WizardPage(IDD, context), environment_(std::move(environment)) {}

    void RefreshTexts() override;
    void Relayout(int dx, int dy) override;
    // Next: the volumes of the installation into the folder chosen must
    // have room for it; a box names the drive that has not (message 171),
    // and the page stays.
    bool AcceptsGoingOn() override;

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
    engine::InstallEnvironment environment_;
    std::wstring folder_;
};

}  // namespace ui
