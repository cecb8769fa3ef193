/*
 * Maps the context's quick-or-custom choice onto the mode page's two radio buttons and back, and
 * supplies the page's localised texts and its stretched layout.
 */
#include "ui/dlg_mode.h"

#include "lang/catalogue.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"

namespace ui {

void CDlgMode::DoDataExchange(qcl::DataExchange& dx) {
    if (!dx.saving()) mode_ = context().customMode ? 1 : 0;
    dx.Radio(IDC_QUICK_RADIO, mode_);
    // Only index 1 stores custom, so both 0 and the -1 of no ticked button store quick.
    if (dx.saving()) context().customMode = mode_ == 1;
}

void CDlgMode::RefreshTexts() {
    SetItemText(IDC_MODE_GROUP, lang::LoadMessage(MSG_INSTALLATION_METHOD));
    SetItemText(IDC_QUICK_RADIO, lang::LoadMessage(MSG_QUICK_INSTALLATION));
    SetItemText(IDC_CUSTOM_RADIO, lang::LoadMessage(MSG_CUSTOM_INSTALLATION));
    SetItemText(IDC_STATUS_LINE, lang::FormatMessageText(MSG_CLICK_NEXT, {lang::LoadMessage(MSG_NEXT)}));
}

void CDlgMode::Relayout(int dx, int dy) {
    Widen(IDC_MODE_GROUP, dx);
    Widen(IDC_QUICK_RADIO, dx);
    Widen(IDC_CUSTOM_RADIO, dx);
    WidenAndLower(IDC_STATUS_LINE, dx, dy);
}

}  // namespace ui
