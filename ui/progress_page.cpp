#include "ui/progress_page.h"

#include "classlib/message_box.h"
#include "ui/space_refusal.h"

#include "engine/install_rules.h"
#include "lang/catalogue.h"
#include "lang/languages.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "winutil/handles.h"

#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <chrono>

namespace ui {
namespace {

// A catalogue text with its inserts, as the installation's own texts.
std::wstring Message(unsigned id, std::initializer_list<std::wstring> inserts = {}) {
    return engine::InstallMessage(id, inserts);
}

// Shows the wait cursor while it lives.
class WaitCursor {
public:
    WaitCursor() : previous_(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { ::SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// Moves a control by (x, y) and grows it by (w, h), without repainting.
void MoveControl(HWND page, HWND control, int x, int y, int w, int h) {
    if (control == nullptr) return;
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    ::SetWindowPos(control, nullptr, r.left + x, r.top + y, r.right - r.left + w, r.bottom - r.top + h,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

}  // namespace

CDlgInstall::CDlgInstall(engine::InstallContext& context) : CDlgInstall(context, engine::InstallEnvironment{}) {}

CDlgInstall::CDlgInstall(engine::InstallContext& context, engine::InstallEnvironment environment)
    : WizardPage(IDD_PAGE_INSTALL, context), environment_(std::move(environment)) {}

bool CDlgInstall::OnInitDialog() {
    HWND bar = Item(kProgressId);
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 100);
    ::ShowWindow(bar, SW_HIDE);
    // A long payload writes more lines than the edit takes by default.
    ::SendMessageW(Item(kLogId), EM_SETLIMITTEXT, 0, 0);
    WizardPage::OnInitDialog();
    RefreshTexts();
    return false;
}

void CDlgInstall::DoDataExchange(qcl::DataExchange& dx) {
    if (!dx.saving() && !context().installSucceeded) PrepareLog();
}

void CDlgInstall::RefreshTexts() { SetStatus(Message(MSG_CLICK_TO_INSTALL, {Message(MSG_INSTALL)})); }

void CDlgInstall::Relayout(int dx, int dy) {
    MoveControl(hwnd(), Item(kLogId), 0, 0, dx, dy);
    MoveControl(hwnd(), Item(kProgressId), 0, dy, dx, 0);
    MoveControl(hwnd(), Item(kStatusId), 0, dy, dx, 0);
}

void CDlgInstall::SetStatus(const std::wstring& text) {
    FlushCopyLog();
    ::SetDlgItemTextW(hwnd(), kStatusId, text.c_str());
    DrawNow();
}

int CDlgInstall::HeadingWidth() const {
    HWND edit = Item(kLogId);
    RECT client{};
    ::GetClientRect(edit, &client);
    const DWORD margins = static_cast<DWORD>(::SendMessageW(edit, EM_GETMARGINS, 0, 0));
    return client.right - client.left - LOWORD(margins) - HIWORD(margins) - 2;
}

void CDlgInstall::AppendLog(const std::wstring& text, bool heading) {
    FlushCopyLog();
    HWND edit = Item(kLogId);
    if (edit == nullptr) return;
    std::wstring line = text;
    if (heading || text.empty()) {
        const winutil::WindowDC dc(edit);
        const winutil::SelectedObject font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
        const auto measure = [&dc](const std::wstring& s) {
            SIZE size{};
            ::GetTextExtentPoint32W(dc.get(), s.c_str(), static_cast<int>(s.size()), &size);
            return static_cast<int>(size.cx);
        };
        line = engine::HeadingLine(text, HeadingWidth(), measure) + L"\r\n";
    }
    ::SendMessageW(edit, EM_SETSEL, 0x7FFFFFFF, -1);
    ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    ::SendMessageW(edit, EM_LINESCROLL, 0, 1);
    DrawNow();
}

void CDlgInstall::QueueCopyLog(const std::wstring& text) {
    pendingLog_ += text;
    ++pendingLines_;
    ShowCopyDue();
}

void CDlgInstall::ShowCopyDue() {
    const unsigned long long now = ::GetTickCount64();
    if (!pendingLog_.empty() && now - lastLogFlush_ >= logWaitMs_) {
        FlushCopyLog();
        return;
    }
    // The file being copied shows at once in the status line, which costs
    // the same however long the log.
    if (!pendingStatus_.empty() && now - lastStatus_ >= engine::kCopyLogPeriodMs) {
        ::PathSetDlgItemPathW(hwnd(), kStatusId, pendingStatus_.c_str());
        pendingStatus_.clear();
        lastStatus_ = now;
        DrawNow();
    }
}

void CDlgInstall::DrawNow() {
    // The installation holds the thread: what changed is drawn at once (the
    // page stays as drawn while the registration run is waited for).
    ::RedrawWindow(hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CDlgInstall::FlushCopyLog() {
    const auto start = std::chrono::steady_clock::now();
    if (!pendingStatus_.empty()) {
        ::PathSetDlgItemPathW(hwnd(), kStatusId, pendingStatus_.c_str());
        pendingStatus_.clear();
    }
    if (pendingLog_.empty()) {
        DrawNow();
        return;
    }
    HWND edit = Item(kLogId);
    if (edit != nullptr) {
        ::SendMessageW(edit, EM_SETSEL, 0x7FFFFFFF, -1);
        ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pendingLog_.c_str()));
        ::SendMessageW(edit, EM_LINESCROLL, 0, pendingLines_);
    }
    pendingLog_.clear();
    pendingLines_ = 0;
    DrawNow();
    // The next batch waits in proportion to what this one cost.
    logWaitMs_ = engine::CopyLogWaitMs(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    lastLogFlush_ = lastStatus_ = ::GetTickCount64();
}

void CDlgInstall::PrepareLog() {
    HWND edit = Item(kLogId);
    if (edit == nullptr) return;
    const auto& ctx = context();
    ::SetWindowTextW(edit, L"");
    AppendLog(Message(MSG_NEW_INSTALLATION, {lang::ProductTitle(true)}) + L"\r\n");
    AppendLog(Message(MSG_INSTALLATION_OPTIONS), true);
    AppendLog(Message(MSG_OPTION_FOLDER, {engine::QuoteSpaces(ctx.installFolder)}) + L"\r\n");
    if (ctx.createMenuShortcut)
        AppendLog(Message(MSG_OPTION_MENU_SHORTCUT, {engine::QuoteSpaces(ctx.startMenuFolder)}) + L"\r\n");
    if (ctx.createDesktopShortcut) AppendLog(Message(MSG_OPTION_DESKTOP_SHORTCUT) + L"\r\n");
    while (::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0) != 0) {
        const LRESULT before = ::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
        ::SendMessageW(edit, EM_LINESCROLL, 0, -1);
        if (::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0) >= before) break;  // it does not move
    }
}

bool CDlgInstall::DoInstall() {
    WaitCursor wait;
    if (RefusedForWantOfSpace(context(), environment_)) return false;
    engine::Installation installation(context(), environment_, *this);
    const bool ok = installation.Run();
    mainProgramPath_ = installation.mainProgramPath();
    uninstallerPath_ = installation.uninstallerPath();
    FlushCopyLog();
    return ok;
}

void CDlgInstall::Alert(const std::wstring& text) {
    FlushCopyLog();
    qcl::ShowMessageBox(text, std::nullopt, MB_OK | MB_ICONEXCLAMATION);
}

bool CDlgInstall::AskRetry(const std::wstring& text) {
    FlushCopyLog();
    return qcl::ShowMessageBox(text, std::nullopt, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

void CDlgInstall::Progress(std::uint64_t processed, std::uint64_t total) {
    if (total == 0) {
        // The copy begins: the bar appears, empty.
        HWND bar = Item(kProgressId);
        barPosition_ = 0;
        ::SendMessageW(bar, PBM_SETPOS, 0, 0);
        ::ShowWindow(bar, SW_SHOW);
        return;
    }
    // Progress comes with every block of every file (tens of thousands of
    // times): nothing here asks the system unless something is to change,
    // not even for the bar's window (under Wine a round trip to its server).
    // The bar is told only when its position changes (each PBM_SETPOS
    // repaints it).
    if (!pendingLog_.empty() || !pendingStatus_.empty()) ShowCopyDue();
    const int percent = engine::ProgressPercent(processed, total);
    if (percent != barPosition_) {
        barPosition_ = percent;
        ::SendMessageW(Item(kProgressId), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    }
}

void CDlgInstall::FileBegun(const std::wstring& text) {
    pendingStatus_ = text;
    QueueCopyLog(text);
}

}  // namespace ui
