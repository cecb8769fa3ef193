#include "classlib/app.h"

#include "winutil/paths.h"

namespace qcl {
namespace {
App* g_current = nullptr;
IconProvider g_iconProvider = nullptr;
}  // namespace

void SetIconProvider(IconProvider provider) { g_iconProvider = provider; }

HICON ApplicationIcon() { return g_iconProvider ? g_iconProvider() : nullptr; }

App::App() : appName_(winutil::FileStem(winutil::ModulePath())) {
    g_current = this;
}

App::~App() {
    if (g_current == this) g_current = nullptr;
}

App* App::Current() noexcept { return g_current; }

HINSTANCE App::Instance() const noexcept { return ::GetModuleHandleW(nullptr); }

int App::Run() {
    if (!InitInstance()) return ExitCode();
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

int RunApplication() {
    App* app = App::Current();
    return app ? app->Run() : 0;
}

HWND SafeOwner(HWND parent, HWND* disabledTopLevel) {
    HWND owner = parent;
    if (owner == nullptr && App::Current()) owner = App::Current()->MainWindow();
    if (owner != nullptr && !::IsWindow(owner)) owner = nullptr;
    // A pop-up cannot be owned by a child window.
    while (owner != nullptr && (::GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);

    // The top of the owner chain is disabled too while the box is up.
    HWND top = owner;
    for (HWND next = owner; next != nullptr; next = ::GetParent(next)) top = next;

    // Without an explicit parent, the box belongs to what the user last used.
    if (parent == nullptr && owner != nullptr) owner = ::GetLastActivePopup(owner);

    if (disabledTopLevel != nullptr) {
        *disabledTopLevel = nullptr;
        if (top != nullptr && top != owner && ::IsWindowEnabled(top)) {
            ::EnableWindow(top, FALSE);
            *disabledTopLevel = top;
        }
    }
    return owner;
}

}  // namespace qcl
