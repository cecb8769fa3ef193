#pragma once
// The About box (template 100): the setup program's own name, version and
// legal notice, with the maker's contact lines.

#include "classlib/dialog.h"
#include "winutil/handles.h"

namespace ui {

class CAboutDlg : public qcl::Dialog {
public:
    CAboutDlg() noexcept : qcl::Dialog(IDD) {}

    static constexpr UINT IDD = 100;

    // Shows the application icon drawn for dpi (32 x 32 pixels at 96 dpi).
    void ShowIconFor(unsigned dpi);

protected:
    bool OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    winutil::IconHandle icon_;
};

}  // namespace ui
