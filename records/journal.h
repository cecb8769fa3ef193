#pragma once
// The journal of the changes an installation makes, each recorded just
// before it is made, with the backups of what it replaces, and the rollback
// that undoes them.

#include "formats/log_entry.h"
#include "records/install_log.h"
#include "records/temporary_file.h"
#include "records/uninstall_log.h"
#include "winutil/file_checks.h"

#include <windows.h>

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace records {

class Journal {
public:
    // earlier: the earlier installation's log (its shortcuts are replaced);
    // it must outlive the journal.
    explicit Journal(const InstallLog& earlier);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // This run's changes, in the order they were recorded.
    const std::list<LogEntry>& entries() const noexcept { return entries_; }
    // A recording (not a folder's) waits for CompleteLast.
    bool pending() const noexcept { return pending_; }

    // Recording: each is called just before its change is made.
    // A folder about to be created, settled by SettleFolder once the
    // attempt is over: a folder not created leaves the journal. It is
    // recorded before a file or shortcut still open, whose folder it is.
    void RecordFolder(const std::wstring& folder);
    void SettleFolder(bool created);
    // An existing file is moved to a backup (copied when it cannot be moved,
    // or when copy is set). When no backup can be made of a file that is to
    // be replaced, LastBackupError() tells why: the caller must then not
    // overwrite the file, but fail it.
    void RecordFile(const std::wstring& path, std::int32_t tag, bool copy);
    // The earlier shortcut of the same kind is moved to a backup only when
    // it is a ".lnk" plain file below a shortcut root.
    // kind: MenuShortcut, UninstallShortcut or DesktopShortcut.
    void RecordShortcut(LogEntryKind kind, const std::wstring& folder);
    // existingKey: the product's Uninstall key when it existed before this
    // installation (opened with read access at least), otherwise null. Its
    // values and subkeys are kept in memory.
    void RecordUninstallKey(HKEY existingKey);
    void RecordFileTypes();
    // The file the extraction has just created (or opened in place) for the
    // last recorded, still open file entry: its identity is taken from the
    // handle, and a rollback deletes only that file, opened under that path
    // and found to be the same (winutil::DeleteIdentified), never whatever
    // the entry's name leads to by then.
    void KeepCreated(HANDLE file);
    // Settles the last recording (not a folder's) when it is still open.
    void CompleteLast(bool done, const std::optional<std::wstring>& path = std::nullopt);

    // Undoes this run's entries, last first, and empties them. What could not
    // be undone is described in Problems(); a backup that could not be put
    // back stays in the temporary folder, named there.
    void Rollback();
    // The changes are final: every backup is deleted; the entries stay.
    void Commit();

    // Why the last RecordFile could not back up the file it is about to
    // replace; empty when it could, or when there was nothing to back up.
    std::error_code LastBackupError() const { return lastBackupError_; }

    // Texts of the failures of the last Rollback or Commit (English, for
    // the failure report).
    const std::vector<std::wstring>& Problems() const { return problems_; }

    // A backup of source in the temporary folder (moved away, or copied with
    // copy set), held open by the returned owner; empty on failure.
    static TemporaryFile MakeBackup(const std::wstring& source, bool copy, std::error_code& error);

    // The folders an earlier shortcut is accepted below. By default the
    // machine's shortcut roots.
    void SetShortcutRoots(std::vector<std::wstring> roots) { shortcutRoots_ = std::move(roots); }
    // Tests place the product key elsewhere.
    void SetUninstallKeyLocation(UninstallKeyLocation location) { keyLocation_ = std::move(location); }

private:
    void UndoFile(const LogEntry& entry);
    void UndoUninstallKey(const LogEntry& entry);
    void Problem(const std::wstring& text, DWORD code);

    const InstallLog& earlier_;
    std::list<LogEntry> entries_;
    bool pending_ = false;
    std::list<LogEntry>::iterator openFolder_;
    bool folderOpen_ = false;
    UninstallKeyLocation keyLocation_;
    std::vector<std::wstring> shortcutRoots_;
    // The backups of this run's entries, by their path (LogEntry::backup).
    std::map<std::wstring, TemporaryFile> backups_;
    // The files this run created, by their entry (KeepCreated).
    std::map<const LogEntry*, winutil::FileIdentity> created_;
    std::error_code lastBackupError_;
    std::vector<std::wstring> problems_;
};

}  // namespace records
