/*
 * Implements the page helpers: a control's screen rectangle is mapped into the parent's client
 * coordinates before it is moved, and the texts and enabled state of controls are set through the
 * page's own window.
 */
#include "ui/wizard_page.h"

namespace ui {

void ShiftChildEdges(HWND parent, HWND child, int left, int top, int right, int bottom) {
    if (child == nullptr) return;
    // MapWindowPoints with a count of 2 converts both corners of the rectangle at once; MoveWindow
    // then takes the new width and height, not the right and bottom edges.
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    ::MoveWindow(child, r.left + left, r.top + top, (r.right + right) - (r.left + left),
                 (r.bottom + bottom) - (r.top + top), FALSE);
}

void WizardPage::ShiftEdges(int id, int left, int top, int right, int bottom) {
    ShiftChildEdges(hwnd(), Item(id), left, top, right, bottom);
}

void WizardPage::SetItemText(int id, const std::wstring& text) { ::SetDlgItemTextW(hwnd(), id, text.c_str()); }

void WizardPage::EnableItem(int id, bool enable) {
    if (HWND item = Item(id)) ::EnableWindow(item, enable ? TRUE : FALSE);
}

}  // namespace ui
