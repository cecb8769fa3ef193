/*
 * Shows message boxes with an owner chosen by SafeOwner, the application's modeless windows
 * switched off while the box is up, a default icon picked from the buttons, right-to-left reading
 * taken from the owner, and a caption from the caller, the application name or a registered
 * fallback. The box itself comes from a replaceable function pointer that starts as MessageBoxW.
 * The providers are plain function pointers held in file-level state and set by the Set functions.
 */
#include "classlib/message_box.h"

#include "classlib/app.h"
#include "classlib/strings.h"
#include "winutil/paths.h"
#include "winutil/scope_guard.h"

namespace qcl {
namespace {

TextProvider g_captionFallback = nullptr;
FlagProvider g_noOwnerRightToLeft = nullptr;
MessageBoxFunction g_messageBox = ::MessageBoxW;

constexpr UINT kIconMask = MB_ICONMASK;  // 0xF0
constexpr UINT kButtonMask = MB_TYPEMASK;  // 0x0F

UINT WithDefaultIcon(UINT type) {
    if ((type & kIconMask) != 0) return type;
    // MB_YESNO without an icon gains MB_ICONQUESTION, MB_OK gains MB_ICONEXCLAMATION, and
    // MB_RETRYCANCEL stays without one.
    switch (type & kButtonMask) {
    case MB_OK:
    case MB_OKCANCEL:
        return type | MB_ICONEXCLAMATION;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return type | MB_ICONQUESTION;
    default:
        return type;
    }
}

bool IsRightToLeftOwner(HWND owner) {
    if (owner != nullptr) return (::GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
    // Without an owner the registered provider decides; with neither, the box reads left to right.
    return g_noOwnerRightToLeft != nullptr && g_noOwnerRightToLeft();
}

}  // namespace

std::wstring DefaultCaption() {
    if (App* app = App::Current(); app != nullptr && !app->AppName().empty()) return app->AppName();
    if (g_captionFallback != nullptr) {
        std::wstring text = g_captionFallback();
        if (!text.empty()) return text;
    }
    return winutil::FileStem(winutil::ModulePath());
}

int ShowMessageBox(const std::wstring& text, const std::optional<std::wstring>& caption, UINT type) {
    HWND reEnable = nullptr;
    HWND owner = SafeOwner(nullptr, &reEnable);
    App* app = App::Current();
    if (app != nullptr) app->DoEnableModeless(false);
    // The guard runs on every exit, exceptions included, so the disabled top-level window and the
    // modeless windows are switched on again.
    winutil::ScopeExit enableAgain([&] {
        if (reEnable != nullptr) ::EnableWindow(reEnable, TRUE);
        if (app != nullptr) app->DoEnableModeless(true);
    });
    if (owner != nullptr && owner != reEnable) ::EnableWindow(owner, TRUE);

    type = WithDefaultIcon(type);
    if (IsRightToLeftOwner(owner)) type |= MB_RTLREADING;
    // An empty caption counts as none and falls back to DefaultCaption.
    const std::wstring title = caption && !caption->empty() ? *caption : DefaultCaption();
    // A user icon needs MessageBoxIndirect; shown plainly, it is dropped.
    if ((type & kIconMask) == MB_USERICON) type &= ~kIconMask;

    return g_messageBox(owner, text.c_str(), title.c_str(), type);
}

int ShowMessageBox(UINT textId, UINT type) {
    return ShowMessageBox(LoadString(textId), std::nullopt, type);
}

void SetCaptionFallback(TextProvider provider) { g_captionFallback = provider; }
void SetNoOwnerRightToLeft(FlagProvider provider) { g_noOwnerRightToLeft = provider; }

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
    MessageBoxFunction previous = g_messageBox;
    // Null restores MessageBoxW; the previous function is returned so that a caller can put it
    // back.
    g_messageBox = function ? function : ::MessageBoxW;
    return previous;
}

}  // namespace qcl
