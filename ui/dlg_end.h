#pragma once
// The finish page (template 137): the result and how to leave.

#include "ui/wizard_page.h"

namespace ui {

class CDlgEnd : public WizardPage {
public:
    explicit CDlgEnd(engine::InstallContext& context) : WizardPage(IDD, context) {}

    void RefreshTexts() override;
    void Relayout(int dx, int dy) override;

    static constexpr UINT IDD = 137;

protected:
    void DoDataExchange(qcl::DataExchange& dx) override;
};

}  // namespace ui
