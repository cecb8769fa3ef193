#include "records/journal.h"

#include "records/journal_rules.h"
#include "records/registry_snapshot.h"
#include "winutil/paths.h"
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

using formats::journal::Record;
using formats::journal::RecordType;
using formats::journal::RecordText;

// The record of a file about to be placed at path: whether one is there
// already, the name of its backup in the journal's folder (empty: none),
// and whether its identity is flushed before anything is written into it.
Record FilePlacedRecord(const std::wstring& path, bool exists, const std::wstring& backupName,
                        bool identityFirst = false) {
    return {RecordType::FilePlaced, 0,
            (exists ? formats::journal::kExistedBefore : 0u) | (identityFirst ? formats::journal::kIdentityFirst : 0u),
            RecordText(path), RecordText(backupName)};
}

}  // namespace

Journal::Journal(const InstallLog& earlier)
    : earlier_(earlier), keyLocation_(UninstallKeyLocation::Product()), shortcutRoots_(MachineShortcutRoots()) {}

void Journal::Problem(const std::wstring& text, DWORD code) {
    problems_.push_back(text + L" (error " + std::to_wstring(code) + L")");
}

void Journal::StartOnDisk(const JournalPlace& place, const std::wstring& installFolder,
                          const std::wstring& startMenuFolder, std::function<void(std::uint32_t)> afterAppend) {
    disk_.reset();
    ahead_.clear();
    disk_ = JournalFile::Begin(place, formats::journal::RunKind::Installation, installFolder, startMenuFolder,
                               std::move(afterAppend));
}

std::uint32_t Journal::Append(Record record) { return disk_ ? disk_->Append(std::move(record)) : 0; }

void Journal::AppendOutcome(std::uint32_t step, bool done, const std::wstring& path) noexcept {
    if (!disk_ || step == 0) return;
    try {
        disk_->Append({RecordType::Outcome, step, done ? 1u : 0u, RecordText(path), u""});
    } catch (...) {
    }
}

void Journal::FinishDisk(bool keep) noexcept {
    if (!disk_) return;
    if (!keep) disk_->Finish();
    disk_.reset();  // kept: closed, for the next start's recovery
}

TemporaryFile Journal::BackUpFor(const std::wstring& source, bool copy, const std::wstring& name,
                                 std::error_code& error) {
    if (!disk_) return MakeBackup(source, copy, error);
    return TemporaryFile::BackUpAs(source, copy, disk_->PathOf(name), error);
}

void Journal::Commit() {
    problems_.clear();
    ahead_.clear();
    if (disk_) {
        try {
            disk_->Append({RecordType::Committed, 0, 0, u"", u""});
        } catch (...) {
            // Not marked final: a crash before the end undoes the run.
        }
    }
    for (auto& entry : entries_) {
        entry.createdKnown = false;  // final: nothing is undone any more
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
    copiedBackups_.clear();  // those in the journal's folder go with it
    otherBackups_.clear();
    FinishDisk(false);
}

TemporaryFile Journal::MakeBackup(const std::wstring& source, bool copy, std::error_code& error) {
    return TemporaryFile::BackUp(source, copy, error);
}

void Journal::RecordFolder(const std::wstring& folder) {
    // A file or shortcut being placed is recorded first and settled last:
    // the folders made for it come before it, so that it goes before they
    // do when the changes are undone.
    const std::uint32_t step = Append({RecordType::FolderCreated, 0, 0, RecordText(folder), u""});
    auto place = entries_.end();
    if (pending_ && !entries_.empty()) --place;
    auto entry = entries_.emplace(place, formats::LogEntryKind::CreatedFolder, folder, false, -1);
    entry->step = step;
    openFolder_ = entry;
    folderOpen_ = true;
}

void Journal::SettleFolder(bool created) {
    if (!folderOpen_) return;
    folderOpen_ = false;
    AppendOutcome(openFolder_->step, created, std::wstring());
    if (created)
        openFolder_->done = true;
    else
        entries_.erase(openFolder_);  // nothing to undo
}

void Journal::RecordFilesAhead(const std::vector<FileAhead>& files) {
    if (!disk_) return;
    for (const FileAhead& file : files) {
        if (ahead_.count(file.path) != 0) break;
        const std::wstring name = file.exists ? BackupName(disk_->NextStep()) : std::wstring();
        const std::uint32_t step = disk_->AppendAhead(FilePlacedRecord(file.path, file.exists, name));
        ahead_[file.path] = RecordAhead{step, file.exists, name};
    }
    disk_->Flush();
}

void Journal::RecordFile(const std::wstring& path, std::int32_t tag, bool copy, std::optional<bool> known) {
    lastBackupError_.clear();
    const bool exists = known ? *known : winutil::Exists(path);
    std::wstring name;
    std::uint32_t step = 0;
    const auto ahead = ahead_.find(path);
    if (ahead != ahead_.end()) {
        const RecordAhead recorded = std::move(ahead->second);
        ahead_.erase(ahead);
        // The record says what the recovery will do: it must still hold.
        if (recorded.exists != exists)
            throw std::system_error(static_cast<int>(exists ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND),
                                    std::system_category(), "a file came or went after it was recorded");
        name = recorded.backupName;
        step = recorded.step;
        identityFirst_ = false;
    } else {
        // Recorded one by one (shared data, samples: folders others may
        // write): the file's identity is on disk before anything is written
        // into it, so that a recovery never takes another's file put at its
        // path for the run's.
        name = disk_ && exists ? BackupName(disk_->NextStep()) : std::wstring();
        identityFirst_ = !exists;
        step = Append(FilePlacedRecord(path, exists, name, identityFirst_));
    }
    pending_ = true;
    entries_.emplace_back(formats::LogEntryKind::InstalledFile, path, false, tag);
    formats::LogEntry& entry = entries_.back();
    entry.step = step;
    if (!exists) return;
    entry.existedBefore = true;
    std::error_code error;
    TemporaryFile backup = BackUpFor(path, copy, name, error);
    if (!backup) {
        // A file left in place (copy) needs no backup to stay safe; one that
        // is about to be replaced does.
        if (!copy) lastBackupError_ = error ? error : std::error_code(ERROR_GEN_FAILURE, std::system_category());
        return;
    }
    entry.backup = backup.path();
    if (disk_) {
        if (backup.copied()) copiedBackups_.insert(step);
        backup.Keep();
        return;
    }
    backups_[entry.backup] = std::move(backup);
}

void Journal::RecordShortcut(formats::LogEntryKind kind, const std::wstring& folder, const std::wstring& link) {
    lastBackupError_.clear();
    // The earlier log is input: only a shortcut file in a shortcut folder
    // is moved away, never whatever file a line names.
    const formats::LogEntry* moved = nullptr;
    for (const auto& earlier : earlier_.entries()) {
        if (earlier.kind != kind) continue;
        if (formats::IsShortcutInRoots(earlier.path, shortcutRoots_) && IsPlainFile(earlier.path)) moved = &earlier;
        break;
    }
    // On disk the earlier shortcut's move is recorded and made before the
    // new one is recorded: a recovery deletes the new one, wherever the run
    // was cut off, only once the earlier one is out of its way, and then
    // puts that back.
    const std::wstring name = disk_ && moved ? BackupName(disk_->NextStep()) : std::wstring();
    TemporaryFile backup;
    if (moved) {
        Append(FilePlacedRecord(moved->path, true, name));
        std::error_code error;
        backup = BackUpFor(moved->path, false, name, error);
    }
    std::uint32_t step = 0;
    try {
        step = Append({RecordType::Shortcut, 0, static_cast<std::uint32_t>(kind), RecordText(link), u""});
    } catch (...) {
        // No shortcut is made: the earlier one goes back (or stays in the
        // journal for the recovery).
        std::error_code ignored;
        if (backup && !backup.RestoreTo(moved->path, ignored)) backup.Keep();
        throw;
    }
    pending_ = true;
    entries_.emplace_back(kind, std::wstring(), false, -1);
    formats::LogEntry& entry = entries_.back();
    entry.step = step;
    if (!backup) return;
    // Kept so that a rollback puts it back where it was, even when the new
    // shortcut never got a path.
    entry.backupOrigin = moved->path;
    entry.existedBefore = true;
    entry.backup = backup.path();
    backups_[entry.backup] = std::move(backup);
}

void Journal::RecordUninstallKey(HKEY existingKey) {
    std::string snapshot;
    if (existingKey != nullptr) SaveRegistrySnapshot(existingKey, snapshot);
    const Record record{RecordType::UninstallKey, 0, existingKey != nullptr ? 1u : 0u, u"", u""};
    const std::uint32_t step =
        disk_ && !snapshot.empty() ? disk_->AppendWithSnapshot(record, KeySnapshotName, snapshot) : Append(record);
    pending_ = true;
    entries_.emplace_back(formats::LogEntryKind::UninstallKey, std::wstring(), false, -1);
    formats::LogEntry& entry = entries_.back();
    entry.step = step;
    if (existingKey == nullptr) return;  // a new key: a rollback deletes it
    entry.existedBefore = true;
    entry.snapshot = std::move(snapshot);
}

void Journal::RecordProductPath(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    if (!disk_) return;
    winutil::RegKeyHandle opened;
    const bool keyExisted = ::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS;
    const Record record{RecordType::ProductPath, 0, keyExisted ? 1u : 0u, RecordText(valueName), u""};
    std::string snapshot;
    if (keyExisted && SaveValueSnapshot(opened.get(), valueName, snapshot))
        disk_->AppendWithSnapshot(record, ValueSnapshotName, snapshot);
    else
        Append(record);
}

void Journal::RecordReplacement(const std::wstring& path) {
    if (!disk_) return;
    const bool exists = winutil::Exists(path);
    const std::wstring name = exists ? BackupName(disk_->NextStep()) : std::wstring();
    Append(FilePlacedRecord(path, exists, name));
    if (!exists) return;
    // Copied: it stays in place until its replacement, written beside it,
    // takes its place; the copy puts it back if the run is undone.
    std::error_code error;
    TemporaryFile backup = BackUpFor(path, true, name, error);
    if (backup) otherBackups_.push_back(std::move(backup));
}

void Journal::RecordFileTypes() {
    const std::uint32_t step = Append({RecordType::FileTypes, 0, 0, u"", u""});
    pending_ = true;
    entries_.emplace_back(formats::LogEntryKind::FileTypes, std::wstring(), false, -1);
    entries_.back().step = step;
}

void Journal::CompleteLast(bool done, const std::optional<std::wstring>& path) {
    if (!pending_) return;
    pending_ = false;
    if (entries_.empty()) return;
    entries_.back().done = done;
    if (path) entries_.back().path = *path;
    AppendOutcome(entries_.back().step, done, path ? *path : std::wstring());
}

void Journal::KeepCreated(HANDLE file) {
    if (!pending_ || entries_.empty() || entries_.back().kind != formats::LogEntryKind::InstalledFile) return;
    const std::wstring& path = entries_.back().path;
    // The files of one folder lie on its volume: it is read once a folder.
    const std::wstring folder = winutil::ParentFolder(path);
    if (folder != volumeFolder_) {
        if (!winutil::VolumeOf(file, volume_)) return;
        volumeFolder_ = folder;
    }
    const winutil::FileIdentity identity = winutil::IdentityOf(file, path, volume_);
    formats::LogEntry& entry = entries_.back();
    entry.createdKnown = identity.known;
    entry.createdVolume = identity.volume;
    entry.createdIndex = identity.index;
    if (!disk_ || entry.step == 0 || !identity.known || entry.existedBefore) return;
    // A file recorded ahead has its identity brought to the disk with the
    // next batch; one whose record promised it first, now.
    Record created{RecordType::FileCreated, entry.step, 0, u"", u""};
    created.volume = identity.volume;
    created.fileIndex = static_cast<std::uint64_t>(identity.index);
    if (identityFirst_)
        disk_->Append(std::move(created));
    else
        disk_->AppendAhead(std::move(created));
}

void Journal::UndoFile(const formats::LogEntry& entry) {
    if (RollbackDeletesPath(entry)) {
        // The file this run created, wherever its name leads now; another
        // only when its path still names that plain file.
        const DWORD error =
            entry.createdKnown
                ? winutil::DeleteIdentified({entry.path, entry.createdVolume, entry.createdIndex, true})
                : DeletePlainAt(entry.path, false);
        if (error != ERROR_SUCCESS && !winutil::IsMissingError(error)) Problem(L"cannot delete " + entry.path, error);
    }
    if (entry.backup.empty()) return;
    const std::wstring target = RestorePath(entry);
    std::error_code error;
    auto held = backups_.find(entry.backup);
    TemporaryFile adopted;
    if (held == backups_.end() && disk_ && entry.kind == formats::LogEntryKind::InstalledFile)
        adopted = TemporaryFile::Adopt(entry.backup, error, copiedBackups_.count(entry.step) == 0);
    TemporaryFile* backup = held != backups_.end() ? &held->second : adopted ? &adopted : nullptr;
    if (backup == nullptr) {
        Problem(L"the backup of " + target + L" is gone", ERROR_FILE_NOT_FOUND);
        return;
    }
    if (!backup->RestoreTo(target, error)) {
        // The earlier content stays, under a name the report gives.
        const std::wstring kept = backup->Keep();
        backupKept_ = true;
        Problem(L"cannot put back " + target + L"; its earlier content is kept in " + kept,
                static_cast<DWORD>(error.value()));
    }
    if (held != backups_.end()) backups_.erase(held);
}

void Journal::UndoUninstallKey(const formats::LogEntry& entry) {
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
    ahead_.clear();  // recorded, never placed: nothing to undo
    while (!entries_.empty()) {
        const formats::LogEntry& entry = entries_.back();
        switch (entry.kind) {
        case formats::LogEntryKind::CreatedFolder:
            if (!entry.done) break;  // never made
            // A folder that also holds what the installation did not create
            // stays, as it should. Through a checked handle: a folder
            // swapped for a link is not followed to another empty folder.
            if (const DWORD code = DeletePlainAt(entry.path, true)) {
                if (code != ERROR_DIR_NOT_EMPTY && !winutil::IsMissingError(code))
                    Problem(L"cannot remove the folder " + entry.path, code);
            }
            break;
        case formats::LogEntryKind::InstalledFile:
        case formats::LogEntryKind::MenuShortcut:
        case formats::LogEntryKind::UninstallShortcut:
        case formats::LogEntryKind::DesktopShortcut:
            UndoFile(entry);
            break;
        case formats::LogEntryKind::UninstallKey:
            UndoUninstallKey(entry);
            break;
        case formats::LogEntryKind::FileTypes:
            break;  // the application's own registration stays
        }
        entries_.pop_back();
    }
    pending_ = false;
    folderOpen_ = false;
    otherBackups_.clear();
    copiedBackups_.clear();
    // An earlier content that could not be put back stays in the journal's
    // folder, and the journal with it: the next start tries again. What the
    // rollback left on purpose (a path that leads through a link) it
    // reported; the journal would only ask for it again.
    FinishDisk(backupKept_);
    backupKept_ = false;
}

}  // namespace records
