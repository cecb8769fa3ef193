#include "records/journal.h"

#include "records/journal_rules.h"
#include "records/registry_snapshot.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"

#include <shlwapi.h>

#include <algorithm>

namespace records {
namespace {

// A plain file (no folder, no link) at the path, as far as its attributes
// tell; the backup checks the handle itself again.
bool IsPlainFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Deletes the file or empty folder a path names when it is that plain
// object, reached through no link (winutil::DeleteChecked). The missing-file
// error when nothing is there; ERROR_CANT_ACCESS_FILE for a link or a path
// that leads elsewhere, which is left alone.
DWORD DeletePlainAt(const std::wstring& path, bool folder) {
    const winutil::CheckedDeleteResult result = winutil::DeleteChecked(path, folder);
    switch (result.outcome) {
    case winutil::CheckedDelete::Deleted:
        return ERROR_SUCCESS;
    case winutil::CheckedDelete::Missing:
        return ERROR_FILE_NOT_FOUND;
    case winutil::CheckedDelete::Refused:
        return ERROR_CANT_ACCESS_FILE;
    case winutil::CheckedDelete::NotEmpty:
        return ERROR_DIR_NOT_EMPTY;
    case winutil::CheckedDelete::InUse:
    case winutil::CheckedDelete::Failed:
        break;
    }
    return result.error != ERROR_SUCCESS ? result.error : ERROR_GEN_FAILURE;
}

}  // namespace

Journal::Journal(const InstallLog& earlier)
    : earlier_(earlier), keyLocation_(UninstallKeyLocation::Product()), shortcutRoots_(MachineShortcutRoots()) {}

void Journal::Problem(const std::wstring& text, DWORD code) {
    problems_.push_back(text + L" (error " + std::to_wstring(code) + L")");
}

void Journal::Commit() {
    problems_.clear();
    for (auto& entry : entries_) {
        if (entry.backup.empty()) {
            entry.snapshot.clear();
            continue;
        }
        auto held = backups_.find(entry.backup);
        if (held != backups_.end()) {
            std::error_code error;
            if (!held->second.Discard(error)) {
                const std::wstring left = held->second.Keep();
                Problem(L"cannot delete the backup " + left, static_cast<DWORD>(error.value()));
            }
            backups_.erase(held);
        }
        entry.backup.clear();
    }
    backups_.clear();  // any other backup deletes itself
    created_.clear();
}

TemporaryFile Journal::MakeBackup(const std::wstring& source, bool copy, std::error_code& error) {
    return TemporaryFile::BackUp(source, copy, error);
}

void Journal::RecordFolder(const std::wstring& folder) {
    // A file or shortcut being placed is recorded first and settled last:
    // the folders made for it come before it, so that it goes before they
    // do when the changes are undone.
    auto place = entries_.end();
    if (pending_ && !entries_.empty()) --place;
    auto entry = entries_.emplace(place, LogEntryKind::CreatedFolder, folder, false, -1);
    openFolder_ = entry;
    folderOpen_ = true;
}

void Journal::SettleFolder(bool created) {
    if (!folderOpen_) return;
    folderOpen_ = false;
    if (created)
        openFolder_->done = true;
    else
        entries_.erase(openFolder_);  // nothing to undo
}

void Journal::RecordFile(const std::wstring& path, std::int32_t tag, bool copy) {
    pending_ = true;
    lastBackupError_.clear();
    entries_.emplace_back(LogEntryKind::InstalledFile, path, false, tag);
    LogEntry& entry = entries_.back();
    if (!winutil::Exists(path)) return;
    entry.existedBefore = true;
    std::error_code error;
    TemporaryFile backup = MakeBackup(path, copy, error);
    if (!backup) {
        // A file left in place (copy) needs no backup to stay safe; one that
        // is about to be replaced does.
        if (!copy) lastBackupError_ = error ? error : std::error_code(ERROR_GEN_FAILURE, std::system_category());
        return;
    }
    entry.backup = backup.path();
    backups_[entry.backup] = std::move(backup);
}

void Journal::RecordShortcut(LogEntryKind kind, const std::wstring& folder) {
    pending_ = true;
    lastBackupError_.clear();
    entries_.emplace_back(kind, std::wstring(), false, -1);
    LogEntry& entry = entries_.back();
    for (const auto& earlier : earlier_.entries()) {
        if (earlier.kind != kind) continue;
        // The earlier log is input: only a shortcut file in a shortcut
        // folder is moved away, never whatever file a line names.
        if (IsShortcutInRoots(earlier.path, shortcutRoots_) && IsPlainFile(earlier.path)) {
            std::error_code error;
            TemporaryFile backup = MakeBackup(earlier.path, false, error);
            if (backup) {
                // Kept so that a rollback puts it back where it was, even
                // when the new shortcut never got a path.
                entry.backupOrigin = earlier.path;
                entry.existedBefore = true;
                entry.backup = backup.path();
                backups_[entry.backup] = std::move(backup);
            }
        }
        break;
    }
}

void Journal::RecordUninstallKey(HKEY existingKey) {
    pending_ = true;
    entries_.emplace_back(LogEntryKind::UninstallKey, std::wstring(), false, -1);
    if (existingKey == nullptr) return;  // a new key: a rollback deletes it
    LogEntry& entry = entries_.back();
    entry.existedBefore = true;
    SaveRegistrySnapshot(existingKey, entry.snapshot);
}

void Journal::RecordFileTypes() {
    pending_ = true;
    entries_.emplace_back(LogEntryKind::FileTypes, std::wstring(), false, -1);
}

void Journal::CompleteLast(bool done, const std::optional<std::wstring>& path) {
    if (!pending_) return;
    pending_ = false;
    if (entries_.empty()) return;
    entries_.back().done = done;
    if (path) entries_.back().path = *path;
}

void Journal::KeepCreated(HANDLE file) {
    if (!pending_ || entries_.empty() || entries_.back().kind != LogEntryKind::InstalledFile) return;
    winutil::FileIdentity identity = winutil::IdentityOf(file);
    if (identity.known) created_[&entries_.back()] = std::move(identity);
}

void Journal::UndoFile(const LogEntry& entry) {
    const auto made = created_.find(&entry);
    if (RollbackDeletesPath(entry)) {
        // The file this run created, wherever its name leads now; another
        // only when its path still names that plain file.
        const DWORD error =
            made != created_.end() ? winutil::DeleteIdentified(made->second) : DeletePlainAt(entry.path, false);
        if (error != ERROR_SUCCESS && !winutil::IsMissingError(error)) Problem(L"cannot delete " + entry.path, error);
    }
    if (made != created_.end()) created_.erase(made);
    if (entry.backup.empty()) return;
    const std::wstring target = RestorePath(entry);
    auto held = backups_.find(entry.backup);
    if (held == backups_.end()) {
        Problem(L"the backup of " + target + L" is gone", ERROR_FILE_NOT_FOUND);
        return;
    }
    std::error_code error;
    if (!held->second.RestoreTo(target, error)) {
        // The earlier content stays, under a name the report gives.
        const std::wstring kept = held->second.Keep();
        Problem(L"cannot put back " + target + L"; its earlier content is kept in " + kept,
                static_cast<DWORD>(error.value()));
    }
    backups_.erase(held);
}

void Journal::UndoUninstallKey(const LogEntry& entry) {
    winutil::RegKeyHandle parent;
    const LSTATUS opened =
        ::RegOpenKeyExW(keyLocation_.root, keyLocation_.parent.c_str(), 0, KEY_ALL_ACCESS, parent.put());
    if (opened != ERROR_SUCCESS) {
        Problem(L"cannot open the Uninstall key to undo the product's entry", static_cast<DWORD>(opened));
        return;
    }
    if (!entry.snapshot.empty()) {
        if (!RestoreRegistrySnapshot(parent.get(), keyLocation_.name, entry.snapshot))
            Problem(L"cannot restore the earlier Uninstall entry " + keyLocation_.name, ERROR_GEN_FAILURE);
        return;
    }
    // An earlier key that could not be saved stays as it is.
    if (entry.existedBefore) return;
    const LSTATUS deleted = ::SHDeleteKeyW(parent.get(), keyLocation_.name.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
        Problem(L"cannot delete the Uninstall entry " + keyLocation_.name, static_cast<DWORD>(deleted));
}

void Journal::Rollback() {
    problems_.clear();
    while (!entries_.empty()) {
        const LogEntry& entry = entries_.back();
        switch (entry.kind) {
        case LogEntryKind::CreatedFolder:
            if (!entry.done) break;  // never made
            // A folder that also holds what the installation did not create
            // stays, as it should. Through a checked handle: a folder
            // swapped for a link is not followed to another empty folder.
            if (const DWORD code = DeletePlainAt(entry.path, true)) {
                if (code != ERROR_DIR_NOT_EMPTY && !winutil::IsMissingError(code))
                    Problem(L"cannot remove the folder " + entry.path, code);
            }
            break;
        case LogEntryKind::InstalledFile:
        case LogEntryKind::MenuShortcut:
        case LogEntryKind::UninstallShortcut:
        case LogEntryKind::DesktopShortcut:
            UndoFile(entry);
            break;
        case LogEntryKind::UninstallKey:
            UndoUninstallKey(entry);
            break;
        case LogEntryKind::FileTypes:
            break;  // the application's own registration stays
        }
        entries_.pop_back();
    }
    created_.clear();
    pending_ = false;
    folderOpen_ = false;
}

}  // namespace records
