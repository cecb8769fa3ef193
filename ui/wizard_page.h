#pragma once
// What every page of the wizard offers its frame: creation as a child dialog,
// data exchange with the installation context (qcl::Dialog::UpdateData),
// texts reloaded in the current language, and a relayout after the frame has
// made the page larger.

#include "classlib/dialog.h"
#include "engine/install_context.h"

namespace ui {

class WizardPage : public qcl::Dialog {
public:
    WizardPage(UINT templateId, engine::InstallContext& context) noexcept
        : qcl::Dialog(templateId), context_(context) {}

    // Reloads every text of the page in the current language.
    virtual void RefreshTexts() {}
    // The page has grown by (dx, dy): widen, move or stretch its controls.
    virtual void Relayout(int dx, int dy) {}

protected:
    engine::InstallContext& context() const noexcept { return context_; }

private:
    engine::InstallContext& context_;
};

}  // namespace ui
