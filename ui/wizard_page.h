#pragma once
// What every page of the wizard offers its frame: creation as a child dialog,
// data exchange with the installation context (qcl::Dialog::UpdateData),
// texts reloaded in the current language, and a relayout after the frame has
// made the page larger.

#include "classlib/dialog.h"
#include "engine/install_context.h"

#include <string>

namespace ui {

class WizardPage : public qcl::Dialog {
public:
    WizardPage(UINT templateId, engine::InstallContext& context) noexcept
        : qcl::Dialog(templateId), context_(context) {}

    // Reloads every text of the page in the current language.
    virtual void RefreshTexts() {}
    // The page has grown by (dx, dy): widen, move or stretch its controls.
    virtual void Relayout(int dx, int dy) {}
    // Asked when Next leaves the page, once its data are stored: false
    // keeps the page (the page has told the user why).
    virtual bool AcceptsGoingOn() { return true; }

protected:
    engine::InstallContext& context() const noexcept { return context_; }

    // Moves the edges of a control by the given pixels, without repaint.
    void ShiftEdges(int id, int left, int top, int right, int bottom);
    // The control's right edge + dx (and bottom edge + dy).
    void Widen(int id, int dx, int dy = 0) { ShiftEdges(id, 0, 0, dx, dy); }
    void Move(int id, int dx, int dy) { ShiftEdges(id, dx, dy, dx, dy); }
    // The status line under the page: right edge + dx, then down by dy.
    void WidenAndLower(int id, int dx, int dy) { ShiftEdges(id, 0, dy, dx, dy); }

    void SetItemText(int id, const std::wstring& text);
    void EnableItem(int id, bool enable);

private:
    engine::InstallContext& context_;
};

// Moves the edges of a child window of parent by the given pixels (parent
// client coordinates), without repaint.
void ShiftChildEdges(HWND parent, HWND child, int left, int top, int right, int bottom);

}  // namespace ui
