/*
 * Connects dialog windows to Dialog objects: DialogProc receives the object through WM_INITDIALOG,
 * stores it in DWLP_USER and in a window property, routes messages to Dispatch, and cuts both
 * links at WM_NCDESTROY. Dispatch sends OK and Cancel clicks to OnOK and OnCancel, other commands
 * to OnCommand and the rest to OnMessage. modal_ decides whether EndDialog ends the modal loop or
 * only hides a modeless window, and whether Destroy may destroy it.
 */
#include "classlib/dialog.h"

#include "classlib/app.h"

namespace qcl {
namespace {
// The window property that leads from a window to its object.
constexpr wchar_t kObjectProperty[] = L"qcl.Dialog";
}  // namespace

Dialog::~Dialog() { Destroy(); }

INT_PTR Dialog::DoModal(HWND parent) {
    // SafeOwner is asked with no out-parameter, so it disables nothing; DialogBoxParamW disables
    // the owner itself.
    HWND owner = parent != nullptr ? parent : SafeOwner(nullptr, nullptr);
    modal_ = true;
    INT_PTR result = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), owner,
                                       DialogProc, reinterpret_cast<LPARAM>(this));
    modal_ = false;
    // The modal loop has finished and the window is gone, so the handle is dropped.
    hwnd_ = nullptr;
    return result;
}

bool Dialog::Create(HWND parent) {
    // A live window is not created a second time.
    if (hwnd_ != nullptr) return false;
    modal_ = false;
    HWND created = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent,
                                        DialogProc, reinterpret_cast<LPARAM>(this));
    // hwnd_ is set by DialogProc during WM_INITDIALOG, before CreateDialogParamW returns, not from
    // created.
    return created != nullptr;
}

void Dialog::Destroy() {
    // A modal window belongs to its loop and ends through EndDialog, so only modeless windows are
    // destroyed here.
    if (hwnd_ != nullptr && !modal_) ::DestroyWindow(hwnd_);
}

bool Dialog::UpdateData(bool saveAndValidate) {
    if (hwnd_ == nullptr) return false;
    DataExchange dx(hwnd_, saveAndValidate);
    try {
        // Only ValidationFailed is caught; any other exception passes to the caller.
        DoDataExchange(dx);
    } catch (const ValidationFailed&) {
        return false;
    }
    return true;
}

Dialog* Dialog::FromHandle(HWND window) noexcept {
    if (window == nullptr) return nullptr;
    return static_cast<Dialog*>(::GetPropW(window, kObjectProperty));
}

void Dialog::EndDialog(INT_PTR result) {
    if (hwnd_ == nullptr) return;
    // The result is kept because a modeless window stays alive after being hidden, and the owner
    // reads it through Ended and EndResult.
    ended_ = true;
    endResult_ = result;
    if (modal_) {
        ::EndDialog(hwnd_, result);
    } else {
        ::ShowWindow(hwnd_, SW_HIDE);
    }
}

bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        // lParam carries the object given to DialogBoxParamW or CreateDialogParamW; messages sent
        // before WM_INITDIALOG find DWLP_USER still zero and return FALSE.
        self = reinterpret_cast<Dialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd_ = hwnd;
        self->ended_ = false;
        ::SetPropW(hwnd, kObjectProperty, self);
    } else {
        self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (self == nullptr) return FALSE;
    INT_PTR handled = self->Dispatch(message, wParam, lParam);
    // The links are cut after Dispatch so that WM_NCDESTROY itself still reaches the object.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        ::RemovePropW(hwnd, kObjectProperty);
        self->hwnd_ = nullptr;
    }
    return handled;
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog() ? TRUE : FALSE;
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        const HWND control = reinterpret_cast<HWND>(lParam);
        // Buttons, Enter and Escape send BN_CLICKED (0) for IDOK and IDCANCEL.
        if (code == BN_CLICKED && id == IDOK) {
            OnOK();
            return TRUE;
        }
        if (code == BN_CLICKED && id == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        return OnCommand(id, code, control) ? TRUE : FALSE;
    }
    default: {
        LRESULT result = 0;
        if (!OnMessage(message, wParam, lParam, result)) return FALSE;
        ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
        return TRUE;
    }
    }
}

}  // namespace qcl
