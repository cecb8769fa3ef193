#pragma once
// The progress page (template 135), on which the installation runs.

#include "ui/wizard_page.h"

namespace ui {

class CDlgInstall : public WizardPage {
public:
    explicit CDlgInstall(engine::InstallContext& context);

    // Runs the whole installation; true on success.
    bool DoInstall();
};

}  // namespace ui
