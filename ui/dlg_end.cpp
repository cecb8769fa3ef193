#include "ui/dlg_end.h"

#include "lang/catalogue.h"
#include "res/resource_ids.h"

namespace ui {

void CDlgEnd::DoDataExchange(qcl::DataExchange& dx) {
    if (!dx.saving() && context().installSucceeded) SetItemText(IDC_INFORMATION, lang::LoadMessage(120));
}

void CDlgEnd::RefreshTexts() {
    // The result is written again when the frame shows the page.
    SetItemText(IDC_INFORMATION, std::wstring());
    SetItemText(IDC_STATUS_LINE, lang::FormatMessageText(107, {lang::LoadMessage(4)}));
}

void CDlgEnd::Relayout(int dx, int dy) {
    Widen(IDC_INFORMATION, dx, dy);
    WidenAndLower(IDC_STATUS_LINE, dx, dy);
}

}  // namespace ui
