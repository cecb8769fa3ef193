#pragma once
// The wizard frame: banner, page area, Back, Next and Cancel.

#include "classlib/dialog.h"

namespace ui {

class CInstallDlg : public qcl::Dialog {
public:
    CInstallDlg();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

}  // namespace ui
