#pragma once
// The About box (template 100): the setup program's own name, version and
// legal notice, with the maker's contact lines.

#include "classlib/dialog.h"

namespace ui {

class CAboutDlg : public qcl::Dialog {
public:
    CAboutDlg() noexcept : qcl::Dialog(IDD) {}

    static constexpr UINT IDD = 100;

protected:
    bool OnInitDialog() override;
};

}  // namespace ui
