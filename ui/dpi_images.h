#pragma once
// The wizard's pictures for the dpi a window is drawn at: the banner, the
// application icon and the flags, taken from the scale nearest to that dpi
// (ui/dpi_rules.h).

#include "winutil/handles.h"

#include <windows.h>

namespace ui {

// The banner's size in pixels at 96 dpi.
constexpr int kBannerWidth = 87;
constexpr int kBannerHeight = 171;

// The dpi window is drawn at: its own where the system tells it (Windows 10
// 1607 and later), otherwise the screen's.
unsigned WindowDpi(HWND window) noexcept;

// The banner bitmap resource drawn at a scale of kImageScales.
UINT BannerResourceFor(int scale) noexcept;

// The banner for dpi: the picture of the nearest scale, made exactly the
// banner's size at dpi (halftone) when it is not that already. Empty when
// the resource cannot be loaded.
winutil::GdiObjectHandle LoadBanner(unsigned dpi);

// The icon resource id at width x height pixels of 96 dpi, at dpi: the
// system takes the icon's image of the nearest size (the program carries
// each at 100 %, 150 % and 200 %). Empty when there is no such icon.
winutil::IconHandle LoadIconForDpi(UINT id, int width, int height, unsigned dpi);

// The first static control of dialog that shows a picture of type
// (SS_BITMAP, SS_ICON), or null: the pictures of the templates have no id.
HWND FindPictureControl(HWND dialog, LONG_PTR type) noexcept;

// Puts bitmap into a static bitmap control (which takes its size) and
// deletes what the control showed before unless it is kept, the bitmap
// this caller gave it last time: the template's own bitmap goes the first
// time. kept becomes the new bitmap.
void ShowBitmap(HWND control, winutil::GdiObjectHandle& kept, winutil::GdiObjectHandle bitmap);

}  // namespace ui
