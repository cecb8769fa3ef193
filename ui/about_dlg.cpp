#include "ui/about_dlg.h"

#include "lang/catalogue.h"
#include "lang/version_info.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "ui/dpi_images.h"

#include <vector>

namespace ui {
namespace {

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, buffer.data(), length + 1);
    return buffer.data();
}

}  // namespace

bool CAboutDlg::OnInitDialog() {
    qcl::Dialog::OnInitDialog();

    std::wstring caption = lang::LoadMessage(MSG_ABOUT);
    if (caption.empty()) caption = WindowText(hwnd());
    try {
        caption = lang::FormatText(caption, {lang::AppDisplayName(false)});
    } catch (const std::exception&) {
        // A caption that cannot be formatted is shown as it stands.
    }
    ::SetWindowTextW(hwnd(), caption.c_str());

    const lang::VersionInfo record = lang::VersionInfo::OfSetupProgram();
    const std::wstring version = lang::DisplayText(record);
    if (!version.empty()) ::SetDlgItemTextW(hwnd(), IDC_ABOUT_VERSION, version.c_str());
    const std::wstring legal = lang::LegalCopyright(record);
    if (!legal.empty()) ::SetDlgItemTextW(hwnd(), IDC_ABOUT_LEGAL, legal.c_str());

    ::SetDlgItemTextW(hwnd(), IDOK, lang::LoadMessage(MSG_OK).c_str());
    ShowIconFor(WindowDpi(hwnd()));
    return true;
}

void CAboutDlg::ShowIconFor(unsigned dpi) {
    HWND control = FindPictureControl(hwnd(), SS_ICON);
    winutil::IconHandle icon = LoadIconForDpi(IDI_APPLICATION_ICON, 32, 32, dpi);
    if (control == nullptr || !icon) return;
    // The icon the template loaded is the system's shared copy: not ours to
    // destroy.
    ::SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon.get()), 0);
    icon_ = std::move(icon);
}

bool CAboutDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // The box lays itself out for the new dpi; the icon is drawn for it.
    if (message == WM_DPICHANGED) ShowIconFor(LOWORD(wParam));
    return false;
}

}  // namespace ui
