#pragma once
// The journal on disk: a folder of its own with an unpredictable name
// (journal_registry.h) at the root of the installation folder's volume,
// registered by the machine, closed to everybody but the system and the
// administrators, holding the journal file (records appended and flushed
// before each change is made) and the backups and snapshots the records
// name. A crash leaves it behind for the recovery at the next start
// (journal_recovery.h).

#include "formats/journal_records.h"
#include "records/journal_registry.h"
#include "winutil/handles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace records {

// Where a run's journal folder is made, and where it is registered.
struct JournalPlace {
    std::wstring parent;
    JournalRegistry registry = JournalRegistry::Machine();
};

// The place at the root of the volume path lies on ("D:\..." gives
// "D:\"); an empty parent for a path that is not a local drive path.
JournalPlace JournalPlaceOn(const std::wstring& path);

// The names of the journal's folder (formats/journal_records.h).
using formats::journal::BackupName;
using formats::journal::IsBackupFolderName;
using formats::journal::IsJournalName;
using formats::journal::kJournalFileName;
using formats::journal::kStepsPerBackupFolder;
using formats::journal::KeySnapshotName;
using formats::journal::ValueSnapshotName;

// What a look at an existing journal folder found.
enum class FolderTrust {
    Trusted,       // a plain folder of a trusted owner that only administrators may change
    Missing,       // nothing there
    Foreign,       // another owner, or not a plain folder (a link, a file)
    OpenToOthers,  // others may write it, or its access cannot be read
    InUse,         // held by a running program (a setup program at work)
};

// Opens the folder through a handle that does not follow a link and checks
// it through that handle: owner, access, kind. held receives the handle
// (shared for reading and writing, not for deletion: the folder cannot be
// renamed or removed meanwhile) when the answer is Trusted.
FolderTrust CheckJournalFolder(const std::wstring& folder, winutil::FileHandle& held);

// The same for a file in it (the journal file): a plain file others may not
// change.
FolderTrust CheckJournalFile(HANDLE file, const std::wstring& path);

// The writer of one run's journal.
class JournalFile {
public:
    // Draws a run id, creates the run's own folder in place.parent with the
    // administrators-only access list (a new one: a name taken already is
    // never used, another id is drawn), registers it with its volume, then
    // creates the journal file with its header, flushed. Raises
    // std::system_error; nothing stays when it fails.
    static std::unique_ptr<JournalFile> Create(const JournalPlace& place);
    // Create, then a run's Begin record (its kind, the installation folder,
    // the Start-menu folder and the run id). Raises std::system_error;
    // nothing of the journal stays when it fails. afterAppend: see below.
    static std::unique_ptr<JournalFile> Begin(const JournalPlace& place, formats::journal::RunKind run,
                                              const std::wstring& installFolder, const std::wstring& startMenuFolder,
                                              std::function<void(std::uint32_t index)> afterAppend = {});
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Appends a record and flushes it to the disk (an outcome that only
    // says "done" waits for the next record's flush); a change record gets
    // the next step number, which is returned. Raises std::system_error when the
    // record cannot be written: the change must then not be made.
    std::uint32_t Append(formats::journal::Record record);
    // Appends a change record without flushing it: records of changes made
    // later are written together, and Flush brings them to the disk at
    // once. The caller flushes before the first of those changes is made.
    std::uint32_t AppendAhead(formats::journal::Record record);
    // Brings every record appended so far to the disk. Raises
    // std::system_error.
    void Flush();
    // The records written so far, read back from the file (the run's own,
    // for its rollback). Raises std::system_error when the file cannot be
    // read.
    formats::journal::Contents ReadRecords();
    // The step the next change record will get.
    std::uint32_t NextStep() const noexcept { return nextStep_; }

    const std::wstring& folder() const noexcept { return registration_.folder; }
    const JournalRegistration& registration() const noexcept { return registration_; }
    const JournalRegistry& registry() const noexcept { return registry_; }
    // A file of the folder by its name.
    std::wstring PathOf(const std::wstring& name) const { return registration_.folder + L"\\" + name; }

    // Writes bytes into a new file of the folder, whole or not at all (a
    // ".part" file flushed and renamed). Raises std::system_error.
    void WriteWhole(const std::wstring& name, const std::string& bytes);
    // Writes a snapshot (bytes) whole into the file snapshotName gives for
    // the step the record will get (KeySnapshotName, ValueSnapshotName),
    // then appends the record with that file as its backup; returns the
    // step. Raises std::system_error.
    std::uint32_t AppendWithSnapshot(formats::journal::Record record, std::wstring (*snapshotName)(std::uint32_t),
                                     const std::string& bytes);

    // The run is over (committed or rolled back): the journal file, every
    // file the journal made in the folder and the folder itself are
    // deleted, the journal file last, and then the run's registration.
    // Problems are ignored: what stays is cleaned by the next recovery.
    void Finish() noexcept;

    // Called after each record is written (and flushed, unless it waits for
    // a later flush), with its index (from 1).
    // Tests end the process there.
    std::function<void(std::uint32_t index)> afterAppend;

private:
    JournalFile(JournalRegistry registry, JournalRegistration registration, winutil::FileHandle held,
                winutil::FileHandle file);
    std::uint32_t Write(formats::journal::Record record, bool flush);
    // Makes the backup folder a record's backup name lies in, once.
    void MakeBackupFolderOf(const std::wstring& backupName);

    JournalRegistry registry_;
    JournalRegistration registration_;
    winutil::FileHandle held_;
    winutil::FileHandle file_;
    std::uint32_t nextStep_ = 1;
    std::uint32_t appended_ = 0;
    std::wstring backupFolder_;  // the backup folder made last
};

// Reads a file from where its handle stands to its end. False when a read
// fails.
bool ReadToEnd(HANDLE file, std::string& bytes);

// Deletes the journal's own files in a folder (IsJournalName; plain files
// only, those of its backup folders and those folders first, the journal
// file last) and then the folder when it is empty.
// False when something of the journal's stays.
bool DeleteJournalFolder(const std::wstring& folder) noexcept;

}  // namespace records
