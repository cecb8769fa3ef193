#include "records/journal.h"

#include "product/identity.h"
#include "records/journal_rules.h"
#include "records/registry_snapshot.h"
#include "winutil/paths.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/system_error.h"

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

JournalStep::JournalStep(JournalStep&& other) noexcept
    : journal_(std::exchange(other.journal_, nullptr)), id_(other.id_), backupError_(other.backupError_) {}

JournalStep& JournalStep::operator=(JournalStep&& other) noexcept {
    if (this != &other) {
        if (journal_ != nullptr) journal_->Settle(id_, false, std::nullopt);
        journal_ = std::exchange(other.journal_, nullptr);
        id_ = other.id_;
        backupError_ = other.backupError_;
    }
    return *this;
}

JournalStep::~JournalStep() {
    if (journal_ != nullptr) journal_->Settle(id_, false, std::nullopt);
}

bool JournalStep::open() const { return journal_ != nullptr && journal_->openId_ == id_; }

void JournalStep::KeepCreated(HANDLE file) {
    if (journal_ != nullptr) journal_->KeepCreated(id_, file);
}

void JournalStep::Complete(bool done, const std::optional<std::wstring>& path) {
    if (journal_ == nullptr) return;
    journal_->Settle(id_, done, path);
    journal_ = nullptr;
}

Journal::Journal(const InstallLog& earlier)
    : earlier_(earlier), keys_(ProductKeys::Machine()), shortcutRoots_(MachineShortcutRoots()) {}

void Journal::StartOnDisk(const JournalPlace& place, const std::wstring& installFolder,
                          const std::wstring& startMenuFolder, std::function<void(std::uint32_t)> afterAppend) {
    disk_.reset();
    ahead_.clear();
    copiedBackups_.clear();
    disk_ = JournalFile::Begin(place, formats::journal::RunKind::Installation, installFolder, startMenuFolder,
                               std::move(afterAppend));
}

JournalFile& Journal::Disk() {
    if (!disk_) winutil::ThrowWin32(ERROR_INVALID_HANDLE, "the journal is not started");
    return *disk_;
}

std::uint32_t Journal::Append(Record record) { return Disk().Append(std::move(record)); }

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
    return TemporaryFile::BackUpAs(source, copy, Disk().PathOf(name), error);
}

void Journal::NoteBackup(TemporaryFile& backup, const std::wstring& name) {
    if (!backup) return;
    if (backup.copied()) copiedBackups_.insert(name);
    // Closed once made: the folder is the administrators' alone, and a
    // handle a replaced file would run out of handles, and of memory, with
    // tens of thousands of files. The undo takes it back by its name.
    backup.Keep();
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
    CloseOpen();
    folderOpen_ = false;
    copiedBackups_.clear();
    FinishDisk(false);  // the backups go with the journal's folder
}

void Journal::RecordFolder(const std::wstring& folder) {
    // A file or shortcut being placed is recorded first and settled last:
    // the folders made for it come before it, so that it goes before they
    // do when the changes are undone.
    const std::uint32_t step = Append({RecordType::FolderCreated, 0, 0, RecordText(folder), u""});
    auto place = entries_.end();
    if (openId_ != 0 && !entries_.empty()) --place;
    openFolder_ = entries_.emplace(place, formats::LogEntryKind::CreatedFolder, folder, false, -1);
    openFolderStep_ = step;
    folderOpen_ = true;
}

void Journal::SettleFolder(bool created) {
    if (!folderOpen_) return;
    folderOpen_ = false;
    AppendOutcome(openFolderStep_, created, std::wstring());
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

JournalStep Journal::Open(std::uint32_t step, std::wstring path, bool existed, bool backedUp, bool identityFirst,
                          std::error_code backupError) {
    openId_ = ++lastId_;
    openStep_ = step;
    openPath_ = std::move(path);
    openExisted_ = existed;
    openBackedUp_ = backedUp;
    openIdentityFirst_ = identityFirst;
    return JournalStep(*this, openId_, backupError);
}

JournalStep Journal::RecordFile(const std::wstring& path, std::int32_t tag, bool copy, std::optional<bool> known) {
    JournalFile& disk = Disk();
    const bool exists = known ? *known : winutil::Exists(path);
    std::wstring name;
    std::uint32_t step = 0;
    bool identityFirst = false;
    const auto ahead = ahead_.find(path);
    if (ahead != ahead_.end()) {
        // The record says what the recovery will do: it must still hold. A
        // file refused stays unreached: the rollback leaves it as it is.
        if (ahead->second.exists != exists)
            throw std::system_error(static_cast<int>(exists ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND),
                                    std::system_category(), "a file came or went after it was recorded");
        const RecordAhead recorded = std::move(ahead->second);
        ahead_.erase(ahead);
        name = recorded.backupName;
        step = recorded.step;
    } else {
        // Recorded one by one (shared data, samples: folders others may
        // write): the file's identity is on disk before anything is written
        // into it, so that a recovery never takes another's file put at its
        // path for the run's.
        name = exists ? BackupName(disk.NextStep()) : std::wstring();
        identityFirst = !exists;
        step = Append(FilePlacedRecord(path, exists, name, identityFirst));
    }
    CloseOpen();
    entries_.emplace_back(formats::LogEntryKind::InstalledFile, path, false, tag);
    if (!exists) return Open(step, path, false, false, identityFirst);
    std::error_code error;
    TemporaryFile backup = BackUpFor(path, copy, name, error);
    if (!backup) {
        // A file left in place (copy) needs no backup to stay safe; one that
        // is about to be replaced does.
        if (copy) error.clear();
        else if (!error) error = std::error_code(ERROR_GEN_FAILURE, std::system_category());
        return Open(step, path, true, false, false, error);
    }
    NoteBackup(backup, name);
    return Open(step, path, true, true, false);
}

JournalStep Journal::RecordShortcut(formats::LogEntryKind kind, const std::wstring& folder,
                                    const std::wstring& link) {
    JournalFile& disk = Disk();
    // The earlier log is input: only a shortcut file in a shortcut folder
    // is moved away, never whatever file a line names.
    const formats::LogEntry* moved = nullptr;
    for (const auto& earlier : earlier_.entries()) {
        if (earlier.kind != kind) continue;
        if (formats::IsShortcutInRoots(earlier.path, shortcutRoots_) && IsPlainFile(earlier.path)) moved = &earlier;
        break;
    }
    // The earlier shortcut's move is recorded and made before the new one
    // is recorded: an undo deletes the new one, wherever the run was cut
    // off, only once the earlier one is out of its way, and then puts that
    // back.
    const std::wstring name = moved ? BackupName(disk.NextStep()) : std::wstring();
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
    NoteBackup(backup, name);
    (void)folder;
    CloseOpen();
    entries_.emplace_back(kind, std::wstring(), false, -1);
    return Open(step, std::wstring(), false, false, false);
}

JournalStep Journal::RecordUninstallKey(HKEY existingKey) {
    std::string snapshot;
    if (existingKey != nullptr) SaveRegistrySnapshot(existingKey, snapshot);
    const Record record{RecordType::UninstallKey, 0, existingKey != nullptr ? 1u : 0u, u"", u""};
    // An earlier key that could not be saved is left as it is by an undo.
    const std::uint32_t step =
        !snapshot.empty() ? Disk().AppendWithSnapshot(record, KeySnapshotName, snapshot) : Append(record);
    CloseOpen();
    entries_.emplace_back(formats::LogEntryKind::UninstallKey, std::wstring(), false, -1);
    return Open(step, std::wstring(), existingKey != nullptr, false, false);
}

void Journal::RecordProductPath(const std::wstring& valueName) {
    winutil::RegKeyHandle opened;
    const bool keyExisted =
        ::RegOpenKeyExW(keys_.makerRoot, keys_.makerKey.c_str(), 0, KEY_QUERY_VALUE, opened.put()) == ERROR_SUCCESS;
    const Record record{RecordType::ProductPath, 0, keyExisted ? 1u : 0u, RecordText(valueName), u""};
    std::string snapshot;
    if (keyExisted && SaveValueSnapshot(opened.get(), valueName, snapshot))
        Disk().AppendWithSnapshot(record, ValueSnapshotName, snapshot);
    else
        Append(record);
}

void Journal::RecordReplacement(const std::wstring& path) {
    JournalFile& disk = Disk();
    const bool exists = winutil::Exists(path);
    const std::wstring name = exists ? BackupName(disk.NextStep()) : std::wstring();
    Append(FilePlacedRecord(path, exists, name));
    if (!exists) return;
    // Copied: it stays in place until its replacement, written beside it,
    // takes its place; the copy puts it back if the run is undone.
    std::error_code error;
    TemporaryFile backup = BackUpFor(path, true, name, error);
    NoteBackup(backup, name);
}

JournalStep Journal::RecordFileTypes() {
    const std::uint32_t step = Append({RecordType::FileTypes, 0, 0, u"", u""});
    CloseOpen();
    entries_.emplace_back(formats::LogEntryKind::FileTypes, std::wstring(), false, -1);
    return Open(step, std::wstring(), false, false, false);
}

void Journal::Settle(std::uint64_t id, bool done, const std::optional<std::wstring>& path) noexcept {
    if (id != openId_ || openId_ == 0) return;
    openId_ = 0;
    if (entries_.empty()) return;
    entries_.back().done = done;
    if (path) entries_.back().path = *path;
    AppendOutcome(openStep_, done, path ? *path : std::wstring());
}

void Journal::KeepCreated(std::uint64_t id, HANDLE file) {
    if (id != openId_ || openId_ == 0 || !disk_ || openPath_.empty() || openStep_ == 0) return;
    // A file that was there and could not be backed up was left in place:
    // an undo must not delete it, so its identity is not recorded.
    if (openExisted_ && !openBackedUp_) return;
    // The files of one folder lie on its volume: it is read once a folder.
    const std::wstring folder = winutil::ParentFolder(openPath_);
    if (folder != volumeFolder_) {
        if (!winutil::VolumeOf(file, volume_)) return;
        volumeFolder_ = folder;
    }
    const winutil::FileIdentity identity = winutil::IdentityOf(file, openPath_, volume_);
    if (!identity.known) return;
    // A file recorded ahead, or one that replaces another, has its identity
    // brought to the disk with the next batch; one whose record promised
    // it first, now.
    Record created{RecordType::FileCreated, openStep_, 0, u"", u""};
    created.volume = identity.volume;
    created.fileIndex = static_cast<std::uint64_t>(identity.index);
    if (openIdentityFirst_)
        disk_->Append(std::move(created));
    else
        disk_->AppendAhead(std::move(created));
}

formats::journal::UndoPlaces Journal::OwnPlaces() const {
    formats::journal::UndoPlaces places;
    places.ownRun = true;
    places.productPathValueName = product::ProductPathValueName();
    places.classesKeys = product::FileTypeKeyNames();
    return places;
}

void Journal::Rollback() {
    problems_.clear();
    entries_.clear();
    CloseOpen();
    folderOpen_ = false;
    // Recorded ahead and never placed: nothing of them to undo (a recovery
    // could not tell, and undoes them where they are not).
    std::set<std::uint32_t> unreached;
    for (const auto& [path, ahead] : ahead_) unreached.insert(ahead.step);
    ahead_.clear();
    if (!disk_) return;
    formats::journal::Contents contents;
    try {
        contents = disk_->ReadRecords();
    } catch (const std::system_error& e) {
        // Left for the next start's recovery, which reads it again.
        problems_.push_back(L"cannot read the journal back to undo the run (error " +
                            std::to_wstring(winutil::Win32Code(e.code())) + L")");
        FinishDisk(true);
        return;
    }
    auto& records = contents.records;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&unreached](const Record& record) {
                                     return (record.type == RecordType::FilePlaced ||
                                             record.type == RecordType::FileCreated) &&
                                            unreached.count(record.step) != 0;
                                 }),
                  records.end());
    const formats::journal::UndoPlan plan = formats::journal::PlanUndo(contents, OwnPlaces());
    if (plan.refused) {
        problems_.push_back(L"the journal cannot be undone: " + std::wstring(plan.reason.begin(), plan.reason.end()));
        FinishDisk(true);
        return;
    }
    UndoExecutor executor(disk_->folder(), keys_);
    executor.SetMovedOriginals([this](const std::wstring& name) { return copiedBackups_.count(name) == 0; });
    for (const formats::journal::UndoStep& step : plan.steps) executor.Do(step);
    problems_ = executor.problems();
    copiedBackups_.clear();
    // An earlier content that could not be put back stays in the journal's
    // folder, and the journal with it: the next start tries again. What the
    // rollback left on purpose (a path that leads through a link) it
    // reported; the journal would only ask for it again.
    FinishDisk(executor.backupKept());
}

}  // namespace records
