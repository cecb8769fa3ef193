/*
 * Provides dpi-aware images for the wizard: the window's dpi, a banner bitmap fitted to the dpi,
 * icons loaded at scaled sizes, and a way to find and fill static picture controls. LoadBanner
 * picks the 100, 150 or 200 % banner resource from ImageScaleFor and resamples it only when its
 * size differs from the scaled banner size. ShowBitmap hands a bitmap to a control and keeps it in
 * a handle owned by the caller, so that it lives as long as the control shows it.
 */
#include "ui/dpi_images.h"

#include "res/resource_ids.h"
#include "ui/dpi_rules.h"

namespace ui {
namespace {

// A memory device context, deleted in scope.
class MemoryDC {
public:
    // The DC is compatible with the screen; it can be null, and Resampled checks for that.
    MemoryDC() noexcept : dc_(::CreateCompatibleDC(nullptr)) {}
    ~MemoryDC() {
        if (dc_ != nullptr) ::DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HDC dc_;
};

// A 24-bit bitmap of width x height pixels holding source made to that size
// (halftone, which averages the pixels it drops). Empty on failure.
winutil::GdiObjectHandle Resampled(HBITMAP source, int sourceWidth, int sourceHeight, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    winutil::GdiObjectHandle target(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    MemoryDC from, to;
    // Any failure returns an empty handle, and the wrappers free whatever was created.
    if (!target || from.get() == nullptr || to.get() == nullptr) return {};
    const HGDIOBJ oldFrom = ::SelectObject(from.get(), source);
    // The halftone mode is set, and only then the brush origin is reset, because halftone
    // stretching needs the brush origin set after the mode.
    const HGDIOBJ oldTo = ::SelectObject(to.get(), target.get());
    ::SetStretchBltMode(to.get(), HALFTONE);
    ::SetBrushOrgEx(to.get(), 0, 0, nullptr);
    const bool drawn = ::StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, sourceWidth, sourceHeight,
                                    SRCCOPY) != FALSE;
    ::SelectObject(from.get(), oldFrom);
    ::SelectObject(to.get(), oldTo);
    // Both selections are restored before this check, so neither bitmap stays selected into a DC
    // that is about to be deleted.
    if (!drawn) return {};
    return target;
}

}  // namespace

unsigned WindowDpi(HWND window) noexcept {
    // Looked up: the program also starts on systems without the call.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // The function is looked up only once per process, because the pointer is static.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        // A result of 0 means no dpi could be had for the window, so the screen's dpi is used
        // instead.
        if (dpi != 0) return dpi;
    }
    const winutil::WindowDC screen(nullptr);
    // Without a screen DC, the base dpi is assumed.
    if (!screen) return kBaseDpi;
    const int dpi = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<unsigned>(dpi) : kBaseDpi;
}

// Any scale other than 150 or 200, including 100, gets the base banner.
UINT BannerResourceFor(int scale) noexcept {
    switch (scale) {
    case 150: return IDB_BANNER_150;
    case 200: return IDB_BANNER_200;
    default: return IDB_BANNER;
    }
}

winutil::GdiObjectHandle LoadBanner(unsigned dpi) {
    winutil::GdiObjectHandle picture(::LoadImageW(::GetModuleHandleW(nullptr),
                                                  MAKEINTRESOURCEW(BannerResourceFor(ImageScaleFor(dpi))),
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    BITMAP size{};
    if (!picture || ::GetObjectW(picture.get(), sizeof size, &size) == 0) return {};
    const int width = ScaleToDpi(kBannerWidth, dpi);
    const int height = ScaleToDpi(kBannerHeight, dpi);
    // A resource that already has the scaled size is returned without resampling.
    if (size.bmWidth == width && size.bmHeight == height) return picture;
    winutil::GdiObjectHandle fitted =
        Resampled(static_cast<HBITMAP>(picture.get()), size.bmWidth, size.bmHeight, width, height);
    // A banner of the carried size is better than none.
    return fitted ? std::move(fitted) : std::move(picture);
}

winutil::IconHandle LoadIconForDpi(UINT id, int width, int height, unsigned dpi) {
    return winutil::IconHandle(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                                               IMAGE_ICON, ScaleToDpi(width, dpi),
                                                               ScaleToDpi(height, dpi), 0)));
}

HWND FindPictureControl(HWND dialog, LONG_PTR type) noexcept {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Eight characters hold "Static" and its terminator; a longer class name, cut to seven
        // characters, cannot compare equal.
        wchar_t cls[8] = {};
        ::GetClassNameW(child, cls, 8);
        // SS_TYPEMASK isolates the control's picture type, which must equal the type asked for.
        if (lstrcmpiW(cls, L"Static") == 0 && (::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == type)
            return child;
    }
    return nullptr;
}

void ShowBitmap(HWND control, winutil::GdiObjectHandle& kept, winutil::GdiObjectHandle bitmap) {
    // With no control or no bitmap, nothing changes and kept keeps its old bitmap.
    if (control == nullptr || !bitmap) return;
    const HGDIOBJ previous = reinterpret_cast<HGDIOBJ>(
        ::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.get())));
    // The control returns its previous image, which is deleted here unless kept holds it or it is
    // the new bitmap itself.
    if (previous != nullptr && previous != kept.get() && previous != bitmap.get()) ::DeleteObject(previous);
    // The shown bitmap must outlive its display, so kept takes it over.
    kept = std::move(bitmap);
}

}  // namespace ui
