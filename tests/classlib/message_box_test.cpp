/*
 * Tests ShowMessageBox. It picks a default icon for the button set, chooses a caption and an
 * owner, sets right-to-left reading, and brackets the box with App::DoEnableModeless(false) and
 * (true). MessageBoxCapture records each box's text, caption, type and owner, and can return a
 * chosen answer. SetMessageBoxFunction swaps the function that shows the box and returns the
 * previous one, which each test puts back. While a RecordingApp exists, its name and main window
 * feed the box, and its modeless calls are logged.
 */
#include "classlib/app.h"
#include "classlib/message_box.h"
#include "test_dialog_ids.h"
#include "winutil/paths.h"

#include "support/message_box_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using testing_support::MessageBoxCapture;

namespace {

class RecordingApp : public qcl::App {
public:
    std::vector<bool> modelessCalls;
    // Records each argument, so a test can check that every box disables and then re-enables
    // modeless windows.
    void DoEnableModeless(bool enable) override { modelessCalls.push_back(enable); }
};

struct IconCase {
    UINT type;
    UINT expected;
};

TEST(ShowMessageBox, IconDefaultsPerButtonSet) {
    // OK and OK/Cancel get an exclamation icon, and the Yes/No sets get a question icon; the
    // remaining three sets get none. MB_USERICON is removed, while a given icon and other bits
    // such as MB_DEFBUTTON2 pass through.
    const IconCase cases[] = {
        {MB_OK, MB_OK | MB_ICONEXCLAMATION},
        {MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
        {MB_YESNOCANCEL, MB_YESNOCANCEL | MB_ICONQUESTION},
        {MB_YESNO, MB_YESNO | MB_ICONQUESTION},
        {MB_RETRYCANCEL, MB_RETRYCANCEL},
        {MB_ABORTRETRYIGNORE, MB_ABORTRETRYIGNORE},
        {MB_CANCELTRYCONTINUE, MB_CANCELTRYCONTINUE},
        // An icon given by the caller stays; a user icon is dropped.
        {MB_YESNO | MB_ICONSTOP, MB_YESNO | MB_ICONSTOP},
        {MB_OK | MB_ICONINFORMATION | MB_DEFBUTTON2, MB_OK | MB_ICONINFORMATION | MB_DEFBUTTON2},
        {MB_OKCANCEL | MB_USERICON, MB_OKCANCEL},
    };
    for (const auto& c : cases) {
        MessageBoxCapture boxes;
        qcl::ShowMessageBox(L"text", std::nullopt, c.type);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].type, c.expected) << "type 0x" << std::hex << c.type;
    }
}

TEST(ShowMessageBox, ReturnsTheAnswer) {
    // The capture answers IDRETRY, and ShowMessageBox must return that answer unchanged.
    MessageBoxCapture boxes(IDRETRY);
    EXPECT_EQ(qcl::ShowMessageBox(L"again?", std::nullopt, MB_RETRYCANCEL), IDRETRY);
}

TEST(ShowMessageBox, DefaultCaptionBeforeAndAfterTheNameIsSet) {
    MessageBoxCapture boxes;
    const std::wstring stem = winutil::FileStem(winutil::ModulePath());

    // No application object: the fallback text, else the program's name.
    qcl::SetCaptionFallback(nullptr);
    // Without an application object, box a has no fallback and gets the module's file stem. Box
    // b's empty caption is treated as none and takes the fallback's text.
    qcl::ShowMessageBox(L"a", std::nullopt, MB_OK);
    qcl::SetCaptionFallback([] { return std::wstring(L"Install 2.04a"); });
    qcl::ShowMessageBox(L"b", L"", MB_OK);
    qcl::SetCaptionFallback(nullptr);
    {
        RecordingApp app;
        qcl::ShowMessageBox(L"c", std::nullopt, MB_OK);  // the default name
        app.SetAppName(L"Installer \u2013 Kerfline 6.05h");
        qcl::ShowMessageBox(L"d", std::nullopt, MB_OK);
        qcl::ShowMessageBox(L"e", L"Own caption", MB_OK);
        // Only the three boxes shown while app exists reach it, each as a false-then-true pair.
        EXPECT_EQ(app.modelessCalls, (std::vector<bool>{false, true, false, true, false, true}));
    }
    ASSERT_EQ(boxes.boxes().size(), 5u);
    EXPECT_EQ(boxes.boxes()[0].caption, stem);
    EXPECT_EQ(boxes.boxes()[1].caption, L"Install 2.04a");
    EXPECT_EQ(boxes.boxes()[2].caption, stem);
    EXPECT_EQ(boxes.boxes()[3].caption, L"Installer \u2013 Kerfline 6.05h");
    EXPECT_EQ(boxes.boxes()[4].caption, L"Own caption");
}

TEST(ShowMessageBox, ReadingOrderFollowsOwnerOrLanguage) {
    MessageBoxCapture boxes;
    qcl::SetNoOwnerRightToLeft([] { return true; });
    qcl::ShowMessageBox(L"no owner, rtl language", std::nullopt, MB_OK);
    qcl::SetNoOwnerRightToLeft([] { return false; });
    qcl::ShowMessageBox(L"no owner, ltr language", std::nullopt, MB_OK);

    RecordingApp app;
    HWND rtl = ::CreateWindowExW(WS_EX_LAYOUTRTL, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND ltr = ::CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(rtl && ltr);
    // With a main window set, its own layout decides, even though the callback still says
    // right-to-left.
    qcl::SetNoOwnerRightToLeft([] { return true; });  // the owner decides
    app.SetMainWindow(rtl);
    qcl::ShowMessageBox(L"rtl owner", std::nullopt, MB_OK);
    app.SetMainWindow(ltr);
    qcl::ShowMessageBox(L"ltr owner", std::nullopt, MB_OK);
    // The callback and the main window are reset so later tests start with no owner and no
    // language rule.
    qcl::SetNoOwnerRightToLeft(nullptr);
    app.SetMainWindow(nullptr);
    ::DestroyWindow(rtl);
    ::DestroyWindow(ltr);

    ASSERT_EQ(boxes.boxes().size(), 4u);
    EXPECT_TRUE(boxes.boxes()[0].type & MB_RTLREADING);
    EXPECT_FALSE(boxes.boxes()[1].type & MB_RTLREADING);
    EXPECT_EQ(boxes.boxes()[2].owner, rtl);
    EXPECT_TRUE(boxes.boxes()[2].type & MB_RTLREADING);
    EXPECT_EQ(boxes.boxes()[3].owner, ltr);
    EXPECT_FALSE(boxes.boxes()[3].type & MB_RTLREADING);
}

TEST(ShowMessageBox, OwnedByTheMainWindowsLastPopupWhichStaysEnabled) {
    RecordingApp app;
    HWND main = ::CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(main);
    app.SetMainWindow(main);
    // The lambda captures nothing, so it reports what it saw through these statics.
    static HWND seenOwner;
    static BOOL ownerEnabledDuringBox;
    seenOwner = nullptr;
    ownerEnabledDuringBox = FALSE;
    auto previous = qcl::SetMessageBoxFunction([](HWND owner, LPCWSTR, LPCWSTR, UINT) -> int {
        seenOwner = owner;
        ownerEnabledDuringBox = ::IsWindowEnabled(owner);
        return IDOK;
    });
    qcl::ShowMessageBox(L"owned", std::nullopt, MB_OK);
    qcl::SetMessageBoxFunction(previous);
    // With no pop-ups, the main window itself is the owner, and it stays enabled while the box is
    // up.
    EXPECT_EQ(seenOwner, main);
    EXPECT_TRUE(ownerEnabledDuringBox);
    EXPECT_TRUE(::IsWindowEnabled(main));
    app.SetMainWindow(nullptr);
    ::DestroyWindow(main);
}

TEST(ShowMessageBox, ModelessWindowsComeBackWhenTheBoxFails) {
    RecordingApp app;
    auto previous = qcl::SetMessageBoxFunction([](HWND, LPCWSTR, LPCWSTR, UINT) -> int {
        throw std::runtime_error("no box");
    });
    // The exception reaches the caller, and the re-enabling true call is still made on the way
    // out.
    EXPECT_THROW(qcl::ShowMessageBox(L"fails", std::nullopt, MB_OK), std::runtime_error);
    qcl::SetMessageBoxFunction(previous);
    EXPECT_EQ(app.modelessCalls, (std::vector<bool>{false, true}));
}

}  // namespace
