/*
 * Checks dialog data exchange. ExchangeDialog's DoDataExchange ties four members to an edit, a
 * check box and two radio groups. Create loads the members into the controls, UpdateData(false)
 * loads them again, and UpdateData(true) stores the controls back. Storing follows
 * DoDataExchange's order and stops at the first control that fails. Text over its limit raises one
 * exclamation box, puts focus back on the edit, leaves that member and every later one unchanged,
 * and makes UpdateData return false.
 */
#include "classlib/app.h"
#include "classlib/dialog.h"
#include "test_dialog_ids.h"

#include "support/message_box_capture.h"

#include <gtest/gtest.h>

using testing_support::MessageBoxCapture;

namespace {

class ExchangeDialog : public qcl::Dialog {
public:
    ExchangeDialog() : qcl::Dialog(IDD_TEST_EXCHANGE) {}

    std::wstring folder = L"C:\\Program Files\\Quillon & Ferris";
    bool createShortcut = true;
    // Index within the radio group that starts at IDC_TEST_RADIO_FIRST: 2 checks the third button,
    // and -1 checks none.
    int mode = 2;
    // Index 0 in the group that starts at IDC_TEST_OTHER_RADIO checks that one button.
    int otherMode = 0;

protected:
    void DoDataExchange(qcl::DataExchange& dx) override {
        // The 260 limit is also set on the control as its typing limit, as LoadingSetsEveryControl
        // checks.
        dx.Text(IDC_TEST_EDIT, folder, 260);
        dx.Check(IDC_TEST_CHECK, createShortcut);
        dx.Radio(IDC_TEST_RADIO_FIRST, mode);
        dx.Radio(IDC_TEST_OTHER_RADIO, otherMode);
    }
};

bool IsChecked(HWND dialog, int id) {
    return ::SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND dialog, int id, bool checked) {
    ::SendDlgItemMessageW(dialog, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::wstring ItemText(HWND dialog, int id) {
    wchar_t buffer[600] = {};
    ::GetDlgItemTextW(dialog, id, buffer, 600);
    return buffer;
}

class DataExchangeTest : public ::testing::Test {
protected:
    // The dialog is created with no owner; if creation fails, the last error code is printed.
    void SetUp() override { ASSERT_TRUE(dialog.Create(nullptr)) << ::GetLastError(); }
    ExchangeDialog dialog;
};

TEST_F(DataExchangeTest, LoadingSetsEveryControl) {
    // Created dialogs load their controls from the members.
    HWND h = dialog.hwnd();
    EXPECT_EQ(ItemText(h, IDC_TEST_EDIT), L"C:\\Program Files\\Quillon & Ferris");
    EXPECT_TRUE(IsChecked(h, IDC_TEST_CHECK));
    EXPECT_FALSE(IsChecked(h, IDC_TEST_RADIO_FIRST));
    EXPECT_FALSE(IsChecked(h, IDC_TEST_RADIO_SECOND));
    EXPECT_TRUE(IsChecked(h, IDC_TEST_RADIO_THIRD));
    EXPECT_TRUE(IsChecked(h, IDC_TEST_OTHER_RADIO));
    EXPECT_EQ(::SendDlgItemMessageW(h, IDC_TEST_EDIT, EM_GETLIMITTEXT, 0, 0), 260);

    dialog.createShortcut = false;
    // A mode of -1 must uncheck all three buttons of the group, not leave the earlier one checked.
    dialog.mode = -1;
    ASSERT_TRUE(dialog.UpdateData(false));
    EXPECT_FALSE(IsChecked(h, IDC_TEST_CHECK));
    for (int id : {IDC_TEST_RADIO_FIRST, IDC_TEST_RADIO_SECOND, IDC_TEST_RADIO_THIRD})
        EXPECT_FALSE(IsChecked(h, id));
}

TEST_F(DataExchangeTest, SavingStoresEveryControl) {
    HWND h = dialog.hwnd();
    ::SetDlgItemTextW(h, IDC_TEST_EDIT, L"D:\\Tools\\Kerfline 6");
    SetChecked(h, IDC_TEST_CHECK, false);
    SetChecked(h, IDC_TEST_RADIO_THIRD, false);
    SetChecked(h, IDC_TEST_RADIO_FIRST, true);
    SetChecked(h, IDC_TEST_OTHER_RADIO, false);

    MessageBoxCapture boxes;
    ASSERT_TRUE(dialog.UpdateData(true));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(dialog.folder, L"D:\\Tools\\Kerfline 6");
    EXPECT_FALSE(dialog.createShortcut);
    // Only the first button is checked, so mode stores index 0.
    EXPECT_EQ(dialog.mode, 0);
    EXPECT_EQ(dialog.otherMode, -1);  // nothing checked in that group
}

TEST_F(DataExchangeTest, TextOverTheLimitIsRefusedAndNotStored) {
    HWND h = dialog.hwnd();
    HWND edit = dialog.Item(IDC_TEST_EDIT);
    // The control's own limit only binds typing: a program can set more.
    ::SendMessageW(edit, EM_LIMITTEXT, 0, 0);
    const std::wstring tooLong(261, L'x');
    ::SetWindowTextW(edit, tooLong.c_str());
    ASSERT_EQ(ItemText(h, IDC_TEST_EDIT).size(), 261u);
    SetChecked(h, IDC_TEST_CHECK, false);
    ::SetFocus(dialog.Item(IDC_TEST_CHECK));

    MessageBoxCapture boxes;
    EXPECT_FALSE(dialog.UpdateData(true));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, L"Please enter no more than 260 characters.");
    EXPECT_EQ(boxes.boxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(dialog.folder, L"C:\\Program Files\\Quillon & Ferris");
    // The exchange stopped at the edit: later controls were not stored.
    EXPECT_TRUE(dialog.createShortcut);
    EXPECT_EQ(::GetFocus(), edit);

    // Exactly at the limit is accepted.
    const std::wstring atLimit(260, L'y');
    ::SetWindowTextW(edit, atLimit.c_str());
    EXPECT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.folder, atLimit);
}

}  // namespace
