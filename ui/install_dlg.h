#pragma once
// The wizard frame: banner, page area, Back, Next and Cancel.

#include "classlib/dialog.h"
#include "engine/install_context.h"

namespace ui {

class CInstallDlg : public qcl::Dialog {
public:
    explicit CInstallDlg(engine::InstallContext& context);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    engine::InstallContext& context_;
};

}  // namespace ui
