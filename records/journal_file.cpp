/*
 * Creates, writes and removes one run's journal folder on disk. Create draws a run id and makes an
 * administrators-only folder. It checks that folder through a no-follow handle kept in held_,
 * registers it with its volume, and then writes a flushed header into a new journal file; Begin
 * adds the first record on top of that. Every append goes through Write, which numbers change
 * records from nextStep_, makes backup folders when first needed and counts every record for
 * afterAppend. Finish closes the journal file handle, then the folder handle, and only then
 * deletes the folder; the run is unregistered only if the folder is gone.
 */
#include "records/journal_file.h"

#include "formats/product_places.h"
#include "product/identity.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/security.h"
#include "winutil/system_error.h"

#include <algorithm>
#include <vector>

namespace records {
namespace {

// A code of zero becomes ERROR_GEN_FAILURE, so the thrown std::system_error never carries a
// success code.
[[noreturn]] void Fail(DWORD code, const char* what) {
    throw std::system_error(static_cast<int>(code == 0 ? ERROR_GEN_FAILURE : code), std::system_category(), what);
}

// Marks the open file for deletion when its handle closes, which needs a handle opened with DELETE
// access, as both callers' handles are. The result is not checked, and callers read GetLastError
// before calling this.
void DeleteByHandle(HANDLE file) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    ::SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
}

}  // namespace

JournalPlace JournalPlaceOn(const std::wstring& path) {
    JournalPlace place;
    // Only a local drive path gives a parent: its first three characters, so "D:\data" gives
    // "D:\". Any other path leaves parent empty, which Create refuses with ERROR_BAD_PATHNAME.
    if (formats::IsLocalDrivePath(path)) place.parent = path.substr(0, 3);
    return place;
}

FolderTrust CheckJournalFolder(const std::wstring& folder, winutil::FileHandle& held) {
    // Emptied first, so held holds a handle only when Trusted is returned.
    held.reset();
    winutil::FileHandle handle(winutil::OpenNoFollow(folder, READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!handle) {
        const DWORD error = ::GetLastError();
        if (winutil::IsMissingError(error)) return FolderTrust::Missing;
        // A sharing violation means another holder keeps the folder open without sharing it. Every
        // other failure to open is answered like an access that cannot be read.
        return error == ERROR_SHARING_VIOLATION ? FolderTrust::InUse : FolderTrust::OpenToOthers;
    }
    // The kind, owner and access checks all go through this one handle, not through the path
    // again.
    if (!winutil::IsPlainAt(handle.get(), folder, true)) return FolderTrust::Foreign;
    try {
        if (!winutil::HasTrustedOwner(handle.get())) return FolderTrust::Foreign;
    } catch (const std::exception&) {
        return FolderTrust::OpenToOthers;  // an owner that cannot be read is not trusted either
    }
    if (winutil::ObjectLetsOthersWrite(handle.get())) return FolderTrust::OpenToOthers;
    held = std::move(handle);
    return FolderTrust::Trusted;
}

// The same three checks in the same order, on a handle the caller has already opened, so there is
// no Missing or InUse answer here.
FolderTrust CheckJournalFile(HANDLE file, const std::wstring& path) {
    if (!winutil::IsPlainAt(file, path, false)) return FolderTrust::Foreign;
    try {
        if (!winutil::HasTrustedOwner(file)) return FolderTrust::Foreign;
    } catch (const std::exception&) {
        return FolderTrust::OpenToOthers;
    }
    return winutil::ObjectLetsOthersWrite(file) ? FolderTrust::OpenToOthers : FolderTrust::Trusted;
}

JournalFile::JournalFile(JournalRegistry registry, JournalRegistration registration, winutil::FileHandle held,
                         winutil::FileHandle file)
    : registry_(std::move(registry)),
      registration_(std::move(registration)),
      held_(std::move(held)),
      file_(std::move(file)) {}

JournalFile::~JournalFile() = default;

std::unique_ptr<JournalFile> JournalFile::Begin(const JournalPlace& place, formats::journal::RunKind run,
                                                const std::wstring& installFolder, const std::wstring& startMenuFolder,
                                                std::function<void(std::uint32_t)> afterAppend) {
    // When Create throws, nothing is left to clean up; only a failing Begin record needs Finish,
    // which removes the folder and registration before the exception goes on.
    std::unique_ptr<JournalFile> journal = Create(place);
    journal->afterAppend = std::move(afterAppend);
    try {
        // Step 0 stays, because Write numbers only change records; the number field carries the
        // run kind.
        journal->Append({formats::journal::RecordType::Begin, 0, static_cast<std::uint32_t>(run),
                         formats::journal::RecordText(installFolder), formats::journal::RecordText(startMenuFolder),
                         formats::journal::RecordText(journal->registration_.runId)});
    } catch (...) {
        journal->Finish();
        throw;
    }
    return journal;
}

std::unique_ptr<JournalFile> JournalFile::Create(const JournalPlace& place) {
    if (place.parent.empty()) Fail(ERROR_BAD_PATHNAME, "no place for the journal");
    winutil::SecurityDescriptorHandle descriptor = winutil::AdministratorsOnlyDescriptor();
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    JournalRegistration run;
    // A name taken already (by chance, or by whoever could guess it) is
    // never used: another id is drawn.
    for (int attempt = 0;; ++attempt) {
        run.runId = NewRunId();
        const std::wstring& parent = place.parent;
        // A parent that already ends in a backslash, such as "D:\", does not get a second one.
        run.folder = (parent.back() == L'\\' ? parent : parent + L"\\") + JournalFolderName(run.runId);
        if (::CreateDirectoryW(run.folder.c_str(), &security)) break;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS || attempt == 3) Fail(error, "cannot create the journal folder");
    }
    // Made now: it must still be ours alone.
    winutil::FileHandle held;
    const FolderTrust trust = CheckJournalFolder(run.folder, held);
    if (trust != FolderTrust::Trusted) {
        // A folder that fails the check is deleted before failing, so the run leaves nothing
        // behind.
        winutil::DeleteChecked(run.folder, true);
        Fail(trust == FolderTrust::Missing ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED,
             "the journal folder is not the administrators' alone");
    }
    // The volume is read through the held handle, so the registered volume is the one the checked
    // folder is on; the recovery compares it again.
    if (!winutil::VolumeOf(held.get(), run.volume)) {
        const DWORD error = ::GetLastError();
        // The held handle does not share deletion, so it is closed before the folder can be
        // deleted.
        held.reset();
        winutil::DeleteChecked(run.folder, true);
        Fail(error, "cannot read the journal folder's volume");
    }
    try {
        // Registered before the journal file exists: a crash from here on leaves a registered
        // folder without a journal file, and the recovery deletes such a folder.
        Register(place.registry, run);
    } catch (...) {
        held.reset();
        winutil::DeleteChecked(run.folder, true);
        throw;
    }
    const std::wstring path = run.folder + L"\\" + kJournalFileName;
    // Shared for reading only: a recovery started meanwhile cannot take it.
    winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                           nullptr));
    DWORD error = ERROR_SUCCESS;
    if (!file)
        error = ::GetLastError();
    else if (!winutil::WriteAll(file.get(), formats::journal::EncodeHeader()) || !::FlushFileBuffers(file.get())) {
        error = ::GetLastError();
        DeleteByHandle(file.get());
    }
    if (error != ERROR_SUCCESS || !file) {
        file.reset();
        held.reset();
        // Both handles are closed first, and the registration is dropped only if the folder went.
        // A folder that stays remains registered for the next recovery.
        if (DeleteJournalFolder(run.folder)) Unregister(place.registry, run.runId);
        Fail(error, "cannot write the journal file");
    }
    return std::unique_ptr<JournalFile>(new JournalFile(place.registry, std::move(run), std::move(held), std::move(file)));
}

std::uint32_t JournalFile::Append(formats::journal::Record record) {
    using formats::journal::RecordType;
    // An outcome that only says "done" tells the recovery nothing it would
    // not do without it (a change recorded is undone whether or not its
    // outcome is there): it reaches the disk with the next record's flush.
    const bool flush = !(record.type == RecordType::Outcome && record.number == 1 && record.path.empty());
    // Every other record is flushed, for example an Outcome with number 2 or one with a path.
    return Write(std::move(record), flush);
}

// Never flushes, whatever the record's type.
std::uint32_t JournalFile::AppendAhead(formats::journal::Record record) { return Write(std::move(record), false); }

void JournalFile::Flush() {
    if (!file_) Fail(ERROR_INVALID_HANDLE, "the journal is closed");
    if (!::FlushFileBuffers(file_.get())) Fail(::GetLastError(), "cannot append to the journal");
}

formats::journal::Contents JournalFile::ReadRecords() {
    if (!file_) Fail(ERROR_INVALID_HANDLE, "the journal is closed");
    LARGE_INTEGER start{};
    std::string bytes;
    // Reads from the start through this handle, because the file is shared for reading only. The
    // error is taken before the second seek, so a failure reports the read's error.
    const bool read = ::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN) && ReadToEnd(file_.get(), bytes);
    const DWORD error = ::GetLastError();
    // The next record goes at the end again.
    ::SetFilePointerEx(file_.get(), start, nullptr, FILE_END);
    if (!read) Fail(error, "cannot read the journal back");
    return formats::journal::DecodeJournal(bytes);
}

std::uint32_t JournalFile::Write(formats::journal::Record record, bool flush) {
    using formats::journal::RecordType;
    if (!file_) Fail(ERROR_INVALID_HANDLE, "the journal is closed");
    // Every type except these four is a change record. Only change records are numbered; the
    // others keep the step they were given.
    const bool change = record.type != RecordType::Begin && record.type != RecordType::Outcome &&
                        record.type != RecordType::FileCreated && record.type != RecordType::Committed;
    if (change) record.step = nextStep_;
    // The backup folder is made before the record that names it is written.
    if (change && !record.backup.empty()) MakeBackupFolderOf(formats::journal::PathText(record.backup));
    if (!winutil::WriteAll(file_.get(), formats::journal::EncodeRecord(record)) ||
        (flush && !::FlushFileBuffers(file_.get())))
        Fail(::GetLastError(), "cannot append to the journal");
    // The step is advanced only after the write succeeded, so a failed append leaves its number
    // for the next one. For example, the first changes get 1 and 2, and if writing step 3 fails,
    // NextStep stays 3.
    if (change) ++nextStep_;
    // Counts every record, change or not, from 1, so the Begin record is index 1.
    ++appended_;
    if (afterAppend) afterAppend(appended_);
    // For a record that is not a change, this is the step the caller set (0 for Begin).
    return record.step;
}

void JournalFile::MakeBackupFolderOf(const std::wstring& backupName) {
    const std::size_t cut = backupName.find(L'\\');
    // A backup name without a backslash lies in the journal folder itself and needs no folder.
    // Otherwise the text before the first backslash names the folder.
    if (cut == std::wstring::npos) return;
    const std::wstring name = backupName.substr(0, cut);
    // Only the folder made last is remembered: going back to an earlier folder calls
    // CreateDirectoryW again and takes the already-exists path.
    if (name == backupFolder_) return;
    const std::wstring path = PathOf(name);
    winutil::SecurityDescriptorHandle descriptor = winutil::AdministratorsOnlyDescriptor();
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    if (!::CreateDirectoryW(path.c_str(), &security)) {
        const DWORD error = ::GetLastError();
        // Only this run writes in its folder: a folder of that name is the
        // one it made for an earlier step.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        // An existing name is accepted only when it is a directory and not a reparse point.
        if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            Fail(error, "cannot create a backup folder of the journal");
    }
    backupFolder_ = name;
}

void JournalFile::WriteWhole(const std::wstring& name, const std::string& bytes) {
    const std::wstring part = PathOf(name + L".part");
    // Share mode 0 and CREATE_NEW: a ".part" file that is already there makes this fail.
    winutil::FileHandle file(::CreateFileW(part.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) Fail(::GetLastError(), "cannot create a snapshot file");
    if (!winutil::WriteAll(file.get(), bytes) || !::FlushFileBuffers(file.get()) ||
        !winutil::RenameThroughHandle(file.get(), PathOf(name), false)) {
        const DWORD error = ::GetLastError();
        // On any failure the ".part" file is deleted through its handle.
        DeleteByHandle(file.get());
        Fail(error, "cannot write a snapshot file");
    }
}

std::uint32_t JournalFile::AppendWithSnapshot(formats::journal::Record record,
                                              std::wstring (*snapshotName)(std::uint32_t), const std::string& bytes) {
    // The name comes from nextStep_, which is the step Append gives when the record is a change
    // record. The snapshot is written first, so no record names a missing file.
    const std::wstring name = snapshotName(nextStep_);
    WriteWhole(name, bytes);
    record.backup = formats::journal::RecordText(name);
    return Append(std::move(record));
}

void JournalFile::Finish() noexcept {
    // The handle is empty after the first call, so a second call returns at once.
    if (!file_) return;
    // The other files first: a journal file still there means the run is
    // not cleaned up yet.
    file_.reset();
    held_.reset();
    if (DeleteJournalFolder(registration_.folder)) Unregister(registry_, registration_.runId);
}

namespace {

// The names of a folder that the journal gives its files (and its backup
// folders, when folders is set; the journal file itself left out).
std::vector<std::wstring> JournalNamesIn(const std::wstring& folder, bool folders) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    winutil::FindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    // A folder that cannot be listed yields no names, and DeleteJournalFolder still goes on to its
    // later deletes.
    if (!search) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != kJournalFileName && (IsJournalName(name) || (folders && IsBackupFolderName(name))))
            names.push_back(name);
    } while (::FindNextFileW(search.get(), &found));
    return names;
}

bool Gone(const winutil::CheckedDeleteResult& result) {
    // Missing counts as gone, so a cleanup that is repeated does not fail on files already
    // deleted.
    return result.outcome == winutil::CheckedDelete::Deleted || result.outcome == winutil::CheckedDelete::Missing;
}

}  // namespace

bool ReadToEnd(HANDLE file, std::string& bytes) {
    bytes.clear();
    // Reads in 64 KiB pieces until ReadFile reports zero bytes. After a failure, bytes keeps what
    // was read before it.
    char buffer[64 * 1024];
    DWORD got = 0;
    for (;;) {
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0) return true;
        bytes.append(buffer, got);
    }
}

bool DeleteJournalFolder(const std::wstring& folder) noexcept {
    try {
        std::vector<std::wstring> names = JournalNamesIn(folder, true);
        bool clean = true;
        // The backup folders first, each emptied of the journal's files;
        // the journal file last.
        for (const std::wstring& name : names) {
            if (!IsBackupFolderName(name)) continue;
            const std::wstring group = folder + L"\\" + name;
            for (const std::wstring& file : JournalNamesIn(group, false))
                clean = Gone(winutil::DeleteChecked(group + L"\\" + file, false)) && clean;
            clean = Gone(winutil::DeleteChecked(group, true)) && clean;
        }
        // Added after the listing, so the journal file is tried even when the listing missed it,
        // and it comes last.
        names.push_back(kJournalFileName);
        for (const std::wstring& name : names)
            if (!IsBackupFolderName(name)) clean = Gone(winutil::DeleteChecked(folder + L"\\" + name, false)) && clean;
        if (!clean) return false;
        // The folder itself is tried only when every file of the journal went.
        const winutil::CheckedDeleteResult result = winutil::DeleteChecked(folder, true);
        return result.outcome == winutil::CheckedDelete::Deleted || result.outcome == winutil::CheckedDelete::Missing;
    } catch (...) {
        return false;
    }
}

}  // namespace records
