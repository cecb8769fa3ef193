#include "ui/dlg_mode.h"

#include "lang/catalogue.h"
#include "res/resource_ids.h"

namespace ui {

void CDlgMode::DoDataExchange(qcl::DataExchange& dx) {
    if (!dx.saving()) mode_ = context().customMode ? 1 : 0;
    dx.Radio(IDC_QUICK_RADIO, mode_);
    if (dx.saving()) context().customMode = mode_ == 1;
}

void CDlgMode::RefreshTexts() {
    SetItemText(IDC_MODE_GROUP, lang::LoadMessage(15));
    SetItemText(IDC_QUICK_RADIO, lang::LoadMessage(16));
    SetItemText(IDC_CUSTOM_RADIO, lang::LoadMessage(17));
    SetItemText(IDC_STATUS_LINE, lang::FormatMessageText(106, {lang::LoadMessage(6)}));
}

void CDlgMode::Relayout(int dx, int dy) {
    Widen(IDC_MODE_GROUP, dx);
    Widen(IDC_QUICK_RADIO, dx);
    Widen(IDC_CUSTOM_RADIO, dx);
    WidenAndLower(IDC_STATUS_LINE, dx, dy);
}

}  // namespace ui
