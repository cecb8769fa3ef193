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
    // Edit text of at most maxChars characters. Saving refuses a longer text
    // with "Please enter no more than %1 characters." and leaves value as it
    // was; loading also limits the edit control to that length.
    void Text(int id, std::wstring& value, size_t maxChars);
    // Check box: false unchecked, true checked (an indeterminate box reads as
    // checked).
    void Check(int id, bool& value);
    // Radio group starting at firstId (the control with WS_GROUP) and running
    // to the next WS_GROUP: the index of the checked button, -1 for none.
    void Radio(int firstId, int& value);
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
