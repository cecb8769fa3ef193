/*
 * Implements both directions of dialog data exchange: each call looks up a control by id,
 * remembers it as the last control, and either writes the member into the control or reads the
 * control into the member. Validation failures surface through Fail, which throws
 * ValidationFailed, so a saving exchange stops at the first failing field with the focus on its
 * control.
 */
#include "classlib/data_exchange.h"

#include "classlib/message_box.h"
#include "classlib/strings.h"
#include "classlib/string_ids.h"

namespace qcl {
namespace {

bool IsEdit(HWND control) {
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    return ::lstrcmpiW(className, L"Edit") == 0;
}

bool IsRadioButton(HWND control) {
    // A control that declares itself a radio button through WM_GETDLGCODE counts whatever its
    // style; otherwise the BS_ type bits decide.
    if (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) return true;
    const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    return style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON;
}

}  // namespace

HWND DataExchange::Control(int id) {
    HWND control = ::GetDlgItem(dialog_, id);
    // Stored even when null, so a missing control leaves Fail nothing to focus rather than an
    // older control.
    lastControl_ = control;
    return control;
}

void DataExchange::Text(int id, std::wstring& value) {
    HWND control = Control(id);
    if (control == nullptr) return;
    if (saveAndValidate_) {
        const int length = ::GetWindowTextLengthW(control);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        const int read = ::GetWindowTextW(control, text.data(), length + 1);
        // The text read can be shorter than the reported length, so the string is cut to what was
        // read; a failed read leaves it empty.
        text.resize(static_cast<size_t>(read > 0 ? read : 0));
        value = std::move(text);
    } else {
        ::SetWindowTextW(control, value.c_str());
    }
}

void DataExchange::Check(int id, bool& value) {
    HWND control = Control(id);
    if (control == nullptr) return;
    if (saveAndValidate_) {
        value = ::SendMessageW(control, BM_GETCHECK, 0, 0) != BST_UNCHECKED;
    } else {
        ::SendMessageW(control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void DataExchange::Radio(int firstId, int& value) {
    HWND first = Control(firstId);
    if (first == nullptr) return;
    // Starting at -1 makes a group with no checked button read as none.
    if (saveAndValidate_) value = -1;
    int index = 0;
    // The group runs from the first button to the next control that starts a
    // group of its own.
    for (HWND control = first; control != nullptr; control = ::GetWindow(control, GW_HWNDNEXT)) {
        if (control != first && (::GetWindowLongPtrW(control, GWL_STYLE) & WS_GROUP)) break;
        if (!IsRadioButton(control)) continue;
        if (saveAndValidate_) {
            if (::SendMessageW(control, BM_GETCHECK, 0, 0) != BST_UNCHECKED) value = index;
        } else {
            ::SendMessageW(control, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        // Only radio buttons are counted: in a group of radio, static, checked radio the value is
        // 1.
        ++index;
    }
}

void DataExchange::Text(int id, std::wstring& value, size_t maxChars) {
    if (!saveAndValidate_) {
        Text(id, value);
        // lastControl_ is the control the plain Text call just looked up; the limit is sent only
        // to edit controls.
        if (lastControl_ != nullptr && IsEdit(lastControl_))
            ::SendMessageW(lastControl_, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
        return;
    }
    // A copy is read so that value keeps its old content on failure, since Fail throws before the
    // assignment.
    std::wstring entered = value;
    Text(id, entered);
    // With maxChars 10 and 12 typed characters, the message shows 10 and Fail throws.
    if (entered.size() > maxChars) {
        std::wstring format;
        if (!TryLoadString(IDS_QCL_MAX_CHARS, format)) format = L"Please enter no more than %1 characters.";
        ShowMessageBox(FormatString(format, {std::to_wstring(maxChars)}), std::nullopt, MB_ICONEXCLAMATION);
        Fail();
    }
    value = std::move(entered);
}

void DataExchange::Fail() {
    if (lastControl_ != nullptr) {
        ::SetFocus(lastControl_);
        // Selecting all the text lets the user retype the value at once.
        if (IsEdit(lastControl_)) ::SendMessageW(lastControl_, EM_SETSEL, 0, -1);
    }
    throw ValidationFailed{};
}

}  // namespace qcl
