#pragma once
// Data exchange between dialog controls and members. Loading sets the
// controls from the members; saving reads the controls into the members and
// validates them. A failed validation shows the class library's message,
// puts the focus back on the control and stops the exchange.

#include <windows.h>

#include <string>

namespace qcl {

// Thrown by a failed validation; Dialog::UpdateData catches it.
struct ValidationFailed {};

class DataExchange {
public:
    DataExchange(HWND dialog, bool saveAndValidate) noexcept
        : dialog_(dialog), saveAndValidate_(saveAndValidate) {}

    bool saving() const noexcept { return saveAndValidate_; }
    HWND dialog() const noexcept { return dialog_; }

    // Edit or static text.
    void Text(int id, std::wstring& value);
    // Check box: false unchecked, true checked (an indeterminate box reads as
    // checked).
    void Check(int id, bool& value);
    // Radio group starting at firstId (the control with WS_GROUP) and running
    // to the next WS_GROUP: the index of the checked button, -1 for none.
    void Radio(int firstId, int& value);
    // Validates the text of the control last exchanged: more than maxChars
    // characters is refused with "Please enter no more than %1 characters."
    // On loading, limits the control's text length instead.
    void MaxChars(const std::wstring& value, size_t maxChars);

    // Shows nothing; puts the focus on the last exchanged control and throws
    // ValidationFailed.
    [[noreturn]] void Fail();

private:
    HWND Control(int id);

    HWND dialog_;
    bool saveAndValidate_;
    HWND lastControl_ = nullptr;
};

}  // namespace qcl
