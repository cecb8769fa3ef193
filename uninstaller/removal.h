#pragma once
// Carries out a removal plan on the machine: files, shortcuts, registry
// entries and folders. Nothing is reached through a link, a held file is
// scheduled for removal at the next restart, and whatever stays is noted in
// the outcome.

#include "records/journal_file.h"
#include "records/temporary_file.h"
#include "records/undo_executor.h"
#include "uninstaller/plan.h"
#include "uninstaller/report.h"
#include "winutil/file_checks.h"
#include "winutil/file_in_use.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace uninstaller {

struct FileType {
    std::wstring extension;  // ".swl6"
    std::wstring progId;     // "Sawline6.Drawing"
};

// Where the product's registry entries lie: its keys, as the installation
// and the recovery know them, with what the removal takes out of them.
struct RegistryPlaces {
    records::ProductKeys keys;
    std::wstring productPathValue;  // "Sawline 6 Path", in keys.makerKey
    std::vector<FileType> fileTypes;

    // The product's own entries on this machine.
    static RegistryPlaces Product();
};

enum class RemovalResult {
    Removed,
    Absent,     // nothing was there
    Scheduled,  // held: removed at the next restart
    NotEmpty,   // a folder that still holds something: it stays
    Refused,    // reached through a link, or not the product's
    Failed,
    Cancelled,  // held by another program, and the user cancelled the removal
};

// The file-system calls of the removal, in one place so that tests can act
// between them (as another user's program might).
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // GetFileAttributesW: INVALID_FILE_ATTRIBUTES with the last error set
    // when nothing can be learnt.
    virtual DWORD Attributes(const std::wstring& path);
    // Deletes through one checked handle (winutil::DeleteChecked): nothing
    // reached through a link, even one made after the caller looked.
    virtual winutil::CheckedDeleteResult Delete(const std::wstring& path, bool folder);
    // Removal at the next restart, which acts by name with the system's
    // rights: only where nobody else may write the folder that holds path.
    virtual bool ScheduleAtRestart(const std::wstring& path);
};

class Remover {
public:
    // trustedRoots: the system's folders, whose own links are the system's
    // business; everything below them is checked. files: the calls made
    // (the machine's own when null; not owned).
    Remover(std::wstring installFolder, std::vector<std::wstring> trustedRoots, RegistryPlaces registry,
            FileSystem* files = nullptr);
    ~Remover();
    Remover(const Remover&) = delete;
    Remover& operator=(const Remover&) = delete;

    // From here on the removal is journaled in folder (records::JournalFile),
    // so that a removal cut off is undone at the next start: each file
    // leaves by rename into the journal's folder (copied there and then
    // deleted when it lies on another volume), each key or value is saved
    // there before it is deleted, and every record reaches the disk before
    // its change is made. Folders are removed only once everything else is
    // gone and the removal is marked final; a removal cut off after that
    // mark is finished instead (its emptied folders removed). The files
    // moved away are deleted with the journal at the end of Finish.
    // startMenuFolder: the Start-menu folder of the log, where recovery may
    // put shortcuts back. afterAppend: see records::JournalFile (tests).
    // Raises std::system_error when the journal cannot be started.
    void StartJournal(const records::JournalPlace& place, const std::wstring& startMenuFolder,
                      std::function<void(std::uint32_t index)> afterAppend = {});
    // The journal's registration (kept after Finish closed it).
    const records::JournalRegistration& journalRegistration() const { return registration_; }

    // Every step of the plan, in its order (with a journal, the folders
    // wait for Finish).
    void Run(const Plan& plan);
    // Once the uninstaller no longer runs from the installation folder: its
    // own files, the folders again, and the folders that now hold only
    // files scheduled for the next restart (they follow them). With a
    // journal the removal is marked final before the folders are removed,
    // and the journal goes last. False when it could not be marked final:
    // nothing more was done, and the closed journal stays for
    // records::RecoverJournal to put everything back.
    bool Finish(const Plan& plan);

    // From here on a file another program holds is waited for and the
    // user asked (winutil::WaitUntilFree) before it is removed: Retry goes
    // on from that file, Cancel stops the removal (cancelled(); Finish then
    // does nothing more and leaves the journal to put everything back).
    // Without a prompt such a file goes at the next restart.
    void WaitForFilesInUse(winutil::InUsePrompt prompt, winutil::InUseServices services = {});
    bool cancelled() const noexcept { return cancelled_; }

    RemovalResult RemoveFile(const std::wstring& path);
    RemovalResult RemoveFolder(const std::wstring& path);
    RemovalResult RemoveFileTypes();
    RemovalResult RemoveUninstallKey();
    RemovalResult RemoveProductPath();

    const Outcome& outcome() const { return outcome_; }

private:
    bool ReachedThroughLink(const std::wstring& path) const;
    void Note(RemovalResult result, const std::wstring& what);
    bool HoldsOnlyScheduled(const std::wstring& folder) const;
    void RemoveFolders(const Plan& plan);
    // The journaled removal of a checked plain file: recorded, moved into
    // the journal's folder, left there (closed) until Finish.
    RemovalResult MoveIntoJournal(const std::wstring& path);
    // With a journal: the removal records of the files of plan.steps from
    // first on (up to a batch, and only consecutive file steps) written
    // together and brought to the disk with one flush, before any of those
    // files moves. A file recorded and never moved leaves a record whose
    // backup is missing: recovery has nothing to put back for it.
    void RecordRemovalsAhead(const StepList& steps, std::size_t first);
    // With a journal: saves the key root\path into the journal's folder
    // and records it (type ClassesKey or UninstallKey, recordPath the
    // record's path). False when that fails: the key must then stay.
    bool JournalKey(formats::journal::RecordType type, HKEY root, const std::wstring& path,
                    const std::wstring& recordPath);
    // A key's deletion (RegDeleteTreeW), journaled first when there is a
    // journal.
    bool DeleteKeyTree(formats::journal::RecordType type, HKEY root, const std::wstring& path,
                       const std::wstring& recordPath);
    // The shell hears of a removal once a folder, at the end of Finish (each
    // notice waits on the shell: one a file made a large removal slow): the
    // folders removed, and those that lost files and stay.
    void NoteForShell(const std::wstring& path, bool folder);
    void NotifyShell();

    std::wstring installFolder_;
    std::vector<std::wstring> trustedRoots_;
    RegistryPlaces registry_;
    FileSystem machineFiles_;
    FileSystem* files_;
    Outcome outcome_;
    std::unique_ptr<records::JournalFile> journal_;
    records::JournalRegistration registration_;
    // The files recorded ahead and not moved yet, with their backup names.
    std::unordered_map<std::wstring, std::wstring> recordedAhead_;
    // By PathTextKey: the folders that lost something, and those removed.
    std::unordered_map<std::wstring, std::wstring> changedFolders_;
    std::unordered_set<std::wstring> removedFolders_;
    std::vector<std::wstring> removedFolderPaths_;
    winutil::InUsePrompt inUsePrompt_;
    winutil::InUseServices inUseServices_;
    bool cancelled_ = false;
};

// A log entry as the final message names it.
std::wstring DescribeEntry(const formats::LogEntry& entry);

}  // namespace uninstaller
