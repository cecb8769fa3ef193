#pragma once
// The mode page (template 136): quick or custom installation.

#include "ui/wizard_page.h"

namespace ui {

class CDlgMode : public WizardPage {
public:
    explicit CDlgMode(engine::InstallContext& context) : WizardPage(IDD, context) {}

    void RefreshTexts() override;
    void Relayout(int dx, int dy) override;

    static constexpr UINT IDD = 136;

protected:
    void DoDataExchange(qcl::DataExchange& dx) override;

private:
    // -1 before the first exchange or with no button ticked, 0 quick, 1 custom.
    int mode_ = -1;
};

}  // namespace ui
