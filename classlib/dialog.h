#pragma once
// Dialog windows from templates: modal frames and modeless child pages, with
// command dispatch and data exchange between controls and members.

#include "classlib/data_exchange.h"

#include <windows.h>

namespace qcl {

class Dialog {
public:
    explicit Dialog(UINT templateId) noexcept : templateId_(templateId) {}
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally (owner: parent, or the application's safe owner)
    // and returns the value given to EndDialog, or -1 when it cannot be created.
    INT_PTR DoModal(HWND parent = nullptr);
    // Creates the dialog modeless, as a child of parent when its template says
    // WS_CHILD. False when the window cannot be created.
    bool Create(HWND parent);
    // Destroys a modeless window (done by the destructor too).
    void Destroy();

    HWND hwnd() const noexcept { return hwnd_; }
    UINT templateId() const noexcept { return templateId_; }
    HWND Item(int id) const noexcept { return ::GetDlgItem(hwnd_, id); }

    // Moves data between controls and members through DoDataExchange. With
    // saveAndValidate, a failed validation returns false and stores nothing
    // further; the failing control has the focus again.
    bool UpdateData(bool saveAndValidate = true);

    // Ends a modal dialog with result; a modeless one is hidden and keeps the
    // result (EndResult).
    void EndDialog(INT_PTR result);
    // The result given to EndDialog since the window was created, if any.
    bool Ended() const noexcept { return ended_; }
    INT_PTR EndResult() const noexcept { return endResult_; }

    // The object behind a window created by this class, or null.
    static Dialog* FromHandle(HWND window) noexcept;

protected:
    // Default: UpdateData(false); returns true to let Windows set the focus.
    virtual bool OnInitDialog();
    // Default: UpdateData(true), then EndDialog(IDOK) when it succeeded.
    virtual void OnOK();
    // Default: EndDialog(IDCANCEL).
    virtual void OnCancel();
    // WM_COMMAND other than IDOK and IDCANCEL. True when handled.
    virtual bool OnCommand(WORD id, WORD code, HWND control) { return false; }
    // Any other message. True when handled, with the result in result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) { return false; }
    virtual void DoDataExchange(DataExchange& dx) {}

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    UINT templateId_;
    HWND hwnd_ = nullptr;
    bool modal_ = false;
    bool ended_ = false;
    INT_PTR endResult_ = 0;
};

}  // namespace qcl
