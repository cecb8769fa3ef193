/*
 * Exercises the ComboBoxEx wrapper against a real ComboBoxEx32 control. The fixture registers the
 * common control class and creates the control as a child of a hidden pop-up, and each test
 * attaches a wrapper to it. The checks read back, through the control itself, what the wrapper
 * wrote. Items keep text, image and data independently of each other, and out-of-range indexes
 * give std::nullopt or false. An image list moved into the wrapper is detached from the control
 * when the wrapper is destroyed.
 */
#include "classlib/combo_box_ex.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

namespace {

// A ComboBoxEx32 control in a hidden pop-up of its own.
class ComboBoxExTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The extended combo class must be registered before CreateWindowExW can create a
        // WC_COMBOBOXEXW window.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_USEREX_CLASSES};
        ASSERT_TRUE(::InitCommonControlsEx(&controls));
        // The pop-up has no WS_VISIBLE, so neither it nor the control is ever shown.
        parent = ::CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        control = ::CreateWindowExW(0, WC_COMBOBOXEXW, L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 200, 150, parent,
                                    nullptr, nullptr, nullptr);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override {
        // Destroying the parent also destroys the child control, so one call cleans up both.
        if (parent != nullptr) ::DestroyWindow(parent);
    }
    HWND parent = nullptr;
    HWND control = nullptr;
};

TEST_F(ComboBoxExTest, ItemsKeepTextImageAndData) {
    qcl::ComboBoxEx combo;
    combo.Attach(control);
    EXPECT_EQ(combo.InsertItem(0, L"Français", 0, 0), 0);
    EXPECT_EQ(combo.InsertItem(1, L"English", -1, 1), 1);
    // Index -1 appends, so the item lands at index 2; its 300 characters come back as 255.
    EXPECT_EQ(combo.InsertItem(-1, std::wstring(300, L'x'), 2, 20), 2);
    EXPECT_EQ(combo.Count(), 3);
    EXPECT_EQ(combo.ItemText(0), L"Français");
    EXPECT_EQ(combo.ItemData(1), 1);
    EXPECT_EQ(combo.ItemData(2), 20);
    EXPECT_EQ(combo.ItemText(2), std::wstring(255, L'x'));  // cut to its buffer
    EXPECT_EQ(combo.ItemImage(0), 0);
    EXPECT_EQ(combo.ItemImage(1), -1);
    // Another image for an item (a list drawn for another dpi) keeps its
    // text and data.
    EXPECT_TRUE(combo.SetItemImage(1, 4));
    EXPECT_EQ(combo.ItemImage(1), 4);
    EXPECT_EQ(combo.ItemText(1), L"English");
    EXPECT_EQ(combo.ItemData(1), 1);
    // Index 3 is one past the last item; neither it nor -1 names an item, so the image is not set.
    EXPECT_FALSE(combo.SetItemImage(3, 0));
    EXPECT_FALSE(combo.SetItemImage(-1, 0));
    EXPECT_EQ(combo.ItemImage(3), std::nullopt);
    EXPECT_EQ(combo.ItemData(7), std::nullopt);
    EXPECT_EQ(combo.ItemText(7), std::nullopt);

    EXPECT_EQ(combo.CurSel(), -1);
    combo.SetCurSel(1);
    EXPECT_EQ(combo.CurSel(), 1);
    // A negative width is not kept as given: the width read back is at least zero.
    combo.SetDroppedWidth(-5);
    EXPECT_GE(combo.DroppedWidth(), 0);
    combo.SetDroppedWidth(400);
    EXPECT_EQ(combo.DroppedWidth(), 400);
}

TEST_F(ComboBoxExTest, ImageListIsOwnedAndDetachedBeforeItGoes) {
    HICON icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    {
        qcl::ComboBoxEx combo;
        combo.Attach(control);
        qcl::ImageList images(18, 12, ILC_COLOR24, 8, 1);
        ASSERT_TRUE(images);
        EXPECT_EQ(images.AddIcon(icon), 0);
        EXPECT_EQ(images.AddIcon(nullptr), -1);
        const HIMAGELIST list = images.get();
        combo.SetImageList(std::move(images));
        EXPECT_FALSE(images);  // moved into the combo's owner
        EXPECT_EQ(combo.images().get(), list);
        EXPECT_EQ(combo.images().Count(), 1);
        // The control itself reports the same list handle the wrapper now owns.
        EXPECT_EQ(reinterpret_cast<HIMAGELIST>(::SendMessageW(control, CBEM_GETIMAGELIST, 0, 0)), list);
    }
    // The control outlives its owner object: it no longer shows the list.
    EXPECT_EQ(::SendMessageW(control, CBEM_GETIMAGELIST, 0, 0), 0);
}

}  // namespace
