/*
 * The install page of the wizard: it extracts the archive into the chosen folder, recording each
 * placed file in the journal of the earlier installation so that a failure can be rolled back, and
 * then runs the final steps (shortcuts, registry, registration run, installation data). DoInstall
 * drives engine::Extract, whose notifications reach OnNotification and its handlers; they decide
 * each file's placement, queue log lines and move the progress bar. Copy lines and the status path
 * wait in pendingLog_ and pendingStatus_ until FlushCopyLog writes them, once 100 ms have passed
 * since the last flush or sooner when SetStatus or AppendLog writes, so the log keeps its order.
 * temporaryFiles_ points at a list local to DoInstall and is null outside that call.
 */
#include "ui/dlg_install.h"

#include "engine/install_rules.h"
#include "engine/registration.h"
#include "engine/shortcuts.h"
#include "engine/work_folder.h"
#include "lang/catalogue.h"
#include "lang/languages.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "winutil/files.h"
#include "winutil/paths.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <system_error>

namespace ui {
namespace {

using engine::notification;

// A catalogue text with its inserts; the bare entry when it cannot be
// formatted, so that a damaged string table never stops the installation.
std::wstring Message(unsigned id, std::initializer_list<std::wstring> inserts = {}) {
    // Without inserts the entry is loaded directly; with inserts a formatting failure falls back
    // to the same entry without them.
    try {
        return inserts.size() == 0 ? lang::LoadMessage(id) : lang::FormatMessageText(id, inserts);
    } catch (const std::exception&) {
        return lang::LoadMessage(id);
    }
}

// Shows the wait cursor while it lives.
class WaitCursor {
public:
    // SetCursor returns the cursor it replaces; the destructor puts that one back, and copying is
    // deleted so it is restored exactly once.
    WaitCursor() : previous_(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { ::SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// Moves a control by (x, y) and grows it by (w, h), without repainting.
void MoveControl(HWND page, HWND control, int x, int y, int w, int h) {
    // A missing control is ignored, so a template without it still lays out.
    if (control == nullptr) return;
    // GetWindowRect gives screen coordinates; MapWindowPoints turns both corners into the page's
    // client coordinates, which SetWindowPos expects for a child. Example: a control at (10, 20),
    // 100 x 30, moved by (0, 5) and grown by (8, 0) ends at (10, 25), 108 x 30.
    RECT r;
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    ::SetWindowPos(control, nullptr, r.left + x, r.top + y, r.right - r.left + w, r.bottom - r.top + h,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// A path in a buffer of 260 characters with its file name removed; false
// when nothing could be removed.
bool FolderOf(const std::wstring& path, std::wstring& folder) {
    // The buffer holds 260 characters with the terminator, so longer or empty paths are refused;
    // the zeroed buffer keeps the copy terminated. Example: "C:\App\a.exe" gives "C:\App".
    if (path.empty() || path.size() >= MAX_PATH) return false;
    wchar_t buffer[MAX_PATH] = {};
    path.copy(buffer, MAX_PATH - 1);
    if (!::PathRemoveFileSpecW(buffer)) return false;
    folder = buffer;
    return true;
}

// Keeps the other attributes and adds read-only; a file that cannot be read is left alone.
void AddReadOnly(const std::wstring& path) {
    if (path.empty()) return;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

// Read, write and delete for Users on one file, not inherited.
constexpr std::uint32_t kSharedFileAccessMask = 0x13019F;

// How often the lines of the copy reach the log at most.
constexpr unsigned long long kCopyLogPeriodMs = 100;

}  // namespace

// An empty environment makes DoInstall fall back to the archive resource of the current language
// and the machine's shortcut and sample folders.
CDlgInstall::CDlgInstall(engine::InstallContext& context) : CDlgInstall(context, engine::InstallEnvironment{}) {}

CDlgInstall::CDlgInstall(engine::InstallContext& context, engine::InstallEnvironment environment)
    : WizardPage(IDD_PAGE_INSTALL, context), environment_(std::move(environment)) {}

// The bar counts 0 to 100, the range of engine::ProgressPercent, and stays hidden until an
// installation starts.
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

// Only on loading, and only before a successful installation: after success the log of the run
// stays on the page.
void CDlgInstall::DoDataExchange(qcl::DataExchange& dx) {
    if (!dx.saving() && !context().installSucceeded) PrepareLog();
}

void CDlgInstall::RefreshTexts() { SetStatus(Message(MSG_CLICK_TO_INSTALL, {Message(MSG_INSTALL)})); }

// The log grows with the page both ways; the bar and the status line move down by dy and widen by
// dx, so they stay below it.
void CDlgInstall::Relayout(int dx, int dy) {
    MoveControl(hwnd(), Item(kLogId), 0, 0, dx, dy);
    MoveControl(hwnd(), Item(kProgressId), 0, dy, dx, 0);
    MoveControl(hwnd(), Item(kStatusId), 0, dy, dx, 0);
}

// Pending copy lines and path go out first, so a late flush cannot overwrite this status.
void CDlgInstall::SetStatus(const std::wstring& text) {
    FlushCopyLog();
    ::SetDlgItemTextW(hwnd(), kStatusId, text.c_str());
}

// Client width minus the edit's left (LOWORD) and right (HIWORD) margins and 2 pixels. Example:
// 400 wide with margins 4 and 4 gives 390.
int CDlgInstall::HeadingWidth() const {
    HWND edit = Item(kLogId);
    RECT client{};
    ::GetClientRect(edit, &client);
    const DWORD margins = static_cast<DWORD>(::SendMessageW(edit, EM_GETMARGINS, 0, 0));
    return client.right - client.left - LOWORD(margins) - HIWORD(margins) - 2;
}

// Queued copy lines are written first so lines stay in order. Plain text is added as given
// (callers append CRLF); heading or empty text becomes a full-width heading line.
void CDlgInstall::AppendLog(const std::wstring& text, bool heading) {
    FlushCopyLog();
    HWND edit = Item(kLogId);
    if (edit == nullptr) return;
    std::wstring line = text;
    if (heading || text.empty()) {
        // The edit's font is selected into the DC so measured widths match what the edit draws;
        // the old font is put back before the DC is released.
        HDC dc = ::GetDC(edit);
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(edit, WM_GETFONT, 0, 0));
        HGDIOBJ previous = font ? ::SelectObject(dc, font) : nullptr;
        const auto measure = [dc](const std::wstring& s) {
            SIZE size{};
            ::GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
            return static_cast<int>(size.cx);
        };
        line = engine::HeadingLine(text, HeadingWidth(), measure) + L"\r\n";
        if (previous) ::SelectObject(dc, previous);
        ::ReleaseDC(edit, dc);
    }
    ::SendMessageW(edit, EM_SETSEL, 0x7FFFFFFF, -1);
    ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    ::SendMessageW(edit, EM_LINESCROLL, 0, 1);
}

// Each call counts one line, which later sets how far the log scrolls; the text is written only
// when the period has passed.
void CDlgInstall::QueueCopyLog(const std::wstring& text) {
    pendingLog_ += text;
    ++pendingLines_;
    if (::GetTickCount64() - lastLogFlush_ >= kCopyLogPeriodMs) FlushCopyLog();
}

// The time is reset even when nothing waits, so the period always counts from the last flush.
// PathSetDlgItemPathW shortens a long path to fit the status control.
void CDlgInstall::FlushCopyLog() {
    lastLogFlush_ = ::GetTickCount64();
    if (!pendingStatus_.empty()) {
        ::PathSetDlgItemPathW(hwnd(), kStatusId, pendingStatus_.c_str());
        pendingStatus_.clear();
    }
    if (pendingLog_.empty()) return;
    HWND edit = Item(kLogId);
    if (edit != nullptr) {
        ::SendMessageW(edit, EM_SETSEL, 0x7FFFFFFF, -1);
        ::SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(pendingLog_.c_str()));
        ::SendMessageW(edit, EM_LINESCROLL, 0, pendingLines_);
    }
    pendingLog_.clear();
    pendingLines_ = 0;
}

void CDlgInstall::AppendOutcome(bool ok) { AppendLog(Message(ok ? MSG_STEP_OK : MSG_STEP_FAILED) + L"\r\n"); }

// Rebuilds the log: product line, options heading, folder and the chosen shortcuts.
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
    // Scrolls back to the top one line at a time; the check after each step stops the loop if the
    // edit no longer moves.
    while (::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0) != 0) {
        const LRESULT before = ::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
        ::SendMessageW(edit, EM_LINESCROLL, 0, -1);
        if (::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0) >= before) break;  // it does not move
    }
}

// The paths are cleared so the final steps never use paths from an earlier attempt; the empty
// heading line divides this run from the lines above.
bool CDlgInstall::DoInstall() {
    engine::InstallContext& ctx = context();
    records::UninstallLog& journal = ctx.previousInstall;
    mainProgramPath_.clear();
    uninstallerPath_.clear();
    AppendLog(std::wstring(), true);
    WaitCursor wait;
    SetStatus(Message(MSG_PREPARING));

    std::wstring errorText;
    // A work folder that cannot be made ends the run before the bar is shown or temporaryFiles_ is
    // set.
    if (!engine::MakeWorkFolder(ctx.workFolder, errorText)) {
        SetStatus(Message(MSG_INSTALLATION_FAILED, {errorText}));
        AppendLog(errorText + L"\r\n");
        return false;
    }
    const std::wstring samplesFolder = Message(MSG_SAMPLES_FOLDER, {lang::ProductTitle(false)});
    std::vector<std::wstring> temporaryFiles;
    // Points at this local list only for the call; it is set back to null at the end, before the
    // list goes away.
    temporaryFiles_ = &temporaryFiles;
    HWND bar = Item(kProgressId);
    barPosition_ = 0;
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
    ::ShowWindow(bar, SW_SHOW);

    bool ok = false;
    try {
        engine::ArchiveBlock block;
        // The environment's archive source is used when given, else the archive resource of the
        // current language's module.
        if (environment_.archive) {
            block = environment_.archive();
        } else {
            HMODULE module = lang::CurrentLanguage().resourceModule;
            block = engine::FindArchiveResource(module);
        }
        const qu::ByteSpan archive(block.data, block.size);
        journal.SetUninstallKeyLocation(environment_.uninstallKey);
        journal.SetInstallationFolder(ctx.installFolder);
        // Earlier shortcuts are replaced only below the shortcut folders this
        // installation uses: the Start menu and desktops, and the folder
        // chosen for this run's shortcuts.
        records::ProductPlaces places;
        places.shortcutRoots = environment_.shellFolder ? records::ShortcutRoots(environment_.shellFolder)
                                                        : records::MachineShortcutRoots();
        if (!ctx.startMenuFolder.empty()) places.shortcutRoots.push_back(ctx.startMenuFolder);
        journal.SetProductPlaces(std::move(places));
        // An earlier installation in another language left its samples in
        // a folder of that language's name: its entries stay in the log.
        const std::vector<std::wstring> sampleNames = lang::SampleFolderNames();
        journal.SetOtherSampleFolders(
            environment_.shellFolder
                ? records::SampleFolders({environment_.shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY),
                                          environment_.shellFolder(CSIDL_DESKTOPDIRECTORY)},
                                         sampleNames)
                : records::MachineSampleFolders(sampleNames));
        engine::ExtractServices services;
        services.grantUsersAccess = environment_.grantUsersAccess;
        services.shellFolder = environment_.shellFolder;
        // The callback captures the archive span so OnStarted can verify it before any file is
        // written.
        ok = engine::Extract(
            archive, ctx.installFolder, samplesFolder, ctx.workFolder,
            [this, archive](const notification& n) { return OnNotification(n, archive); }, services);
    } catch (...) {
        // Extract reports its own failures; this is one outside it.
        journal.CompleteLast(false);
        AppendOutcome(false);
        SetStatus(Message(MSG_INSTALLATION_FAILED, {engine::ErrorCodeText(engine::ClassifyCurrentException().code)}));
        ok = false;
    }

    // The last copy lines reach the log before any rollback problems are listed.
    FlushCopyLog();
    if (!ok) {
        // On failure the journal undoes what this run placed.
        journal.Rollback();
        // What could not be put back (a backup kept under its own name).
        for (const std::wstring& problem : journal.Problems()) AppendLog(problem + L"\r\n");
    } else {
        // Main program and uninstaller are made read-only; the shortcut, registry and data steps
        // follow and cannot change ok.
        AddReadOnly(mainProgramPath_);
        AddReadOnly(uninstallerPath_);
        // From here on no step undoes the installation: each one that
        // fails only says so in the log.
        if (ctx.createMenuShortcut || ctx.createDesktopShortcut)
            RunFinalStep(MSG_CREATING_SHORTCUTS, &CDlgInstall::CreateShortcuts);
        RunFinalStep(MSG_WRITING_REGISTRY, &CDlgInstall::RegisterProduct);
        RunFinalStep(MSG_WRITING_INSTALLATION_DATA, &CDlgInstall::WriteInstallLog);
        SetStatus(Message(MSG_CLICK_NEXT, {Message(MSG_NEXT)}));
    }
    // Runs after success and failure alike; RemoveDirectoryW removes the work folder only when it
    // is empty.
    DeleteTemporaryFiles();
    temporaryFiles_ = nullptr;
    return ok;
}

// Each notification goes to one handler; kinds without one let extraction go on.
notification::result CDlgInstall::OnNotification(const notification& n, qu::ByteSpan archive) {
    if (n.get<notification::started>()) return OnStarted(archive);
    if (auto begin = n.get<notification::file_begin>()) return OnFileBegin(*begin->entry);
    if (auto created = n.get<notification::file_created>()) {
        context().previousInstall.KeepCreated(created->file);  // a rollback deletes it through that
        return notification::result::proceed;
    }
    if (auto end = n.get<notification::file_end>()) return OnFileEnd(*end->entry);
    if (auto progress = n.get<notification::progress>()) return OnProgress(progress->processed, progress->total);
    if (auto failed = n.get<notification::failed>()) return OnFailed(failed->code);
    return notification::result::proceed;
}

notification::result CDlgInstall::OnStarted(qu::ByteSpan archive) {
    SetStatus(Message(MSG_PREPARING));
    AppendLog(Message(MSG_PREPARING));
    // The archive is checked before any file is written; a failed check throws and no OK line is
    // logged.
    if (!engine::VerifyArchive(archive)) engine::ThrowCompressError(engine::compress_errc::check_failed);
    AppendOutcome(true);
    return notification::result::proceed;
}

// Does nothing without a grantUsersAccess service; every exception is swallowed, as noexcept
// requires.
void CDlgInstall::GrantFileAccess(const std::wstring& path) noexcept {
    // A shared file that cannot be opened to users stays placed as it is.
    try {
        if (environment_.grantUsersAccess) environment_.grantUsersAccess(path, kSharedFileAccessMask, 0);
    } catch (...) {
    }
}

notification::result CDlgInstall::OnFileBegin(const engine::PayloadEntry& entry) {
    engine::InstallContext& ctx = context();
    records::UninstallLog& journal = ctx.previousInstall;
    const std::wstring& path = entry.destination;
    const bool exists = winutil::Exists(path);
    // A file counts as listed only when something is installed and the journal has it from before;
    // with existence and kind this picks the placement.
    const bool listed = ctx.installedState != engine::NotInstalled && journal.WasInstalledBefore(path);
    const engine::Placement placement = engine::DecidePlacement(entry.kind, ctx.installedState, listed, exists);

    // These paths are kept for the shortcuts, the registration run, the read-only step and the
    // installation data.
    if (entry.kind == static_cast<std::uint32_t>(engine::PayloadKind::MainProgram)) mainProgramPath_ = path;
    if (entry.kind == static_cast<std::uint32_t>(engine::PayloadKind::Uninstaller)) uninstallerPath_ = path;
    const bool shared = entry.kind == static_cast<std::uint32_t>(engine::PayloadKind::SharedData);
    if (shared || entry.kind == static_cast<std::uint32_t>(engine::PayloadKind::Sample))
        journal.AddDataFolder(winutil::ParentFolder(path));

    // Skip writes nothing; LeaveShared only opens the existing file to users; KeepShared records
    // it as done at once; WriteTemporary is not journaled but deleted at the end; Write is
    // recorded before the copy.
    switch (placement) {
    case engine::Placement::Skip:
        return notification::result::skip;
    case engine::Placement::LeaveShared:
        GrantFileAccess(path);
        return notification::result::skip;
    case engine::Placement::KeepShared:
        journal.RecordFile(path, static_cast<std::int32_t>(entry.kind), true);
        journal.CompleteLast(true);
        GrantFileAccess(path);
        return notification::result::skip;
    case engine::Placement::WriteTemporary:
        if (temporaryFiles_ != nullptr) temporaryFiles_->push_back(path);
        break;
    case engine::Placement::Write:
        journal.RecordFile(path, static_cast<std::int32_t>(entry.kind), shared);
        break;
    }
    const std::wstring text = Message(MSG_COPYING_FILE, {engine::QuoteSpaces(path)});
    // The same text goes to the status (by its next flush) and to the queued log.
    pendingStatus_ = text;
    QueueCopyLog(text);
    // A file that cannot be backed up is not replaced: it fails, and the
    // installation is undone.
    if (const std::error_code error = journal.LastBackupError()) throw std::system_error(error, "backup");
    return notification::result::proceed;
}

notification::result CDlgInstall::OnFileEnd(const engine::PayloadEntry& entry) {
    // A shared file is opened to users once written; CompleteLast is skipped for TemporaryFile
    // entries, and the OK line is queued, not written at once.
    if (entry.kind == static_cast<std::uint32_t>(engine::PayloadKind::SharedData)) GrantFileAccess(entry.destination);
    if (entry.kind != static_cast<std::uint32_t>(engine::PayloadKind::TemporaryFile))
        context().previousInstall.CompleteLast(true);
    QueueCopyLog(Message(MSG_STEP_OK) + L"\r\n");
    return notification::result::proceed;
}

notification::result CDlgInstall::OnProgress(std::uint64_t processed, std::uint64_t total) {
    // Progress comes with every block of every file; the bar is told only
    // when its position changes (each PBM_SETPOS repaints it).
    if ((!pendingLog_.empty() || !pendingStatus_.empty()) && ::GetTickCount64() - lastLogFlush_ >= kCopyLogPeriodMs)
        FlushCopyLog();
    // The bar gets a message only when the percentage changes.
    const int percent = engine::ProgressPercent(processed, total);
    if (percent != barPosition_) {
        barPosition_ = percent;
        ::SendMessageW(Item(kProgressId), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    }
    return notification::result::proceed;
}

// Marks the last record failed, logs it, and returns cancel so extraction stops.
notification::result CDlgInstall::OnFailed(const std::error_code& code) {
    context().previousInstall.CompleteLast(false);
    AppendOutcome(false);
    SetStatus(Message(MSG_INSTALLATION_FAILED, {engine::ErrorCodeText(code)}));
    return notification::result::cancel;
}

// A step that throws counts as failed and marks the last journal record so; the outcome is logged
// and nothing leaves this method.
void CDlgInstall::RunFinalStep(unsigned message, bool (CDlgInstall::*step)()) {
    SetStatus(Message(message));
    AppendLog(Message(message));
    bool done = false;
    try {
        done = (this->*step)();
    } catch (...) {
        context().previousInstall.CompleteLast(false);
    }
    AppendOutcome(done);
}

// Each shortcut is recorded (0 menu program, 1 menu uninstaller, 2 desktop) before it is made,
// then completed with its link or as failed; a failure does not stop the next one, it only clears
// all.
bool CDlgInstall::CreateShortcuts() {
    engine::InstallContext& ctx = context();
    records::UninstallLog& journal = ctx.previousInstall;
    bool all = true;
    const auto settle = [&](bool created, const std::wstring& link) {
        if (created)
            journal.CompleteLast(true, link.empty() ? std::nullopt : std::optional<std::wstring>(link));
        else
            journal.CompleteLast(false);
        all = all && created;
    };
    const std::wstring title = lang::ProductTitle(true);
    if (ctx.createMenuShortcut) {
        std::wstring link;
        journal.RecordShortcut(0, ctx.startMenuFolder);
        settle(engine::CreateShortcut(mainProgramPath_, ctx.startMenuFolder, title, &link), link);
        link.clear();
        journal.RecordShortcut(1, ctx.startMenuFolder);
        settle(engine::CreateShortcut(uninstallerPath_, ctx.startMenuFolder,
                                      Message(MSG_UNINSTALL_LINK, {lang::ProductTitle(false)}), &link),
               link);
    }
    if (ctx.createDesktopShortcut) {
        std::wstring link;
        const std::wstring desktop = engine::DesktopFolder(environment_.shellFolder);
        // Recorded even without a desktop folder, so the record is completed as failed.
        journal.RecordShortcut(2, desktop);
        // Without a desktop folder there is no place for the link.
        const bool created = !desktop.empty() && engine::CreateShortcut(mainProgramPath_, desktop, title, &link);
        settle(created, link);
    }
    return all;
}

bool CDlgInstall::RegisterProduct() {
    engine::InstallContext& ctx = context();
    records::UninstallLog& journal = ctx.previousInstall;
    // Uninstall entry, product path, file types and the registration run are all tried; a failure
    // of the first two only clears ok.
    bool ok = engine::WriteUninstallEntry(
        environment_.uninstallKey,
        engine::UninstallEntryValues(lang::ProductTitle(true), uninstallerPath_, mainProgramPath_,
                                     static_cast<std::uint32_t>(lang::CurrentLanguage().index)),
        journal);
    try {
        engine::WriteProductPath(environment_.makerRoot, environment_.makerKey, product::ProductPathValueName(),
                                 mainProgramPath_);
    } catch (const std::exception&) {
        ok = false;  // the application cannot find itself: said in the log, the run goes on
    }

    journal.RecordFileTypes();
    std::wstring folder;
    DWORD exitCode = 0;
    if (!FolderOf(mainProgramPath_, folder) ||
        !engine::RunRegistration(mainProgramPath_,
                                 engine::RegistrationCommandLine(mainProgramPath_, ctx.installedVersion), folder,
                                 ctx.installerMutex, exitCode)) {
        journal.CompleteLast(false);
        // After a failed run the installer mutex is taken again if it is no longer owned.
        if (!ctx.installerMutex.owned()) ctx.installerMutex.TryLock();
        return false;
    }
    // Only the registered exit code counts; the shell is told of changed associations only then.
    const bool registered = exitCode == engine::kRegisteredExitCode;
    journal.CompleteLast(registered);
    if (registered) ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    return ok && registered;
}

bool CDlgInstall::WriteInstallLog() {
    engine::InstallContext& ctx = context();
    std::wstring folder;
    // The installation data goes next to the uninstaller; PathAppendW fails when the result would
    // be too long.
    if (!FolderOf(uninstallerPath_, folder)) return false;
    wchar_t buffer[MAX_PATH] = {};
    folder.copy(buffer, MAX_PATH - 1);
    if (!::PathAppendW(buffer, product::kUninstallLogName)) return false;
    return ctx.previousInstall.Write(buffer, ctx.installFolder, ctx.startMenuFolder, lang::ProductTitle(true));
}

void CDlgInstall::DeleteTemporaryFiles() {
    if (temporaryFiles_ != nullptr) {
        for (const auto& path : *temporaryFiles_) winutil::DeleteClearingAttributes(path);
    }
    if (!context().workFolder.empty()) ::RemoveDirectoryW(context().workFolder.c_str());
}

}  // namespace ui
