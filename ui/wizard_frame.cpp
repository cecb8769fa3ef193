#include "ui/wizard_frame.h"

#include "classlib/app.h"
#include "classlib/message_box.h"
#include "engine/install_rules.h"
#include "engine/journal_volume.h"
#include "lang/catalogue.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "ui/about_dlg.h"
#include "ui/dpi_images.h"
#include "winutil/known_folders.h"
#include "winutil/security.h"

#include <utility>

namespace ui {
namespace {

// Posted to the frame after a change of dpi: the pictures follow once the
// dialog has laid itself out for the new dpi.
constexpr UINT kShowPicturesMessage = WM_APP + 23;


// A child's rectangle in its parent's client coordinates.
RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    if (child == nullptr) return r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void SetText(HWND window, const std::wstring& text) {
    if (window != nullptr) ::SetWindowTextW(window, text.c_str());
}

// The box of a refused place: message names it (its %1). False, for the
// caller to return.
bool RefusedInBox(unsigned message, const std::wstring& place) {
    std::wstring text;
    try {
        text = lang::FormatMessageText(message, {place});
    } catch (const std::exception&) {
        text = place;
    }
    qcl::ShowMessageBox(text, std::nullopt, MB_OK | MB_ICONSTOP);
    return false;
}

// Refuses, in a box that names the folder, places others could tamper
// with: an installation folder they may write, a maker's data folder
// another user made; and a drive the run's journal cannot be kept on, or
// found again after a restart. False then: nothing starts, the page stays.
bool PlacesAccepted(const engine::InstallContext& context) {
    std::wstring folder;
    if (!engine::FolderVolumesHoldJournal(context.installFolder, folder))
        return RefusedInBox(MSG_VOLUME_CANNOT_HOLD_JOURNAL, folder);
    engine::PlaceRefusal refusal = engine::PlaceRefusal::None;
    try {
        refusal = engine::RefuseInstallPlaces(context.installFolder, winutil::CommonDataFolder(), engine::ProbePlace,
                                              winutil::FolderLetsOthersWrite, folder);
    } catch (...) {
        return true;  // no data folder on this system: the installation says so itself
    }
    if (refusal == engine::PlaceRefusal::None) return true;
    return RefusedInBox(refusal == engine::PlaceRefusal::InstallFolderOthersMayWrite ? MSG_FOLDER_OTHERS_MAY_WRITE
                                                                                      : MSG_FOREIGN_MAKER_FOLDER,
                        folder);
}

}  // namespace

CInstallDlg::CInstallDlg(engine::InstallContext& context, const engine::InstallEnvironment& environment)
    : qcl::Dialog(IDD_INSTALL_FRAME),
      context_(context),
      start_(context),
      mode_(context),
      folder_(context, environment),
      shortcut_(context),
      progress_(context, environment),
      end_(context) {}

WizardPage& CInstallDlg::PageAt(int index) {
    switch (index) {
    case kStartPage: return start_;
    case kModePage: return mode_;
    case kFolderPage: return folder_;
    case kShortcutPage: return shortcut_;
    case kProgressPage: return progress_;
    default: return end_;
    }
}

WizardPage* CInstallDlg::page(int index) const noexcept {
    return index >= 0 && index < kPageCount ? pages_[static_cast<size_t>(index)] : nullptr;
}

bool CInstallDlg::RunInstallation() { return progress_.DoInstall(); }

void CInstallDlg::ShowAbout() {
    CAboutDlg about;
    about.DoModal(hwnd());
}

std::wstring CInstallDlg::AboutMenuText() {
    std::wstring text;
    try {
        text = lang::FormatMessageText(MSG_ABOUT, {lang::AppDisplayName(false)});
    } catch (const std::exception&) {
        return std::wstring();
    }
    if (text.empty()) return text;
    if (lang::CurrentLanguage().rightToLeft) return L"..." + text;
    return L"&" + text + L"...";
}

bool CInstallDlg::OnInitDialog() {
    qcl::Dialog::OnInitDialog();
    if (qcl::App* app = qcl::App::Current()) app->SetMainWindow(hwnd());
    ::SetWindowTextW(hwnd(), lang::AppDisplayName(true).c_str());

    if (HMENU menu = ::GetSystemMenu(hwnd(), FALSE)) {
        const std::wstring about = AboutMenuText();
        if (!about.empty()) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(menu, MF_STRING, IDM_ABOUT, about.c_str());
        }
        // The frame keeps its size: no maximising or sizing from the menu.
        ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
        ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    }
    if (HICON icon = qcl::ApplicationIcon())
        ::SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    for (int i = 0; i < kPageCount; ++i) {
        WizardPage& p = PageAt(i);
        p.Create(hwnd());
        pages_[static_cast<size_t>(i)] = &p;
    }
    // Tab goes down the page first, then through the buttons under it.
    for (int i = kPageCount - 1; i >= 0; --i)
        ::SetWindowPos(pages_[static_cast<size_t>(i)]->hwnd(), HWND_TOP, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    // (The start page drew its flags for the same dpi.)
    ShowFramePictures(WindowDpi(hwnd()));
    LayoutPages();
    CentreOnScreen();
    RefreshTexts();
    ShowPage(kStartPage);
    if (context_.installedState == engine::NewerVersion) {
        // The wizard can only be left: Cancel takes the focus and Enter.
        ::EnableWindow(Item(IDOK), FALSE);
        ::SetFocus(Item(IDCANCEL));
        ::SendMessageW(hwnd(), DM_SETDEFID, IDCANCEL, 0);
    }
    // The focus is set.
    return false;
}

void CInstallDlg::ShowPicturesFor(unsigned dpi) {
    ShowFramePictures(dpi);
    start_.ShowFlagsFor(dpi);
}

void CInstallDlg::ShowFramePictures(unsigned dpi) {
    // The banner is the frame's only bitmap.
    ShowBitmap(FindPictureControl(hwnd(), SS_BITMAP), banner_, LoadBanner(dpi));
    // The caption's small icon (the large one comes from the application).
    winutil::IconHandle small = LoadIconForDpi(IDI_APPLICATION_ICON, 16, 16, dpi);
    if (small) {
        ::SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
        smallIcon_ = std::move(small);
    }
}

void CInstallDlg::LayoutPages() {
    HWND frame = hwnd();
    RECT client{};
    ::GetClientRect(frame, &client);
    const RECT banner = ChildRect(frame, Item(IDC_FRAME_BANNER_BACKGROUND));
    const RECT line = ChildRect(frame, Item(IDC_FRAME_LINE));

    RECT area{banner.right, client.top, client.right, line.top};
    for (WizardPage* p : pages_) {
        if (p == nullptr || p->hwnd() == nullptr) continue;
        ::SetWindowPos(p->hwnd(), nullptr, area.left, area.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
        const RECT r = ChildRect(frame, p->hwnd());
        ::UnionRect(&area, &area, &r);
    }
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    const int dX = areaWidth - (client.right - banner.right);
    const int dY = areaHeight - (line.top - client.top);

    RECT window{};
    ::GetWindowRect(frame, &window);
    ::SetWindowPos(frame, nullptr, 0, 0, (window.right - window.left) + dX, (window.bottom - window.top) + dY,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);

    for (WizardPage* p : pages_) {
        if (p == nullptr || p->hwnd() == nullptr) continue;
        RECT own{};
        ::GetWindowRect(p->hwnd(), &own);
        ::MoveWindow(p->hwnd(), area.left, area.top, areaWidth, areaHeight, FALSE);
        p->Relayout(areaWidth - (own.right - own.left), areaHeight - (own.bottom - own.top));
    }

    ShiftChildEdges(frame, Item(IDC_FRAME_BANNER_BACKGROUND), 0, 0, 0, dY);
    ShiftChildEdges(frame, Item(IDC_FRAME_LINE), 0, dY, dX, dY);
    for (int id : {IDC_FRAME_BACK, IDOK, IDCANCEL}) ShiftChildEdges(frame, Item(id), dX, dY, dX, dY);
}

void CInstallDlg::CentreOnScreen() {
    RECT window{};
    ::GetWindowRect(hwnd(), &window);
    MONITORINFO monitor{sizeof monitor};
    if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    ::SetWindowPos(hwnd(), nullptr, work.left + ((work.right - work.left) - width) / 2,
                   work.top + ((work.bottom - work.top) - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CInstallDlg::ShowPage(int requested) {
    WizardPage* old = page(current_);
    if (old != nullptr) {
        if (!old->UpdateData(true)) return false;
        if (requested > current_ && !old->AcceptsGoingOn()) return false;
        ::ShowWindow(old->hwnd(), SW_HIDE);
    }
    const int target = TargetPage(current_, requested, context_.customMode);
    WizardPage* next = page(target);
    if (next == nullptr) {
        // No such page: stay where the wizard was.
        if (old != nullptr) ::ShowWindow(old->hwnd(), SW_SHOW);
        return false;
    }
    if (target != current_) next->UpdateData(false);
    current_ = target;
    ::ShowWindow(next->hwnd(), SW_SHOW);
    UpdateButtons();
    return true;
}

void CInstallDlg::UpdateButtons() {
    UpdateButtonTexts();
    const ButtonState state = ButtonsOn(current_, context_.installSucceeded);
    ::EnableWindow(Item(IDC_FRAME_BACK), state.backEnabled ? TRUE : FALSE);
    ::EnableWindow(Item(IDOK), state.nextEnabled ? TRUE : FALSE);
    ::SetFocus(Item(state.defaultButton));
    ::SendMessageW(hwnd(), DM_SETDEFID, static_cast<WPARAM>(state.defaultButton), 0);
}

void CInstallDlg::UpdateButtonTexts() {
    const ButtonState state = ButtonsOn(current_, context_.installSucceeded);
    SetText(Item(IDOK), state.nextInstalls ? lang::LoadMessage(MSG_INSTALL) : lang::LoadMessage(MSG_NEXT) + L"  >");
    SetText(Item(IDC_FRAME_BACK), L"<  " + lang::LoadMessage(MSG_BACK));
    SetText(Item(IDCANCEL), lang::LoadMessage(state.cancelIsExit ? MSG_EXIT : MSG_CANCEL));
}

void CInstallDlg::RefreshTexts() {
    ::SetWindowTextW(hwnd(), lang::AppDisplayName(true).c_str());
    if (HMENU menu = ::GetSystemMenu(hwnd(), FALSE)) {
        const std::wstring about = AboutMenuText();
        // Only an item that was added is replaced.
        if (::GetMenuState(menu, IDM_ABOUT, MF_BYCOMMAND) != static_cast<UINT>(-1))
            ::ModifyMenuW(menu, IDM_ABOUT, MF_BYCOMMAND | MF_STRING, IDM_ABOUT, about.c_str());
    }
    UpdateButtonTexts();
    for (WizardPage* p : pages_)
        if (p != nullptr && p->hwnd() != nullptr) p->RefreshTexts();
}

void CInstallDlg::OnOK() {
    if (installing_) return;
    // With a newer version installed the wizard can only be left: a posted
    // IDOK is ignored as Enter and the disabled Next are.
    if (context_.installedState == engine::NewerVersion) return;
    if (current_ != kProgressPage || context_.installSucceeded) {
        ShowPage(current_ + 1);
        return;
    }
    if (!PlacesAccepted(context_)) return;
    for (int id : {IDC_FRAME_BACK, IDOK, IDCANCEL}) ::EnableWindow(Item(id), FALSE);
    // The installation may let messages through (progress drawing): keys
    // and the close box must not navigate or end the wizard meanwhile.
    installing_ = true;
    context_.installSucceeded = RunInstallation();
    installing_ = false;
    // Even when the page refuses to be left, the buttons follow the result.
    if (!ShowPage(kProgressPage)) UpdateButtons();
    ::EnableWindow(Item(IDCANCEL), TRUE);
}

void CInstallDlg::OnCancel() {
    if (installing_) return;
    switch (OnLeave(context_.installSucceeded, context_.installedState, current_)) {
    case LeaveAction::EndOk:
        EndDialog(IDOK);
        return;
    case LeaveAction::EndCancel:
        EndDialog(IDCANCEL);
        return;
    case LeaveAction::Ask:
        if (qcl::ShowMessageBox(lang::LoadMessage(MSG_CONFIRM_LEAVE), std::nullopt,
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
            EndDialog(IDCANCEL);
        return;
    }
}

bool CInstallDlg::OnCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_FRAME_BACK && code == BN_CLICKED) {
        if (!installing_) ShowPage(current_ - 1);
        return true;
    }
    return false;
}

bool CInstallDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == IDM_ABOUT) {
            // Not while the installation runs (it may let messages through
            // as it draws its progress).
            if (!installing_) ShowAbout();
            result = 0;
            return true;
        }
        return false;
    case WM_INITMENUPOPUP:
        if (HIWORD(lParam) != 0) {  // the system menu
            HMENU menu = reinterpret_cast<HMENU>(wParam);
            if (::IsIconic(hwnd()))
                ::EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
            else
                ::EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
            result = 0;
            return true;
        }
        return false;
    case WM_DPICHANGED:
        // The dialog itself takes the suggested size and lays its controls
        // out again for the new dpi; the pictures follow after that.
        pendingDpi_ = LOWORD(wParam);
        ::PostMessageW(hwnd(), kShowPicturesMessage, 0, 0);
        return false;
    case kShowPicturesMessage:
        if (pendingDpi_ != 0) ShowPicturesFor(std::exchange(pendingDpi_, 0));
        result = 0;
        return true;
    case WM_GETMINMAXINFO: {
        // Maximising never changes the frame's size.
        WINDOWPLACEMENT placement{sizeof placement};
        if (hwnd() != nullptr && ::GetWindowPlacement(hwnd(), &placement)) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const RECT& r = placement.rcNormalPosition;
            info->ptMaxSize = {r.right - r.left, r.bottom - r.top};
            info->ptMaxPosition = {r.left, r.top};
            result = 0;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

}  // namespace ui
