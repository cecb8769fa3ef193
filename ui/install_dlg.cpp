/*
 * Sets up the installer's fixed-size frame dialog. On initialisation it becomes the application's
 * main window, takes the application name as its title, loses Maximize and Size from its system
 * menu, and makes Cancel the focused default button. Next does nothing, Cancel ends the dialog,
 * and maximising keeps the window's normal rectangle.
 */
#include "ui/install_dlg.h"

#include "classlib/app.h"
#include "res/resource_ids.h"

namespace ui {

CInstallDlg::CInstallDlg(engine::InstallContext& context) : qcl::Dialog(IDD_INSTALL_FRAME), context_(context) {}

bool CInstallDlg::OnInitDialog() {
    qcl::Dialog::OnInitDialog();
    if (qcl::App* app = qcl::App::Current()) {
        app->SetMainWindow(hwnd());
        ::SetWindowTextW(hwnd(), app->AppName().c_str());
    }
    // The frame keeps its size: no maximising or sizing from the system menu.
    if (HMENU menu = ::GetSystemMenu(hwnd(), FALSE)) {
        ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    }
    if (HICON icon = qcl::ApplicationIcon())
        ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SetFocus(Item(IDCANCEL));
    ::SendMessageW(hwnd(), DM_SETDEFID, IDCANCEL, 0);
    // False tells the dialog manager that the focus is already set, so Cancel keeps it rather than
    // moving to the first tab stop.
    return false;
}

void CInstallDlg::OnOK() {
    // No page follows yet.
}

void CInstallDlg::OnCancel() { EndDialog(IDCANCEL); }

bool CInstallDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_GETMINMAXINFO) {
        // Maximising never changes the frame's size.
        WINDOWPLACEMENT placement{sizeof placement};
        if (hwnd() != nullptr && ::GetWindowPlacement(hwnd(), &placement)) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const RECT& r = placement.rcNormalPosition;
            // For a normal rectangle of (100,50)-(600,450), the maximised size becomes 500 by 400
            // at (100,50), so maximising leaves the frame unchanged.
            info->ptMaxSize = {r.right - r.left, r.bottom - r.top};
            info->ptMaxPosition = {r.left, r.top};
            result = 0;
            return true;
        }
    }
    // Other messages, or a failed placement query, go to default handling.
    return false;
}

}  // namespace ui
