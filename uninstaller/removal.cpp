#include "uninstaller/removal.h"

#include "product/identity.h"
#include "records/registry_snapshot.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"
#include "winutil/registry.h"
#include "winutil/security.h"

#include <shlobj.h>

#include <algorithm>

namespace uninstaller {
namespace {

std::wstring Below(const std::wstring& key, const std::wstring& name) {
    return key.empty() ? name : key + L"\\" + name;
}

using formats::journal::RecordType;
using formats::journal::RecordText;

// How many files' removal records are written and flushed together at
// most: one flush of the journal instead of one for each file.
constexpr std::size_t kRemovalsRecordedAhead = 256;

std::wstring RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    return L"HKEY";
}

bool KeyExists(HKEY root, const std::wstring& path) {
    winutil::RegKeyHandle key;
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

bool ReadDefault(HKEY root, const std::wstring& path, std::wstring& text) {
    try {
        winutil::RegistryKey key = winutil::RegistryKey::Open(root, path);
        return key && winutil::ReadString(key.get(), L"", text);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

RegistryPlaces RegistryPlaces::Product() {
    RegistryPlaces places;
    places.keys = records::ProductKeys::Machine();
    places.productPathValue = product::ProductPathValueName();
    for (const product::FileType& type : product::kFileTypes) places.fileTypes.push_back({type.extension, type.progId});
    return places;
}

std::wstring DescribeEntry(const formats::LogEntry& entry) {
    if (!entry.path.empty()) return entry.path;
    return L"(" + std::to_wstring(static_cast<int>(entry.kind)) + L")";
}

DWORD FileSystem::Attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

winutil::CheckedDeleteResult FileSystem::Delete(const std::wstring& path, bool folder) {
    return winutil::DeleteChecked(path, folder);
}

bool FileSystem::ScheduleAtRestart(const std::wstring& path) {
    if (winutil::FolderLetsOthersWrite(winutil::ParentFolder(path))) return false;
    return ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

Remover::Remover(std::wstring installFolder, std::vector<std::wstring> trustedRoots, RegistryPlaces registry,
                 FileSystem* files)
    : installFolder_(std::move(installFolder)),
      trustedRoots_(std::move(trustedRoots)),
      registry_(std::move(registry)),
      files_(files != nullptr ? files : &machineFiles_) {}

Remover::~Remover() = default;

void Remover::StartJournal(const records::JournalPlace& place, const std::wstring& startMenuFolder,
                           std::function<void(std::uint32_t)> afterAppend) {
    journal_ = records::JournalFile::Begin(place, formats::journal::RunKind::Removal, installFolder_, startMenuFolder,
                                           std::move(afterAppend));
    registration_ = journal_->registration();
}

void Remover::RecordRemovalsAhead(const StepList& steps, std::size_t first) {
    recordedAhead_.clear();
    try {
        for (std::size_t i = first; i < steps.size() && i - first < kRemovalsRecordedAhead; ++i) {
            const Step step = steps[i];
            if (step.kind != StepKind::File && step.kind != StepKind::Shortcut) break;
            const std::wstring name = records::BackupName(journal_->NextStep());
            journal_->AppendAhead({RecordType::FileRemoved, 0, 0, RecordText(step.path), RecordText(name)});
            recordedAhead_.emplace(step.path, name);
        }
        journal_->Flush();
    } catch (const std::exception&) {
        // Not on the disk: each file is recorded again on its own, and
        // stays where it is when that fails too.
        recordedAhead_.clear();
    }
}

RemovalResult Remover::MoveIntoJournal(const std::wstring& path) {
    std::wstring name;
    const auto ahead = recordedAhead_.find(path);
    if (ahead != recordedAhead_.end()) {
        name = std::move(ahead->second);
        recordedAhead_.erase(ahead);
    } else {
        name = records::BackupName(journal_->NextStep());
        try {
            journal_->Append({RecordType::FileRemoved, 0, 0, RecordText(path), RecordText(name)});
        } catch (const std::exception&) {
            return RemovalResult::Failed;  // not recorded: not touched
        }
    }
    // Moved by rename, so that the removal costs a rename a file; copied
    // only from another volume, or when a program holds it (and then the
    // original cannot go). While the removal is journaled nothing is left
    // for the next restart to delete: a file that cannot be moved into the
    // journal stays where it is, and is reported.
    std::error_code error;
    records::TemporaryFile moved = records::TemporaryFile::BackUpAs(path, false, journal_->PathOf(name), error);
    if (!moved) {
        const DWORD code = static_cast<DWORD>(error.value());
        if (code == ERROR_CANT_ACCESS_FILE) return RemovalResult::Refused;
        // Missing is the file itself only when it is gone: a journal's
        // folder missing under the move leaves the file in place, and
        // that is a failure to report, never a file already removed.
        if (winutil::IsMissingError(code) && files_->Attributes(path) == INVALID_FILE_ATTRIBUTES &&
            winutil::IsMissingError(::GetLastError()))
            return RemovalResult::Absent;
        return RemovalResult::Failed;
    }
    // Renamed through its own handle, nothing of it is left at the path
    // (and whatever another program puts there since is not this file):
    // not looked up again. Copied, the original is deleted now through a
    // checked handle.
    const winutil::CheckedDeleteResult deleted =
        moved.copied() ? files_->Delete(path, false) : winutil::CheckedDeleteResult{winutil::CheckedDelete::Deleted};
    if (deleted.outcome == winutil::CheckedDelete::Deleted || deleted.outcome == winutil::CheckedDelete::Missing) {
        // Left in the journal's folder, which only administrators may
        // change, and closed: held open, thousands of moved files made
        // every later call on a handle slower. It goes with the journal
        // once the removal is final, or comes back from there.
        moved.Keep();
        NoteForShell(path, false);
        return RemovalResult::Removed;
    }
    // The original stays where it was: its copy is not needed to put it back.
    std::error_code ignored;
    if (!moved.Discard(ignored)) moved.Keep();
    return deleted.outcome == winutil::CheckedDelete::Refused ? RemovalResult::Refused : RemovalResult::Failed;
}

bool Remover::JournalKey(RecordType type, HKEY root, const std::wstring& path, const std::wstring& recordPath) {
    try {
        winutil::RegKeyHandle key;
        if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
        std::string snapshot;
        if (!records::SaveRegistrySnapshot(key.get(), snapshot)) return false;
        journal_->AppendWithSnapshot({type, 0, 1u, RecordText(recordPath), u""}, records::KeySnapshotName, snapshot);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Remover::DeleteKeyTree(RecordType type, HKEY root, const std::wstring& path, const std::wstring& recordPath) {
    if (journal_ && !JournalKey(type, root, path, recordPath)) return false;
    return ::RegDeleteTreeW(root, path.c_str()) == ERROR_SUCCESS;
}

bool Remover::ReachedThroughLink(const std::wstring& path) const {
    for (const std::wstring& element : ElementsToCheck(path, trustedRoots_)) {
        const DWORD attributes = files_->Attributes(element);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    }
    return false;
}

void Remover::Note(RemovalResult result, const std::wstring& what) {
    auto add = [&](std::vector<std::wstring>& list) {
        if (std::find(list.begin(), list.end(), what) == list.end()) list.push_back(what);
    };
    switch (result) {
        case RemovalResult::Scheduled: add(outcome_.scheduled); break;
        case RemovalResult::Failed: add(outcome_.failed); break;
        case RemovalResult::Refused: add(outcome_.refused); break;
        default: break;
    }
}

RemovalResult Remover::RemoveFile(const std::wstring& path) {
    if (ReachedThroughLink(path)) return RemovalResult::Refused;
    const DWORD attributes = files_->Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return winutil::IsMissingError(::GetLastError()) ? RemovalResult::Absent : RemovalResult::Failed;
    // A folder where the log names a file: the log is wrong, the folder is
    // left to the folder steps.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemovalResult::Refused;
    if (inUsePrompt_ &&
        winutil::WaitUntilFree(path, inUsePrompt_, inUseServices_) == winutil::InUseOutcome::StillHeld) {
        cancelled_ = true;
        return RemovalResult::Cancelled;
    }
    if (journal_) return MoveIntoJournal(path);
    // Checked again on the handle that deletes: the name may have been
    // pointed elsewhere since it was looked at. The main program and the
    // uninstaller are read-only: the handle clears that first.
    const winutil::CheckedDeleteResult deleted = files_->Delete(path, false);
    switch (deleted.outcome) {
        case winutil::CheckedDelete::Deleted:
            NoteForShell(path, false);
            return RemovalResult::Removed;
        case winutil::CheckedDelete::Missing:
            return RemovalResult::Absent;
        case winutil::CheckedDelete::Refused:
            return RemovalResult::Refused;
        case winutil::CheckedDelete::InUse:
            return files_->ScheduleAtRestart(path) ? RemovalResult::Scheduled : RemovalResult::Failed;
        case winutil::CheckedDelete::Failed:
            // A running program's file refuses deletion as access denied.
            if (deleted.error == ERROR_ACCESS_DENIED && files_->ScheduleAtRestart(path))
                return RemovalResult::Scheduled;
            return RemovalResult::Failed;
        case winutil::CheckedDelete::NotEmpty:
            break;
    }
    return RemovalResult::Failed;
}

RemovalResult Remover::RemoveFolder(const std::wstring& path) {
    if (ReachedThroughLink(path)) return RemovalResult::Refused;
    const DWORD attributes = files_->Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return winutil::IsMissingError(::GetLastError()) ? RemovalResult::Absent : RemovalResult::Failed;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return RemovalResult::Failed;
    switch (files_->Delete(path, true).outcome) {
        case winutil::CheckedDelete::Deleted:
            NoteForShell(path, true);
            return RemovalResult::Removed;
        case winutil::CheckedDelete::NotEmpty:
            return RemovalResult::NotEmpty;
        case winutil::CheckedDelete::Missing:
            return RemovalResult::Absent;
        case winutil::CheckedDelete::Refused:
            return RemovalResult::Refused;
        default:
            return RemovalResult::Failed;
    }
}

RemovalResult Remover::RemoveFileTypes() {
    bool removed = false, failed = false;
    for (const FileType& type : registry_.fileTypes) {
        const std::wstring progId = Below(registry_.keys.classesKey, type.progId);
        if (KeyExists(registry_.keys.classesRoot, progId)) {
            if (DeleteKeyTree(RecordType::ClassesKey, registry_.keys.classesRoot, progId, type.progId))
                removed = true;
            else
                failed = true;
        }
        // The extension is left alone once another program has taken it.
        const std::wstring extension = Below(registry_.keys.classesKey, type.extension);
        std::wstring owner;
        if (ReadDefault(registry_.keys.classesRoot, extension, owner) && owner == type.progId) {
            if (DeleteKeyTree(RecordType::ClassesKey, registry_.keys.classesRoot, extension, type.extension))
                removed = true;
            else
                failed = true;
        }
    }
    if (removed) ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    if (failed) return RemovalResult::Failed;
    return removed ? RemovalResult::Removed : RemovalResult::Absent;
}

RemovalResult Remover::RemoveUninstallKey() {
    std::wstring command;
    try {
        winutil::RegistryKey key = winutil::RegistryKey::Open(registry_.keys.uninstallKey.root, registry_.keys.uninstallKey.path());
        if (!key) return RemovalResult::Absent;
        winutil::ReadString(key.get(), product::kUninstallStringValueName, command);
    } catch (const std::exception&) {
        return RemovalResult::Failed;
    }
    // A key that names an uninstaller elsewhere belongs to another
    // installation of the product.
    const std::wstring program = ProgramOfCommand(command);
    if (!program.empty() && !formats::IsAtOrBelow(program, installFolder_)) return RemovalResult::Refused;
    return DeleteKeyTree(RecordType::UninstallKey, registry_.keys.uninstallKey.root, registry_.keys.uninstallKey.path(), L"")
               ? RemovalResult::Removed
               : RemovalResult::Failed;
}

RemovalResult Remover::RemoveProductPath() {
    winutil::RegKeyHandle key;
    if (::RegOpenKeyExW(registry_.keys.makerRoot, registry_.keys.makerKey.c_str(), 0, KEY_READ | KEY_SET_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return RemovalResult::Absent;
    RemovalResult result = RemovalResult::Absent;
    std::wstring program;
    if (winutil::ReadString(key.get(), registry_.productPathValue, program)) {
        if (!formats::IsAtOrBelow(program, installFolder_)) return RemovalResult::Refused;
        if (journal_) {
            // The maker's key too may go below (when it is left empty):
            // putting the value back makes it again.
            try {
                std::string snapshot;
                if (!records::SaveValueSnapshot(key.get(), registry_.productPathValue, snapshot))
                    return RemovalResult::Failed;
                journal_->AppendWithSnapshot({RecordType::ProductPath, 0, 1u, RecordText(registry_.productPathValue), u""},
                                             records::ValueSnapshotName, snapshot);
            } catch (const std::exception&) {
                return RemovalResult::Failed;
            }
        }
        result = ::RegDeleteValueW(key.get(), registry_.productPathValue.c_str()) == ERROR_SUCCESS
                     ? RemovalResult::Removed
                     : RemovalResult::Failed;
    }
    DWORD subkeys = 0, values = 0;
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                           nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0) {
        key.reset();
        ::RegDeleteKeyW(registry_.keys.makerRoot, registry_.keys.makerKey.c_str());
    }
    return result;
}

void Remover::NoteForShell(const std::wstring& path, bool folder) {
    const std::wstring parent = winutil::ParentFolder(path);
    changedFolders_.emplace(PathTextKey(parent), parent);
    if (folder && removedFolders_.insert(PathTextKey(path)).second) removedFolderPaths_.push_back(path);
}

void Remover::NotifyShell() {
    // A removed folder whose own folder went too is told with that one.
    for (const std::wstring& folder : removedFolderPaths_)
        if (removedFolders_.count(PathTextKey(winutil::ParentFolder(folder))) == 0)
            ::SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHW, folder.c_str(), nullptr);
    for (const auto& [key, folder] : changedFolders_)
        if (removedFolders_.count(key) == 0) ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, folder.c_str(), nullptr);
    changedFolders_.clear();
    removedFolders_.clear();
    removedFolderPaths_.clear();
}

void Remover::Run(const Plan& plan) {
    // A refused entry is worth telling only when something is there to be
    // left alone (a Start-menu folder the user removed is not).
    for (const formats::LogEntry& entry : plan.refused) {
        const bool onDisk = entry.kind != formats::LogEntryKind::UninstallKey &&
                            entry.kind != formats::LogEntryKind::FileTypes;
        if (onDisk && formats::IsLocalDrivePath(entry.path) && !winutil::Exists(entry.path)) continue;
        Note(RemovalResult::Refused, DescribeEntry(entry));
    }
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        if (cancelled_) return;
        const Step step = plan.steps[i];
        switch (step.kind) {
            case StepKind::Shortcut:
            case StepKind::File:
                if (journal_ && recordedAhead_.count(step.path) == 0) RecordRemovalsAhead(plan.steps, i);
                Note(RemoveFile(step.path), step.path);
                break;
            case StepKind::FileTypes:
                Note(RemoveFileTypes(), RootName(registry_.keys.classesRoot) + L"\\" + Below(registry_.keys.classesKey, L"..."));
                break;
            case StepKind::UninstallKey:
                Note(RemoveUninstallKey(), RootName(registry_.keys.uninstallKey.root) + L"\\" + registry_.keys.uninstallKey.path());
                break;
            case StepKind::ProductPath:
                Note(RemoveProductPath(),
                     RootName(registry_.keys.makerRoot) + L"\\" + registry_.keys.makerKey + L"\\" + registry_.productPathValue);
                break;
            case StepKind::Folder:
                // Folders are noted once, after the last attempt (Finish);
                // with a journal they wait for the removal to be final.
                if (!journal_) RemoveFolder(step.path);
                break;
        }
    }
}

bool Remover::HoldsOnlyScheduled(const std::wstring& folder) const {
    WIN32_FIND_DATAW data;
    winutil::FindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return false;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (std::none_of(outcome_.scheduled.begin(), outcome_.scheduled.end(),
                         [&](const std::wstring& s) { return SamePathText(s, path); }))
            return false;
    } while (::FindNextFileW(find.get(), &data));
    return true;
}

void Remover::WaitForFilesInUse(winutil::InUsePrompt prompt, winutil::InUseServices services) {
    inUsePrompt_ = std::move(prompt);
    inUseServices_ = std::move(services);
}

bool Remover::Finish(const Plan& plan) {
    if (cancelled_) {
        // Not final: what was moved away stays in the journal to be put back.
        journal_.reset();
        return false;
    }
    for (const std::wstring& path : plan.lastFiles) Note(RemoveFile(path), path);
    if (journal_) {
        // Everything but the folders is gone: from the Committed record on,
        // a cut-off removal is finished, not undone.
        try {
            for (const Step& step : plan.steps)
                if (step.kind == StepKind::Folder)
                    journal_->Append({RecordType::FolderRemoved, 0, 0, RecordText(step.path), u""});
            journal_->Append({RecordType::Committed, 0, 0, u"", u""});
        } catch (const std::exception&) {
            // Not final: everything stays in the journal to be put back.
            journal_.reset();
            return false;
        }
    }
    RemoveFolders(plan);
    if (journal_) {
        // The files moved away go with the journal's folder.
        journal_->Finish();
        journal_.reset();
    }
    NotifyShell();
    return true;
}

void Remover::RemoveFolders(const Plan& plan) {
    for (const Step& step : plan.steps) {
        if (step.kind != StepKind::Folder) continue;
        RemovalResult result = RemoveFolder(step.path);
        if (result == RemovalResult::NotEmpty && HoldsOnlyScheduled(step.path) &&
            files_->ScheduleAtRestart(step.path))
            result = RemovalResult::Scheduled;
        Note(result, step.path);
    }
    for (const std::wstring& file : plan.kept) {
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::wstring folder = winutil::ParentFolder(file);
        if (std::none_of(outcome_.keptFolders.begin(), outcome_.keptFolders.end(),
                         [&](const std::wstring& f) { return SamePathText(f, folder); }))
            outcome_.keptFolders.push_back(folder);
    }
}

}  // namespace uninstaller
