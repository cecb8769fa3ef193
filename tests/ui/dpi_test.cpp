// The wizard at other dpi: which carried pictures a dpi takes, the banner,
// the icon and the flags drawn for it, and a change of dpi while the frame
// is open.
#include "ui_test_support.h"

#include "res/resource_ids.h"
#include "ui/about_dlg.h"
#include "ui/dpi_images.h"
#include "ui/dpi_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace ui_tests;

namespace {

// Each case pairs a dpi with the carried picture scale ImageScaleFor must pick. The halfway dpis
// 120 and 168 check that a tie goes to the larger scale. Dpi 0 and the values below 96 and above
// 192 check that the result stays at the smallest or largest scale.
TEST(DpiRules, PicturesOfTheNearestScale) {
    struct Case {
        unsigned dpi;
        int scale;
    } cases[] = {
        {0, 100},    // not known: as 96
        {72, 100},   // below 100 %
        {96, 100},   {119, 100},
        {120, 150},  // 125 %, halfway: the larger
        {121, 150},  {144, 150}, {167, 150},
        {168, 200},  // 175 %, halfway: the larger
        {192, 200},  {288, 200},  // above 200 %
    };
    // Streaming c.dpi into the expectation names the failing dpi, since one loop covers every
    // case.
    for (const Case& c : cases) EXPECT_EQ(ui::ImageScaleFor(c.dpi), c.scale) << c.dpi;
}

// The expected values are length × dpi / 96, rounded half up: 87 at 144 is 130.5, giving 131; 171
// at 144 is 256.5, giving 257; 18 at 120 is 22.5, giving 23. Dpi 0 leaves a length as it is, and
// -3 at 144 is -4.5, giving -5, so a half rounds away from zero.
TEST(DpiRules, LengthsAtADpiRoundHalfUp) {
    struct Case {
        int length;
        unsigned dpi;
        int scaled;
    } cases[] = {
        {87, 96, 87},   {87, 144, 131},  {171, 144, 257}, {87, 192, 174}, {171, 192, 342},
        {18, 120, 23},  {12, 120, 15},   {30, 144, 45},   {87, 0, 87},    {0, 144, 0},
        {-3, 144, -5},  // as far from zero as +3
    };
    for (const Case& c : cases) EXPECT_EQ(ui::ScaleToDpi(c.length, c.dpi), c.scaled) << c.length << " at " << c.dpi;
    // ScaleToPercent must agree with ScaleToDpi at the matching dpi: 150 % gives 87 → 131 and 171
    // → 257, the same as 144 dpi above, and 12 at 150 % is exactly 18.
    EXPECT_EQ(ui::ScaleToPercent(87, 150), 131);
    EXPECT_EQ(ui::ScaleToPercent(171, 150), 257);
    EXPECT_EQ(ui::ScaleToPercent(12, 150), 18);
    EXPECT_EQ(ui::ScaleToPercent(87, 100), 87);
}

// A null handle or one GetObjectW cannot read gives 0×0, so a size check fails as an expectation
// instead of reading garbage.
SIZE BitmapSize(HGDIOBJ bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof info, &info) == 0) return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

// The pixels of a bitmap as 32-bit colours, top row first.
std::vector<DWORD> Pixels(HBITMAP bitmap) {
    // The bitmap's own size fixes how many pixels are asked for.
    const SIZE size = BitmapSize(bitmap);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.cx;
    // A negative height asks GetDIBits for top-down rows, so index 0 is the top-left pixel.
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The pixel count is computed in size_t, so width times height cannot overflow an int.
    std::vector<DWORD> pixels(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
    HDC screen = ::GetDC(nullptr);
    // GetDIBits converts through a device context; the screen's DC is borrowed and given back at
    // once.
    const int rows = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(size.cy), pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    // Fewer rows than the height means the read failed. The result is then empty, which the caller
    // checks before comparing pictures.
    if (rows != size.cy) pixels.clear();
    return pixels;
}

// The sizes are ScaleToDpi of 87×171. At 120 dpi, 87 × 1.25 = 108.75 rounds to 109. At 168 dpi,
// 171 × 1.75 = 299.25 rounds to 299. At 240 dpi, 87 × 2.5 = 217.5 rounds to 218. Dpis 120, 168 and
// 240 have no carried picture of their own.
TEST(DpiImages, BannerHasTheBannersSizeAtEveryDpi) {
    struct Case {
        unsigned dpi;
        SIZE size;
    } cases[] = {
        {96, {87, 171}},  {120, {109, 214}}, {144, {131, 257}},
        {168, {152, 299}}, {192, {174, 342}}, {240, {218, 428}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        winutil::GdiObjectHandle banner = ui::LoadBanner(c.dpi);
        ASSERT_TRUE(banner);
        const SIZE size = BitmapSize(banner.get());
        EXPECT_EQ(size.cx, c.size.cx);
        EXPECT_EQ(size.cy, c.size.cy);
    }
}

TEST(DpiImages, BannerOfACarriedScaleIsThePictureItself) {
    // 100 %, 150 % and 200 % show the carried pictures pixel for pixel: the
    // drawing and the program's rounding agree, and nothing is stretched.
    for (int scale : ui::kImageScales) {
        SCOPED_TRACE(scale);
        // LR_CREATEDIBSECTION loads the resource as a DIB section, keeping its own pixel format
        // instead of converting it to the screen's.
        winutil::GdiObjectHandle carried(::LoadImageW(::GetModuleHandleW(nullptr),
                                                      MAKEINTRESOURCEW(ui::BannerResourceFor(scale)), IMAGE_BITMAP, 0,
                                                      0, LR_CREATEDIBSECTION));
        ASSERT_TRUE(carried);
        const SIZE size = BitmapSize(carried.get());
        EXPECT_EQ(size.cx, ui::ScaleToPercent(ui::kBannerWidth, scale));
        EXPECT_EQ(size.cy, ui::ScaleToPercent(ui::kBannerHeight, scale));
        // The scale is turned back into a dpi (scale / 100 × the base dpi), so LoadBanner is asked
        // for exactly the dpi of this carried picture.
        winutil::GdiObjectHandle shown = ui::LoadBanner(static_cast<unsigned>(scale) * ui::kBaseDpi / 100);
        ASSERT_TRUE(shown);
        const std::vector<DWORD> expected = Pixels(static_cast<HBITMAP>(carried.get()));
        ASSERT_FALSE(expected.empty());
        // Every pixel must match, not just the size, so a banner that was stretched to the right
        // size would still fail.
        EXPECT_TRUE(Pixels(static_cast<HBITMAP>(shown.get())) == expected);
    }
    // The three are different pictures, not one resource three times.
    EXPECT_NE(ui::BannerResourceFor(100), ui::BannerResourceFor(150));
    EXPECT_NE(ui::BannerResourceFor(150), ui::BannerResourceFor(200));
}

// GetIconInfo hands out its own colour and mask bitmaps, which the caller must delete. A
// monochrome icon has no colour bitmap, and its mask is measured instead.
SIZE IconSize(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !::GetIconInfo(icon, &info)) return {0, 0};
    const SIZE size = BitmapSize(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask);
    if (info.hbmColor != nullptr) ::DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) ::DeleteObject(info.hbmMask);
    return size;
}

// The expected sizes are the nominal size scaled by dpi / 96: the 16-pixel icon at 144 dpi gives
// 24, and the 18×12 flag at 144 dpi gives 27×18 and at 192 dpi gives 36×24.
TEST(DpiImages, IconsOfTheDpisSize) {
    struct Case {
        UINT id;
        int width, height;
        unsigned dpi;
        SIZE size;
    } cases[] = {
        {IDI_APPLICATION_ICON, 32, 32, 96, {32, 32}},  {IDI_APPLICATION_ICON, 32, 32, 144, {48, 48}},
        {IDI_APPLICATION_ICON, 32, 32, 192, {64, 64}}, {IDI_APPLICATION_ICON, 16, 16, 144, {24, 24}},
        {IDI_FLAG_FIRST, 18, 12, 96, {18, 12}},        {IDI_FLAG_FIRST, 18, 12, 144, {27, 18}},
        {IDI_FLAG_FIRST, 18, 12, 192, {36, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " at " << c.dpi);
        winutil::IconHandle icon = ui::LoadIconForDpi(c.id, c.width, c.height, c.dpi);
        ASSERT_TRUE(icon);
        const SIZE size = IconSize(icon.get());
        EXPECT_EQ(size.cx, c.size.cx);
        EXPECT_EQ(size.cy, c.size.cy);
    }
    EXPECT_FALSE(ui::LoadIconForDpi(159, 18, 12, 96));  // no such icon
}

TEST(DpiImages, TheScreenHasTheDpiTheRunAsksFor) {
    // Run by tests/ui/at_dpi.sh, which sets the prefix's dpi: the cases
    // around it did run at that dpi.
    const char* asked = std::getenv("QU_TEST_DPI");
    // A plain run sets no QU_TEST_DPI, and the check is skipped rather than failed.
    if (asked == nullptr) GTEST_SKIP() << "no dpi asked for";
    EXPECT_EQ(ui::WindowDpi(nullptr), static_cast<unsigned>(std::atoi(asked)));
}

// The language is reset before and after each test, so one that switches language cannot change
// the texts the next one sees.
class DpiFrameTest : public ::testing::Test {
protected:
    void SetUp() override { lang::SetLanguage(lang::kEnglish); }
    void TearDown() override { lang::SetLanguage(lang::kEnglish); }

    // Delivers what the frame posted to itself.
    static void Pump() {
        // PeekMessageW with PM_REMOVE returns at once on an empty queue, so Pump drains this
        // thread's queue and never blocks.
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    static SIZE BannerShown(HWND frame) {
        // The banner's size is read from the bitmap the SS_BITMAP control currently shows, not
        // from the frame's own state.
        HWND banner = ui::FindPictureControl(frame, SS_BITMAP);
        return BitmapSize(reinterpret_cast<HGDIOBJ>(::SendMessageW(banner, STM_GETIMAGE, IMAGE_BITMAP, 0)));
    }
    static SIZE FlagCells(const qcl::ComboBoxEx& list) {
        int cx = 0, cy = 0;
        // The flag cell size is the icon size of the combo box's image list; no list gives 0×0.
        HIMAGELIST images = reinterpret_cast<HIMAGELIST>(::SendMessageW(list.hwnd(), CBEM_GETIMAGELIST, 0, 0));
        if (images == nullptr || !::ImageList_GetIconSize(images, &cx, &cy)) return {0, 0};
        return {cx, cy};
    }
    TestContext context;
};

TEST_F(DpiFrameTest, PicturesFollowAChangeOfDpi) {
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    const unsigned dpi = ui::WindowDpi(frame.hwnd());
    const qcl::ComboBoxEx& list = static_cast<ui::CDlgStart*>(frame.page(ui::kStartPage))->languages();
    // Each language's image index is recorded before the change. value_or(-2) stands for an item
    // without an image, so a flag lost in the rebuild still shows as a difference.
    ASSERT_EQ(list.Count(), 15);
    std::vector<int> images;
    for (int i = 0; i < list.Count(); ++i) images.push_back(list.ItemImage(i).value_or(-2));

    SIZE banner = BannerShown(frame.hwnd());
    EXPECT_EQ(banner.cx, ui::ScaleToDpi(ui::kBannerWidth, dpi));
    EXPECT_EQ(banner.cy, ui::ScaleToDpi(ui::kBannerHeight, dpi));
    SIZE cells = FlagCells(list);
    EXPECT_EQ(cells.cx, ui::ScaleToDpi(18, dpi));
    EXPECT_EQ(cells.cy, ui::ScaleToDpi(12, dpi));
    HICON small = reinterpret_cast<HICON>(::SendMessageW(frame.hwnd(), WM_GETICON, ICON_SMALL, 0));
    EXPECT_EQ(IconSize(small).cx, ui::ScaleToDpi(16, dpi));

    // The window moves to a monitor of twice the dpi: the system suggests a
    // rectangle; the pictures follow once the frame has handled the change.
    const unsigned twice = dpi * 2;
    RECT window{};
    ::GetWindowRect(frame.hwnd(), &window);
    // The suggested rectangle keeps the top-left corner and doubles the width and height.
    RECT suggested{window.left, window.top, window.left + 2 * (window.right - window.left),
                   window.top + 2 * (window.bottom - window.top)};
    ::SendMessageW(frame.hwnd(), WM_DPICHANGED, MAKEWPARAM(twice, twice), reinterpret_cast<LPARAM>(&suggested));
    Pump();
    banner = BannerShown(frame.hwnd());
    EXPECT_EQ(banner.cx, ui::ScaleToDpi(ui::kBannerWidth, twice));
    EXPECT_EQ(banner.cy, ui::ScaleToDpi(ui::kBannerHeight, twice));
    cells = FlagCells(list);
    EXPECT_EQ(cells.cx, ui::ScaleToDpi(18, twice));
    EXPECT_EQ(cells.cy, ui::ScaleToDpi(12, twice));
    // The rebuilt image list must again hold all 15 flags.
    EXPECT_EQ(list.images().Count(), 15);
    small = reinterpret_cast<HICON>(::SendMessageW(frame.hwnd(), WM_GETICON, ICON_SMALL, 0));
    EXPECT_EQ(IconSize(small).cx, ui::ScaleToDpi(16, twice));
    // Every language keeps its flag, its name and its place.
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.ItemImage(i), images[static_cast<size_t>(i)]);
        // ItemData carries the language, which must still follow the order of kListedLanguages.
        EXPECT_EQ(list.ItemData(i), ui::kListedLanguages[static_cast<size_t>(i)]);
    }

    // And back.
    ::SendMessageW(frame.hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&window));
    Pump();
    banner = BannerShown(frame.hwnd());
    EXPECT_EQ(banner.cx, ui::ScaleToDpi(ui::kBannerWidth, dpi));
    EXPECT_EQ(FlagCells(list).cy, ui::ScaleToDpi(12, dpi));
    ::DestroyWindow(frame.hwnd());
}

// The about box handles WM_DPICHANGED itself: with no Pump, the icon must already be 48×48 (32 ×
// 144 / 96) when SendMessageW returns.
TEST(DpiAboutBox, IconOfTheBoxsDpi) {
    InitControls();
    ui::CAboutDlg about;
    ASSERT_TRUE(about.Create(nullptr));
    HWND control = ui::FindPictureControl(about.hwnd(), SS_ICON);
    ASSERT_NE(control, nullptr);
    const unsigned dpi = ui::WindowDpi(about.hwnd());
    auto shown = [&] { return IconSize(reinterpret_cast<HICON>(::SendMessageW(control, STM_GETICON, 0, 0))); };
    EXPECT_EQ(shown().cx, ui::ScaleToDpi(32, dpi));
    RECT window{};
    ::GetWindowRect(about.hwnd(), &window);
    ::SendMessageW(about.hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&window));
    EXPECT_EQ(shown().cx, 48);
    EXPECT_EQ(shown().cy, 48);
}

}  // namespace
