#include "ui/dlg_end.h"

#include "lang/catalogue.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"

namespace ui {

void CDlgEnd::DoDataExchange(qcl::DataExchange& dx) {
    if (!dx.saving() && context().installSucceeded)
        SetItemText(IDC_INFORMATION, lang::LoadMessage(MSG_INSTALLATION_COMPLETE));
}

void CDlgEnd::RefreshTexts() {
    // The result is written again when the frame shows the page.
    SetItemText(IDC_INFORMATION, std::wstring());
    SetItemText(IDC_STATUS_LINE, lang::FormatMessageText(MSG_CLICK_TO_EXIT, {lang::LoadMessage(MSG_EXIT)}));
}

void CDlgEnd::Relayout(int dx, int dy) {
    Widen(IDC_INFORMATION, dx, dy);
    WidenAndLower(IDC_STATUS_LINE, dx, dy);
}

}  // namespace ui
