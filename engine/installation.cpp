/*
 * Runs one installation attempt over the shared InstallContext. Run makes a work folder, starts
 * the on-disk journal and tells journal and log writer which shortcut and sample folders are this
 * run's, then gives Extract the archive and a callback. OnNotification routes each extraction
 * event to a handler that decides the file's placement, journals the change before it happens and
 * holds fileStep_ as the current file's open step until its end or failure. A failed run rolls
 * back; a successful one adds shortcuts, registry values and the uninstall log, whose failures are
 * only logged, then commits.
 */
#include "engine/installation.h"

#include "engine/install_rules.h"
#include "engine/recorded_observer.h"
#include "engine/registration.h"
#include "engine/shortcuts.h"
#include "engine/space_check.h"
#include "engine/work_folder.h"
#include "lang/catalogue.h"
#include "lang/languages.h"
#include "res/message_ids.h"
#include "winutil/files.h"
#include "winutil/known_folders.h"
#include "winutil/paths.h"
#include "winutil/system_error.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <system_error>

namespace engine {
namespace {

// A path in a buffer of 260 characters with its file name removed; false
// when nothing could be removed.
bool FolderOf(const std::wstring& path, std::wstring& folder) {
    // Paths of MAX_PATH characters or more are refused rather than cut, since a cut path would
    // name another folder.
    if (path.empty() || path.size() >= MAX_PATH) return false;
    wchar_t buffer[MAX_PATH] = {};
    path.copy(buffer, MAX_PATH - 1);
    if (!::PathRemoveFileSpecW(buffer)) return false;
    folder = buffer;
    return true;
}

void AddReadOnly(const std::wstring& path) {
    if (path.empty()) return;
    // A file that cannot be found is left as it is; otherwise its other attributes are kept and
    // only read-only is added.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

// Read, write and delete for Users on one file, not inherited.
constexpr std::uint32_t kSharedFileAccessMask = 0x13019F;

// How many files' records are written and flushed together at most: one
// flush of the journal instead of one for each file.
constexpr std::size_t kFilesRecordedAhead = 256;

// Files of these kinds are placed whether or not one is there already, and
// in the installation's own folders: their records can be written ahead.
// Shared data and samples lie where others may write, and what becomes of
// them depends on what is there when their turn comes.
bool RecordableAhead(PayloadKind kind) {
    return kind != PayloadKind::SharedData && kind != PayloadKind::Sample && kind != PayloadKind::TemporaryFile;
}

}  // namespace

ArchiveBlock InstallArchive(const InstallEnvironment& environment) {
    // A test's archive wins; otherwise the archive is the resource of the current language's
    // module.
    if (environment.archive) return environment.archive();
    HMODULE module = lang::CurrentLanguage().resourceModule;
    return FindArchiveResource(module);
}

std::wstring InstallMessage(unsigned id, std::initializer_list<std::wstring> inserts) {
    // When formatting with the inserts throws, the bare message is loaded instead, so a step still
    // gets its text.
    try {
        return inserts.size() == 0 ? lang::LoadMessage(id) : lang::FormatMessageText(id, inserts);
    } catch (const std::exception&) {
        return lang::LoadMessage(id);
    }
}

// observer_ is bound to the wrapper made just before it, which is given noteForSupport, so every
// report of the run goes through that wrapper.
Installation::Installation(InstallContext& context, InstallEnvironment environment, InstallObserver& observer)
    : context_(context),
      environment_(std::move(environment)),
      recorded_(std::make_unique<RecordedObserver>(observer, environment_.noteForSupport)),
      observer_(*recorded_) {
    // Shortcut folders made through CreateFolderChain reach the same folder handlers as the
    // extraction's folder notifications, so both are journalled alike.
    journalFolders_.before = [this](const std::wstring& folder) { OnFolderBegin(folder); };
    journalFolders_.after = [this](const std::wstring& folder, bool created) { OnFolderEnd(folder, created); };
}

void Installation::Note(const std::wstring& text) {
    if (environment_.noteForSupport) environment_.noteForSupport(text);
}

void Installation::NoteError(const std::error_code& code) {
    // Kept for Run, which reads it after a failure to decide whether a full volume is named.
    error_ = code;
    // The system's text for its own codes; the category's words (ASCII) for
    // the extraction's.
    std::wstring text;
    if (code.category() == std::system_category() || code.category() == winutil::hresult_category()) {
        text = winutil::SystemErrorText(code);
    } else {
        const std::string message = std::string(code.category().name()) + ": " + code.message();
        text.assign(message.begin(), message.end());
    }
    // The path of the file being handled is added when there is one, so the note says where the
    // error happened.
    Note(L"Error " + ErrorCodeText(code) + L" (" + text + L")" +
         (currentPath_.empty() ? std::wstring() : L" at " + currentPath_));
}

void Installation::TellSupportLog() {
    // No line is logged when no path is known.
    const std::wstring path = environment_.supportLogPath ? environment_.supportLogPath() : std::wstring();
    if (!path.empty()) observer_.LogLine(InstallMessage(MSG_SUPPORT_LOG, {path}) + L"\r\n", false);
}

void Installation::Outcome(bool ok) {
    observer_.LogLine(InstallMessage(ok ? MSG_STEP_OK : MSG_STEP_FAILED) + L"\r\n", false);
}

void Installation::Step(const std::wstring& text) {
    observer_.Status(text);
    observer_.LogLine(text, false);
}

bool Installation::Run() {
    // Every per-run member is reset first, so a new attempt after a failure starts with no paths,
    // files, folders, byte count, error or cancel left from the last one.
    InstallContext& ctx = context_;
    records::Journal& journal = ctx.journal;
    mainProgramPath_.clear();
    uninstallerPath_.clear();
    temporaryFiles_.clear();
    createdFolders_.clear();
    installedBytes_ = 0;
    currentPath_.clear();
    error_.clear();
    cancelled_ = false;
    Note(L"Installation into " + ctx.installFolder + L"; Start menu " +
         (ctx.createMenuShortcut ? ctx.startMenuFolder : std::wstring(L"(none)")) + L"; desktop shortcut " +
         (ctx.createDesktopShortcut ? L"yes" : L"no") + L"; " + (ctx.customMode ? L"custom" : L"quick") +
         L"; installed state " + std::to_wstring(ctx.installedState));
    observer_.LogLine(std::wstring(), true);
    observer_.Status(InstallMessage(MSG_PREPARING));

    try {
        // A failure here happens before the journal starts, so there is nothing to roll back and
        // the run ends at once.
        ctx.workFolder = MakeWorkFolder();
    } catch (const std::system_error& e) {
        const std::wstring errorText = TempPathErrorText(winutil::Win32Code(e.code()));
        NoteError(e.code());
        observer_.Status(InstallMessage(MSG_INSTALLATION_FAILED, {errorText}));
        observer_.LogLine(errorText + L"\r\n", false);
        TellSupportLog();
        ctx.installOutcome = InstallOutcome::Failed;
        return false;
    }
    // The samples folder takes its name from the current language, with the product title
    // inserted.
    const std::wstring samplesFolder = InstallMessage(MSG_SAMPLES_FOLDER, {lang::ProductTitle(false)});
    observer_.Progress(0, 0);

    bool ok = false;
    try {
        const ArchiveBlock block = InstallArchive(environment_);
        const qu::ByteSpan archive(block.data, block.size);
        journal.SetProductKeys(environment_.keys);
        // Every change from here on is journalled on disk first; no journal,
        // no change.
        records::JournalPlace journalPlace = environment_.journal;
        // An empty parent puts the journal folder at the root of the installation folder's volume.
        if (journalPlace.parent.empty()) journalPlace.parent = records::JournalPlaceOn(ctx.installFolder).parent;
        journal.StartOnDisk(journalPlace, ctx.installFolder, ctx.startMenuFolder, environment_.afterJournalRecord);
        // Earlier shortcuts are replaced only below the shortcut folders this
        // installation uses: the Start menu and desktops, and the folder
        // chosen for this run's shortcuts.
        const formats::PlaceRoots roots = environment_.shellFolder
                                              ? records::PlaceRootsOf(environment_.shellFolder, winutil::SystemFolders())
                                              : records::MachinePlaceRoots();
        std::vector<std::wstring> shortcutRoots = roots.programs;
        shortcutRoots.insert(shortcutRoots.end(), roots.desktops.begin(), roots.desktops.end());
        if (!ctx.startMenuFolder.empty()) shortcutRoots.push_back(ctx.startMenuFolder);
        journal.SetShortcutRoots(shortcutRoots);
        writer_.SetPlaceRoots(roots);
        // An earlier installation in another language left its samples in
        // a folder of that language's name: its entries stay in the log.
        const std::vector<std::wstring> sampleNames = lang::SampleFolderNames();
        // Samples of an earlier run may lie under either the common or the user's desktop, in a
        // folder named for any of the languages.
        writer_.SetOtherSampleFolders(
            environment_.shellFolder
                ? records::SampleFolders({environment_.shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY),
                                          environment_.shellFolder(CSIDL_DESKTOPDIRECTORY)},
                                         sampleNames)
                : records::MachineSampleFolders(sampleNames));
        ExtractServices services;
        services.grantUsersAccess = environment_.grantUsersAccess;
        services.shellFolder = environment_.shellFolder;
        services.staging = environment_.staging;
        // The callback captures the archive so that the started notification can verify it.
        ok = Extract(
            archive, ctx.installFolder, samplesFolder, ctx.workFolder,
            [this, archive](const notification& n) { return OnNotification(n, archive); }, services);
    } catch (...) {
        // Extract reports its own failures; this is one outside it.
        const std::error_code code = ClassifyCurrentException().code;
        // Reported the same way OnFailed reports an extraction failure, so the page shows one
        // failed step and the failure or cancel status.
        NoteError(code);
        fileStep_.Complete(false);
        Outcome(false);
        observer_.Status(cancelled_ ? InstallMessage(MSG_INSTALLATION_CANCELLED)
                                    : InstallMessage(MSG_INSTALLATION_FAILED, {ErrorCodeText(code)}));
        ok = false;
    }

    fileStep_ = records::JournalStep();  // a file still open failed with the run
    if (!ok) {
        // Runs for failures and cancels alike; the journal puts back every change it recorded.
        journal.Rollback();
        Note(L"Rolled back");
        // What could not be put back (a backup kept under its own name).
        for (const std::wstring& problem : journal.Problems()) observer_.LogLine(problem + L"\r\n", false);
        // A volume that filled up all the same (another program wrote
        // meanwhile) is named once everything is back.
        const DWORD code = winutil::Win32Code(error_);
        // A full volume is named only when a file was being written, since its volume comes from
        // that path.
        if ((code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) && !currentPath_.empty()) {
            const std::wstring text = InstallMessage(MSG_DRIVE_FULL, {VolumeOf(currentPath_)});
            observer_.LogLine(text + L"\r\n", false);
            observer_.Alert(text);
        }
        TellSupportLog();
    } else {
        // Set before the final steps, so the main program and uninstaller already carry read-only
        // while shortcuts and registration use them.
        AddReadOnly(mainProgramPath_);
        AddReadOnly(uninstallerPath_);
        // From here on no step undoes the installation: each one that
        // fails only says so in the log.
        if (ctx.createMenuShortcut || ctx.createDesktopShortcut)
            RunFinalStep(MSG_CREATING_SHORTCUTS, &Installation::CreateShortcuts);
        RunFinalStep(MSG_WRITING_REGISTRY, &Installation::RegisterProduct);
        RunFinalStep(MSG_WRITING_INSTALLATION_DATA, &Installation::WriteInstallLog);
        // Reached even when final steps failed, since none of them undoes the installation.
        journal.Commit();  // the changes are final: the backups go
        observer_.Status(InstallMessage(MSG_CLICK_NEXT, {InstallMessage(MSG_NEXT)}));
    }
    // Runs on every outcome; RemoveDirectoryW removes the work folder only once it is empty.
    DeleteTemporaryFiles();
    ctx.installOutcome = ok ? InstallOutcome::Installed : cancelled_ ? InstallOutcome::Cancelled : InstallOutcome::Failed;
    return ok;
}

notification::result Installation::OnNotification(const notification& n, qu::ByteSpan archive) {
    // Events are tested in this order; folder events have no return of their own and fall through
    // to proceed unless a failure is also present.
    if (auto started = n.get<notification::started>()) return OnStarted(archive, started->stage);
    if (auto begin = n.get<notification::file_begin>()) return OnFileBegin(*begin);
    if (auto created = n.get<notification::file_created>()) {
        fileStep_.KeepCreated(created->file);  // an undo deletes it through that
        return notification::result::proceed;
    }
    if (auto end = n.get<notification::file_end>()) return OnFileEnd(*end->entry);
    if (auto progress = n.get<notification::progress>()) {
        observer_.Progress(progress->processed, progress->total);
        return notification::result::proceed;
    }
    if (auto folder = n.get<notification::folder_begin>()) OnFolderBegin(*folder->path);
    if (auto folder = n.get<notification::folder_end>()) OnFolderEnd(*folder->path, folder->created);
    if (auto failed = n.get<notification::failed>()) return OnFailed(failed->code);
    return notification::result::proceed;
}

void Installation::OnFolderBegin(const std::wstring& folder) {
    // Folders are journalled only while recordingFolders_ is set: for files placed by Write and
    // for shortcut folders, not for kept, skipped or temporary files.
    if (recordingFolders_) context_.journal.RecordFolder(folder);
}

void Installation::OnFolderEnd(const std::wstring& folder, bool created) {
    if (!recordingFolders_) return;
    context_.journal.SettleFolder(created);
    if (!created) return;
    // The shell is told only about the outermost new folder: for A\B\C made where A was missing,
    // only A is announced, because B and C have a parent created in this run.
    if (createdFolders_.count(winutil::ParentFolder(folder)) == 0)
        ::SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, folder.c_str(), nullptr);
    createdFolders_.insert(folder);
}

void Installation::MakeShortcutFolder(const std::wstring& folder) {
    // A folder that cannot be made fails the shortcut, not the run.
    recordingFolders_ = true;
    try {
        CreateFolderChain(folder, journalFolders_);
    } catch (const std::exception&) {
    }
}

notification::result Installation::OnStarted(qu::ByteSpan archive, ArchiveStage* stage) {
    Step(InstallMessage(MSG_PREPARING));
    // A failed check throws, so no file is extracted from an archive that did not verify.
    if (!VerifyArchive(archive, stage)) ThrowCompressError(compress_errc::check_failed);
    Outcome(true);
    return notification::result::proceed;
}

void Installation::GrantFileAccess(const std::wstring& path) noexcept {
    // A shared file that cannot be opened to users stays placed as it is.
    try {
        if (environment_.grantUsersAccess) environment_.grantUsersAccess(path, kSharedFileAccessMask, 0);
    } catch (...) {
    }
}

bool Installation::WaitWhileInUse(const std::wstring& path) {
    // Holders are listed comma-separated under the in-use text; the user's answer decides whether
    // the wait goes on.
    const auto ask = [this](const std::wstring& file, const std::vector<std::wstring>& holders) {
        std::wstring text = InstallMessage(MSG_FILE_IN_USE, {file});
        if (!holders.empty()) {
            std::wstring names;
            for (const std::wstring& name : holders) names += (names.empty() ? L"" : L", ") + name;
            text += L"\r\n\r\n" + InstallMessage(MSG_FILE_HELD_BY, {names});
        }
        return observer_.AskRetry(text);
    };
    // Only a file found free counts; any other outcome makes the caller cancel the run.
    return winutil::WaitUntilFree(path, ask, environment_.inUse) == winutil::InUseOutcome::Free;
}

void Installation::RecordFilesAhead(const notification::file_begin& begin) {
    // The batch starts with the current file and takes at most 255 of the following table entries.
    // Worked: index 10 of a table of 1000 leaves 989 following, so entries 11 to 265 are
    // considered.
    std::vector<records::Journal::FileAhead> files{{begin.entry->destination, begin.exists}};
    const std::size_t next = begin.entry->index + 1;
    const std::size_t following = begin.table != nullptr && next < begin.table->size() ? begin.table->size() - next : 0;
    const std::size_t count = std::min(following, kFilesRecordedAhead - 1);
    // Nothing is in a folder that is not there: a first installation looks
    // once a folder, not once a file.
    std::wstring folder;
    bool folderThere = false;
    for (std::size_t i = 0; i < count; ++i) {
        // Kinds whose fate depends on their turn are skipped, not counted against the batch; they
        // are recorded one by one later.
        if (!RecordableAhead(begin.table->KindOf(next + i))) continue;
        std::wstring destination = begin.table->DestinationOf(next + i);
        const std::wstring parent = winutil::ParentFolder(destination);
        // Entries are grouped by folder, so the folder is probed once per run of entries and a
        // file in a missing folder counts as absent without a probe.
        if (parent != folder) {
            folder = parent;
            folderThere = winutil::Exists(folder);
        }
        const bool exists = folderThere && winutil::Exists(destination);
        files.push_back({std::move(destination), exists});
    }
    context_.journal.RecordFilesAhead(files);
}

notification::result Installation::OnFileBegin(const notification::file_begin& begin) {
    InstallContext& ctx = context_;
    records::Journal& journal = ctx.journal;
    const PayloadEntry& entry = *begin.entry;
    const std::wstring& path = entry.destination;
    const bool exists = begin.exists;
    // The earlier log is consulted only when an installation was found at startup.
    const bool listed = ctx.installedState != NotInstalled && ctx.previousInstall.WasInstalledBefore(path);
    const Placement placement = DecidePlacement(entry.kind, ctx.installedState, listed, exists);

    currentPath_ = path;
    if (entry.kind == PayloadKind::MainProgram) mainProgramPath_ = path;
    if (entry.kind == PayloadKind::Uninstaller) uninstallerPath_ = path;
    const bool shared = entry.kind == PayloadKind::SharedData;
    // Shared and sample paths are passed to the log writer before the placement is acted on, so
    // skipped and kept ones are passed too.
    if (shared || entry.kind == PayloadKind::Sample) writer_.AddDataFile(path);

    recordingFolders_ = placement == Placement::Write;
    if (placement == Placement::Skip || placement == Placement::LeaveShared || placement == Placement::KeepShared)
        Note(std::wstring(placement == Placement::Skip          ? L"Left as it is: "
                          : placement == Placement::LeaveShared ? L"Shared file of the earlier installation kept: "
                                                                : L"Shared file already there kept: ") +
             path);
    bool begun = false;
    switch (placement) {
    case Placement::Skip:
        return notification::result::skip;
    case Placement::LeaveShared:
        GrantFileAccess(path);
        return notification::result::skip;
    case Placement::KeepShared:
        // Recorded and settled done at once with the file as it is; no extraction follows, as the
        // notification returns skip.
        journal.RecordFile(path, static_cast<std::int32_t>(entry.kind), true, exists).Complete(true);
        GrantFileAccess(path);
        return notification::result::skip;
    case Placement::WriteTemporary:
        temporaryFiles_.push_back(path);
        break;
    case Placement::Write:
        // A file another program holds cannot be moved to its backup: it
        // is waited for, and the user asked, before anything is recorded;
        // the page names it meanwhile.
        if (exists) {
            // Named before the wait so the page shows which file is held; begun keeps it from
            // being named twice below.
            observer_.FileBegun(InstallMessage(MSG_COPYING_FILE, {QuoteSpaces(path)}));
            begun = true;
            if (!WaitWhileInUse(path)) {
                // Set before throwing, so the status says cancelled and the outcome becomes
                // Cancelled instead of Failed.
                cancelled_ = true;
                throw std::system_error(ERROR_CANCELLED, std::system_category(), "a file in use");
            }
        }
        // A file already in an earlier batch is not batched again, so one journal flush covers up
        // to 256 files.
        if (RecordableAhead(entry.kind) && journal.onDisk() && !journal.RecordedAhead(path)) RecordFilesAhead(begin);
        fileStep_ = journal.RecordFile(path, static_cast<std::int32_t>(entry.kind), shared, exists);
        break;
    }
    if (!begun) observer_.FileBegun(InstallMessage(MSG_COPYING_FILE, {QuoteSpaces(path)}));
    // A file that cannot be backed up is not replaced: it fails, and the
    // installation is undone. One reached through a link (its folder
    // swapped since it was checked) is the same refusal as the extraction's
    // own checks give.
    if (const std::error_code error = fileStep_.backupError()) {
        // This code means the backup reached its file through a link; it becomes the extraction's
        // link refusal instead of a plain system error.
        if (error == std::error_code(ERROR_CANT_ACCESS_FILE, std::system_category()))
            ThrowRefusal(destination_refusal::link, "a destination folder is a link: backup of a file");
        throw std::system_error(error, "backup");
    }
    return notification::result::proceed;
}

notification::result Installation::OnFileEnd(const PayloadEntry& entry) {
    // Shared data is opened to users once written, as kept shared files are.
    if (entry.kind == PayloadKind::SharedData) GrantFileAccess(entry.destination);
    if (entry.kind != PayloadKind::TemporaryFile) {
        // Temporary files have no journal step and are left out of the size written to the
        // Uninstall entry.
        fileStep_.Complete(true);
        installedBytes_ += entry.size;
    }
    observer_.FileEnded(InstallMessage(MSG_STEP_OK) + L"\r\n");
    return notification::result::proceed;
}

notification::result Installation::OnFailed(const std::error_code& code) {
    NoteError(code);
    fileStep_.Complete(false);
    Outcome(false);
    observer_.Status(cancelled_ ? InstallMessage(MSG_INSTALLATION_CANCELLED)
                                : InstallMessage(MSG_INSTALLATION_FAILED, {ErrorCodeText(code)}));
    // Cancel tells the extraction to stop, and Run then rolls back.
    return notification::result::cancel;
}

// A throwing step counts as not done and its error is noted; the run goes on. Any note the step
// left is logged after its outcome line, then cleared for the next step.
void Installation::RunFinalStep(unsigned message, bool (Installation::*step)()) {
    Step(InstallMessage(message));
    bool done = false;
    try {
        done = (this->*step)();
    } catch (...) {
        // The change it was recording settled as not done when its step
        // was dropped.
        NoteError(ClassifyCurrentException().code);
    }
    Outcome(done);
    if (!stepNote_.empty()) observer_.LogLine(stepNote_, false);
    stepNote_.clear();
}

bool Installation::CreateShortcuts() {
    InstallContext& ctx = context_;
    records::Journal& journal = ctx.journal;
    bool all = true;
    // A created shortcut settles with the path CreateShortcut reports, when it reports one; a
    // failed one is noted with its HRESULT in hexadecimal. Each shortcut is tried even after
    // another fails, and the result is true only when all were created.
    const auto settle = [&](records::JournalStep& step, HRESULT result, const std::wstring& link,
                            const std::wstring& planned) {
        const bool created = SUCCEEDED(result);
        if (created) {
            step.Complete(true, link.empty() ? std::nullopt : std::optional<std::wstring>(link));
        } else {
            step.Complete(false);
            wchar_t code[16] = {};
            std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(result));
            Note(L"Shortcut not created (" + std::wstring(code) + L"): " + planned);
        }
        all = all && created;
    };
    const std::wstring title = lang::ProductTitle(true);
    if (ctx.createMenuShortcut) {
        std::wstring link;
        MakeShortcutFolder(ctx.startMenuFolder);
        const std::wstring programLink = ShortcutFilePath(ctx.startMenuFolder, title);
        // The shortcut is recorded with its planned path before it is made, so a failure still
        // leaves a settled step.
        records::JournalStep program =
            journal.RecordShortcut(formats::LogEntryKind::MenuShortcut, ctx.startMenuFolder, programLink);
        settle(program, CreateShortcut(mainProgramPath_, ctx.startMenuFolder, title, &link), link, programLink);
        link.clear();
        const std::wstring uninstallTitle = InstallMessage(MSG_UNINSTALL_LINK, {lang::ProductTitle(false)});
        const std::wstring uninstallLink = ShortcutFilePath(ctx.startMenuFolder, uninstallTitle);
        records::JournalStep uninstall =
            journal.RecordShortcut(formats::LogEntryKind::UninstallShortcut, ctx.startMenuFolder, uninstallLink);
        settle(uninstall, CreateShortcut(uninstallerPath_, ctx.startMenuFolder, uninstallTitle, &link), link, uninstallLink);
    }
    if (ctx.createDesktopShortcut) {
        std::wstring link;
        const std::wstring desktop = DesktopFolder(environment_.shellFolder);
        MakeShortcutFolder(desktop);
        const std::wstring desktopLink = desktop.empty() ? std::wstring() : ShortcutFilePath(desktop, title);
        records::JournalStep onDesktop =
            journal.RecordShortcut(formats::LogEntryKind::DesktopShortcut, desktop, desktopLink);
        // Without a desktop folder there is no place for the link.
        settle(onDesktop, desktop.empty() ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : CreateShortcut(mainProgramPath_, desktop, title, &link),
               link, desktopLink);
    }
    return all;
}

bool Installation::RegisterProduct() {
    InstallContext& ctx = context_;
    records::Journal& journal = ctx.journal;
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    const InstallationFacts facts{ctx.installFolder, installedBytes_,
                                  InstallDateText(today.wYear, today.wMonth, today.wDay)};
    // The Uninstall entry, the product path and the file types are tried in turn; a failure of one
    // does not stop the next, but any failure makes the step fail.
    bool ok = WriteUninstallEntry(environment_.keys.uninstallKey,
                                  UninstallEntryValues(lang::ProductTitle(true), uninstallerPath_, mainProgramPath_,
                                                       static_cast<std::uint32_t>(lang::CurrentLanguage().index), facts),
                                  journal);
    try {
        journal.RecordProductPath(product::ProductPathValueName());
        WriteProductPath(environment_.keys.makerRoot, environment_.keys.makerKey, product::ProductPathValueName(),
                         mainProgramPath_);
    } catch (const std::exception&) {
        ok = false;  // the application cannot find itself: said in the log, the run goes on
    }

    records::JournalStep fileTypes = journal.RecordFileTypes();
    std::wstring folder;
    DWORD exitCode = 0;
    // A main program path that yields no folder counts as a failed registration without running
    // it.
    if (!FolderOf(mainProgramPath_, folder) ||
        !RunRegistration(mainProgramPath_, RegistrationCommandLine(mainProgramPath_, ctx.installedVersion), folder,
                         ctx.installerMutex, exitCode, environment_.registrationTimeLimitMs)) {
        fileTypes.Complete(false);
        return false;
    }
    // The run's exit code is still STILL_ACTIVE when it outlasted its time limit, so the step gets
    // the timed-out line.
    if (exitCode == STILL_ACTIVE) {
        // The step says "Failed"; the line after it says why.
        fileTypes.Complete(false);
        stepNote_ = InstallMessage(MSG_REGISTRATION_TIMED_OUT, {QuoteSpaces(mainProgramPath_)}) + L"\r\n";
        return false;
    }
    // Only the registered exit code counts; the shell is told associations changed only then.
    const bool registered = exitCode == kRegisteredExitCode;
    fileTypes.Complete(registered);
    if (registered) ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    return ok && registered;
}

bool Installation::WriteInstallLog() {
    InstallContext& ctx = context_;
    std::wstring folder;
    // The uninstall log goes into the uninstaller's folder; a path that cannot be built there
    // fails the step.
    if (!FolderOf(uninstallerPath_, folder)) return false;
    wchar_t buffer[MAX_PATH] = {};
    folder.copy(buffer, MAX_PATH - 1);
    if (!::PathAppendW(buffer, product::kUninstallLogName)) return false;
    // The log and its pending copy are recorded as replacements before the writer touches them.
    ctx.journal.RecordReplacement(buffer);
    ctx.journal.RecordReplacement(records::PendingLogPath(buffer));
    return writer_.Write(buffer, ctx.previousInstall, ctx.journal.entries(), ctx.installFolder, ctx.startMenuFolder,
                         lang::ProductTitle(true));
}

void Installation::DeleteTemporaryFiles() {
    // Attributes are cleared before deleting, so a read-only temporary file is removed as well.
    for (const auto& path : temporaryFiles_) winutil::DeleteClearingAttributes(path);
    temporaryFiles_.clear();
    if (!context_.workFolder.empty()) ::RemoveDirectoryW(context_.workFolder.c_str());
}

}  // namespace engine
