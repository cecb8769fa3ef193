#pragma once
// The journal of the changes an installation makes, each recorded on disk
// just before it is made, with the backups of what it replaces, and the
// rollback that undoes them: the undo steps planned from the run's own
// records (formats::journal::PlanUndo), done by the executor every undo
// uses (undo_executor.h). In memory it keeps only the uninstall log's
// entries and the few records written ahead and not yet reached.

#include "formats/log_entry.h"
#include "records/install_log.h"
#include "records/journal_file.h"
#include "records/temporary_file.h"
#include "records/undo_executor.h"
#include "records/uninstall_log.h"
#include "winutil/file_checks.h"

#include <windows.h>

#include <cstdint>
#include <list>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace records {

class Journal;

// A change just recorded, waiting for its caller to say how it went: the
// one the caller holds is settled by Complete (done or not, and where a
// shortcut was made); one dropped unsettled, or left when an exception
// passes, settles as not done. Recording another change, a Rollback or a
// Commit leaves an unsettled step as it was (nothing more is written for
// it) and makes its handle inert. The journal must outlive its steps.
class JournalStep {
public:
    JournalStep() = default;
    JournalStep(JournalStep&& other) noexcept;
    JournalStep& operator=(JournalStep&& other) noexcept;
    JournalStep(const JournalStep&) = delete;
    JournalStep& operator=(const JournalStep&) = delete;
    ~JournalStep();

    // Why the file about to be replaced (Journal::RecordFile) could not be
    // backed up: the caller must then not overwrite it, but fail it. Empty
    // when it was, or when nothing needed a backup.
    const std::error_code& backupError() const noexcept { return backupError_; }
    // Still waiting to be settled.
    bool open() const;

    // The file the extraction has just created (or opened in place) for
    // this step's file, whose final path it has checked to be the step's
    // path: its identity is taken from the handle and recorded, and an undo
    // deletes only that file, opened under that path and found to be the
    // same (winutil::DeleteIdentified), never whatever the name leads to by
    // then. A file that was there and could not be backed up is left out:
    // an undo must not delete it.
    void KeepCreated(HANDLE file);
    // Settles the step (path: where a shortcut was made, when elsewhere
    // than recorded). Nothing once settled.
    void Complete(bool done, const std::optional<std::wstring>& path = std::nullopt);

private:
    friend class Journal;
    JournalStep(Journal& journal, std::uint64_t id, std::error_code backupError)
        : journal_(&journal), id_(id), backupError_(backupError) {}

    Journal* journal_ = nullptr;
    std::uint64_t id_ = 0;
    std::error_code backupError_;
};

class Journal {
public:
    // earlier: the earlier installation's log (its shortcuts are replaced);
    // it must outlive the journal.
    explicit Journal(const InstallLog& earlier);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // This run's changes, in the order they were recorded.
    const std::list<formats::LogEntry>& entries() const noexcept { return entries_; }
    // A recording (not a folder's) waits for its step to be settled.
    bool pending() const noexcept { return openId_ != 0; }

    // Starts the run's journal file in a folder of its own below
    // place.parent: from here on every recording is appended to it and
    // flushed before the call returns, and backups and snapshots are kept
    // in that folder (JournalFile), so that a run cut off is undone at the
    // next start. Nothing is recorded before: a recording without a journal,
    // or one that cannot be written, raises std::system_error, and its
    // change must then not be made. afterAppend: see JournalFile (tests).
    // Raises std::system_error when the journal cannot be started.
    void StartOnDisk(const JournalPlace& place, const std::wstring& installFolder,
                     const std::wstring& startMenuFolder,
                     std::function<void(std::uint32_t index)> afterAppend = {});
    bool onDisk() const noexcept { return static_cast<bool>(disk_); }
    // The run's journal on disk, while it is open.
    const JournalFile* disk() const noexcept { return disk_.get(); }

    // Recording: each is called just before its change is made, and
    // returns the step to settle once it is.
    // A folder about to be created, settled by SettleFolder once the
    // attempt is over: a folder not created leaves the journal. It is
    // recorded before a file or shortcut still open, whose folder it is.
    void RecordFolder(const std::wstring& folder);
    void SettleFolder(bool created);
    // An existing file is moved to a backup in the journal's folder (copied
    // when it cannot be moved, or when copy is set). When no backup can be
    // made of a file that is to be replaced, the step's backupError() tells
    // why: the caller must then not overwrite the file, but fail it.
    // exists: whether something is at path now, when the caller has just
    // looked; otherwise it is looked at here.
    [[nodiscard]] JournalStep RecordFile(const std::wstring& path, std::int32_t tag, bool copy,
                    std::optional<bool> exists = std::nullopt);
    // Files the next RecordFile calls will name, with whether each is there
    // now: their records are written together and flushed once, so that
    // each is on disk before its file is placed, at the cost of one flush
    // for them all. RecordFile then takes a file's record from here; it
    // raises std::system_error when the file has come or gone meanwhile.
    // A path named twice ends the files taken. A recovery undoes a recorded
    // file whether or not it was placed, so records of files never reached
    // cost nothing.
    struct FileAhead {
        std::wstring path;
        bool exists = false;
    };
    void RecordFilesAhead(const std::vector<FileAhead>& files);
    bool RecordedAhead(const std::wstring& path) const { return ahead_.count(path) != 0; }
    // The earlier shortcut of the same kind is moved to a backup only when
    // it is a ".lnk" plain file below a shortcut root.
    // kind: MenuShortcut, UninstallShortcut or DesktopShortcut; link: where
    // the new shortcut will be made, when known: a journal on disk deletes
    // it there after a crash.
    [[nodiscard]] JournalStep RecordShortcut(formats::LogEntryKind kind, const std::wstring& folder, const std::wstring& link = std::wstring());
    // existingKey: the product's Uninstall key when it existed before this
    // installation (opened with read access at least), otherwise null. Its
    // values and subkeys are saved in the journal's folder first.
    [[nodiscard]] JournalStep RecordUninstallKey(HKEY existingKey);
    [[nodiscard]] JournalStep RecordFileTypes();
    // No entries: the product path value about to be written in the
    // maker's key (SetProductKeys; its earlier value saved), and a file about to
    // be replaced outside the payload (the uninstall log: its earlier
    // content copied to a backup; or the file its replacement is written
    // to first, deleted when the run is undone). Commit discards what they
    // saved.
    void RecordProductPath(const std::wstring& valueName);
    void RecordReplacement(const std::wstring& path);

    // Undoes this run's changes, last first, as a recovery would undo its
    // records (the records of files never reached left out), and empties
    // the entries. What could not be undone is described in Problems(); a
    // backup that could not be put back stays in the journal's folder,
    // named there. The journal is then deleted, or kept for the next
    // start's recovery when a backup could not be put back.
    void Rollback();
    // The changes are final: every backup is deleted, and then the journal
    // on disk; the entries stay.
    void Commit();

    // Texts of the failures of the last Rollback or Commit (English, for
    // the failure report).
    const std::vector<std::wstring>& Problems() const { return problems_; }

    // The folders an earlier shortcut is accepted below. By default the
    // machine's shortcut roots.
    void SetShortcutRoots(std::vector<std::wstring> roots) { shortcutRoots_ = std::move(roots); }
    // Where the product's keys lie (tests place them elsewhere).
    void SetProductKeys(ProductKeys keys) { keys_ = std::move(keys); }

private:
    friend class JournalStep;
    // The open recording: its entry was just added last; the step that
    // settles it has a new id.
    JournalStep Open(std::uint32_t step, std::wstring path, bool existed, bool backedUp, bool identityFirst,
                     std::error_code backupError = {});
    // Leaves the open recording, if any, unsettled.
    void CloseOpen() noexcept { openId_ = 0; }
    void Settle(std::uint64_t id, bool done, const std::optional<std::wstring>& path) noexcept;
    void KeepCreated(std::uint64_t id, HANDLE file);
    // A backup of source into the journal's folder under name.
    TemporaryFile BackUpFor(const std::wstring& source, bool copy, const std::wstring& name, std::error_code& error);
    // Notes a backup made as a copy (the original stayed in place): it is
    // written back into place, where a moved original is renamed back.
    void NoteBackup(TemporaryFile& backup, const std::wstring& name);
    // Appends to the journal (raises); returns the step.
    std::uint32_t Append(formats::journal::Record record);
    JournalFile& Disk();
    // Settles a step on disk; never raises (a lost outcome only makes the
    // recovery undo what it would anyway).
    void AppendOutcome(std::uint32_t step, bool done, const std::wstring& path) noexcept;
    void FinishDisk(bool keep) noexcept;
    // The places the run's own records are planned with.
    formats::journal::UndoPlaces OwnPlaces() const;

    const InstallLog& earlier_;
    std::list<formats::LogEntry> entries_;
    ProductKeys keys_;
    std::vector<std::wstring> shortcutRoots_;
    std::unique_ptr<JournalFile> disk_;
    // The recording waiting for its step (openId_, 0: none): its record's
    // step, its path (a file's), whether something was at that path, whether
    // its backup was made, and whether its record promised the file's
    // identity on disk before its content (kIdentityFirst).
    std::uint64_t openId_ = 0;
    std::uint64_t lastId_ = 0;
    std::uint32_t openStep_ = 0;
    std::wstring openPath_;
    bool openExisted_ = false;
    bool openBackedUp_ = false;
    bool openIdentityFirst_ = false;
    // The folder being made, waiting for SettleFolder.
    std::list<formats::LogEntry>::iterator openFolder_;
    std::uint32_t openFolderStep_ = 0;
    bool folderOpen_ = false;
    // The names of the backups made as copies.
    std::set<std::wstring> copiedBackups_;
    // The volume of the folder of the last file KeepCreated took.
    std::wstring volumeFolder_;
    ULONGLONG volume_ = 0;
    std::vector<std::wstring> problems_;
    // Files recorded ahead and not yet placed, by path.
    struct RecordAhead {
        std::uint32_t step = 0;
        bool exists = false;
        std::wstring backupName;
    };
    std::map<std::wstring, RecordAhead> ahead_;
};

}  // namespace records
