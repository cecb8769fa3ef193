#include "ui/dlg_install.h"

#include "res/resource_ids.h"

namespace ui {

CDlgInstall::CDlgInstall(engine::InstallContext& context) : WizardPage(IDD_PAGE_INSTALL, context) {}

bool CDlgInstall::DoInstall() { return false; }

}  // namespace ui
