#include "records/journal_recovery.h"

#include "formats/install_folder.h"
#include "formats/path_text.h"
#include "product/identity.h"
#include "records/journal_file.h"
#include "records/registry_snapshot.h"
#include "records/temporary_file.h"
#include "res/message_ids.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/known_folders.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <map>

namespace records {

RecoveryTarget RecoveryTarget::Machine(const std::vector<std::wstring>& sampleFolderNames) {
    RecoveryTarget target;
    target.places.shortcutRoots = MachineShortcutRoots();
    target.places.dataFolders = MachineSampleFolders(sampleFolderNames);
    target.places.roots = MachinePlaceRoots();
    for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_APPDATA}) {
        const std::wstring folder = winutil::ShellFolder(csidl);
        if (!folder.empty()) target.places.dataFolders.push_back(formats::path::Join(folder, product::kMakerName));
    }
    target.places.productPathValueName = product::ProductPathValueName();
    target.places.classesKeys = product::FileTypeKeyNames();
    target.places.systemFolders = winutil::SystemFolders();
    target.places.windowsFolder = winutil::ShellFolder(CSIDL_WINDOWS);
    target.makerKey = product::kMakerKey;
    return target;
}

namespace {

std::string ReadWhole(HANDLE file, bool& ok) {
    std::string bytes;
    char buffer[64 * 1024];
    DWORD got = 0;
    ok = true;
    for (;;) {
        if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// A snapshot file of the journal's folder, read through a checked handle.
bool ReadSnapshot(const std::wstring& path, std::string& bytes) {
    winutil::FileHandle file(winutil::OpenNoFollow(path, GENERIC_READ, FILE_SHARE_READ));
    if (!file || !winutil::IsPlainFileAt(file.get(), path)) return false;
    bool ok = false;
    bytes = ReadWhole(file.get(), ok);
    return ok;
}

class Undoer {
public:
    Undoer(const std::wstring& folder, const RecoveryTarget& target) : folder_(folder), target_(target) {}

    // False with a problem noted when the step could not be done.
    bool Do(const UndoStep& step) {
        switch (step.action) {
        case UndoAction::RemoveFolder: {
            const auto result = winutil::DeleteChecked(step.path, true);
            // A folder that holds what the run did not make stays, as it should.
            return Accept(result, true) || Problem(L"cannot remove the folder " + step.path);
        }
        case UndoAction::RemoveFile:
            return Accept(winutil::DeleteChecked(step.path, false), false) || Problem(L"cannot delete " + step.path);
        case UndoAction::RemoveCreatedFile: {
            // Another file put at its path since is not the run's: it stays.
            const DWORD error = winutil::DeleteIdentified(
                {step.path, static_cast<ULONGLONG>(step.volume), static_cast<LONGLONG>(step.fileIndex), true});
            return error == ERROR_SUCCESS || error == ERROR_CANT_ACCESS_FILE || winutil::IsMissingError(error) ||
                   Problem(L"cannot delete " + step.path);
        }
        case UndoAction::RestoreFile:
            return RestoreFile(step);
        case UndoAction::RestoreKey:
        case UndoAction::DeleteKey:
            return UndoKey(step);
        case UndoAction::RestoreValue:
        case UndoAction::DeleteValue:
            return UndoValue(step);
        case UndoAction::RestoreClassesKey:
            return RestoreClassesKey(step);
        }
        return false;
    }

    std::vector<std::wstring> problems;

private:
    static bool Accept(const winutil::CheckedDeleteResult& result, bool folder) {
        return result.outcome == winutil::CheckedDelete::Deleted || result.outcome == winutil::CheckedDelete::Missing ||
               (folder && result.outcome == winutil::CheckedDelete::NotEmpty);
    }

    bool Problem(const std::wstring& text) {
        problems.push_back(text);
        return false;
    }

    bool RestoreFile(const UndoStep& step) {
        const std::wstring backupPath = folder_ + L"\\" + step.backup;
        std::error_code error;
        TemporaryFile backup = TemporaryFile::Adopt(backupPath, error);
        if (!backup) {
            // Never made (the earlier file is still in place) or already put
            // back by a recovery cut off afterwards.
            if (winutil::IsMissingError(static_cast<DWORD>(error.value()))) return true;
            return Problem(L"cannot open the backup of " + step.path);
        }
        // Written over the run's file in place, or into its place.
        if (!backup.RestoreTo(step.path, error)) {
            backup.Keep();  // stays in the journal for another try
            return Problem(L"cannot put back " + step.path);
        }
        return true;
    }

    bool UndoKey(const UndoStep& step) {
        const UninstallKeyLocation& key = target_.uninstallKey;
        winutil::RegKeyHandle parent;
        const LSTATUS opened = ::RegOpenKeyExW(key.root, key.parent.c_str(), 0, KEY_ALL_ACCESS, parent.put());
        if (opened == ERROR_FILE_NOT_FOUND && step.action == UndoAction::DeleteKey) return true;
        if (opened != ERROR_SUCCESS) return Problem(L"cannot open the Uninstall key");
        if (step.action == UndoAction::DeleteKey) {
            const LSTATUS deleted = ::SHDeleteKeyW(parent.get(), key.name.c_str());
            return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ||
                   Problem(L"cannot delete the Uninstall entry " + key.name);
        }
        std::string bytes;
        bool missing = false;
        if (!ReadSnapshotOf(step, bytes, missing)) return false;
        if (missing) return true;
        return RestoreRegistrySnapshot(parent.get(), key.name, bytes) ||
               Problem(L"cannot restore the earlier Uninstall entry " + key.name);
    }

    // A snapshot of the journal's folder; false with a problem noted when
    // it is there and cannot be read. missing: it is not there (it is
    // written whole before its record, so it was never made).
    bool ReadSnapshotOf(const UndoStep& step, std::string& bytes, bool& missing) {
        const std::wstring path = folder_ + L"\\" + step.backup;
        missing = false;
        if (ReadSnapshot(path, bytes)) return true;
        if (winutil::Exists(path)) return Problem(L"cannot read the snapshot " + path);
        missing = true;
        return true;
    }

    bool RestoreClassesKey(const UndoStep& step) {
        std::string bytes;
        bool missing = false;
        if (!ReadSnapshotOf(step, bytes, missing)) return false;
        if (missing) return true;
        winutil::RegKeyHandle parent;
        const LSTATUS opened =
            target_.classesKey.empty()
                ? ::RegOpenKeyExW(target_.classesRoot, nullptr, 0, KEY_ALL_ACCESS, parent.put())
                : ::RegCreateKeyExW(target_.classesRoot, target_.classesKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, parent.put(), nullptr);
        if (opened != ERROR_SUCCESS) return Problem(L"cannot open the file types' key");
        const bool restored = RestoreRegistrySnapshot(parent.get(), step.path, bytes) ||
                              Problem(L"cannot restore the file type " + step.path);
        if (restored) ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
        return restored;
    }

    bool UndoValue(const UndoStep& step) {
        winutil::RegKeyHandle key;
        // Restoring a value may need its key again: a removal deletes the
        // maker's key once it is empty.
        const LSTATUS opened =
            step.action == UndoAction::RestoreValue
                ? ::RegCreateKeyExW(target_.makerRoot, target_.makerKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    key.put(), nullptr)
                : ::RegOpenKeyExW(target_.makerRoot, target_.makerKey.c_str(), 0, KEY_ALL_ACCESS, key.put());
        if (step.action == UndoAction::DeleteValue) {
            if (opened == ERROR_FILE_NOT_FOUND) return true;
            if (opened != ERROR_SUCCESS) return Problem(L"cannot open " + target_.makerKey);
            const LSTATUS deleted = ::RegDeleteValueW(key.get(), step.path.c_str());
            if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
                return Problem(L"cannot delete the value " + step.path);
            if (!step.keyIsNew) return true;
            DWORD subkeys = 0, values = 0;
            if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                   nullptr, nullptr, nullptr) != ERROR_SUCCESS || subkeys != 0 || values != 0)
                return true;  // it holds what others put there meanwhile
            key.reset();
            const LSTATUS removed = ::RegDeleteKeyW(target_.makerRoot, target_.makerKey.c_str());
            return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND ||
                   Problem(L"cannot delete the key " + target_.makerKey);
        }
        std::string bytes;
        bool missing = false;
        if (!ReadSnapshotOf(step, bytes, missing)) return false;
        if (missing) return true;
        formats::RegistryTree tree;
        const std::wstring path = folder_ + L"\\" + step.backup;
        if (!formats::ParseRegistryTree(bytes, tree) || tree.values.size() != 1 || tree.values[0].name != step.path ||
            !tree.subkeys.empty())
            return Problem(L"the snapshot " + path + L" is damaged");
        if (opened != ERROR_SUCCESS) return Problem(L"cannot open " + target_.makerKey);
        const formats::RegistryValue& value = tree.values[0];
        return ::RegSetValueExW(key.get(), value.name.c_str(), 0, value.type,
                                reinterpret_cast<const BYTE*>(value.data.data()),
                                static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS ||
               Problem(L"cannot set the value " + step.path);
    }

    std::wstring folder_;
    const RecoveryTarget& target_;
};

}  // namespace

namespace {

// The drive root of a local drive path, upper-case ("d:\\x" gives "D:\\").
std::wstring DriveOf(const std::wstring& path) {
    if (!formats::IsLocalDrivePath(path)) return std::wstring();
    std::wstring root = path.substr(0, 3);
    root[0] = static_cast<wchar_t>(std::towupper(root[0]));
    return root;
}

}  // namespace

RecoveryResult RecoverJournal(const JournalRegistration& run, const RecoveryTarget& target) {
    RecoveryResult result;
    const std::wstring& folder = run.folder;
    result.folder = folder;
    winutil::FileHandle held;
    switch (CheckJournalFolder(folder, held)) {
    case FolderTrust::Missing:
        // The run ended after its folder went: only its registration is left.
        Unregister(target.registry, run.runId);
        return result;
    case FolderTrust::InUse:
        return result;
    case FolderTrust::Trusted:
        break;
    case FolderTrust::Foreign:
    case FolderTrust::OpenToOthers:
        result.outcome = RecoveryOutcome::Refused;
        result.problems.push_back(L"the folder " + folder + L" is not the administrators' alone");
        return result;
    }
    // The drive letter may lead to another volume by now: the journal is on
    // the one registered, or it is not this run's.
    std::uint64_t volume = 0;
    if (!winutil::VolumeOf(held.get(), volume) || volume != run.volume) return result;

    const std::wstring journalPath = folder + L"\\" + kJournalFileName;
    // Not shared for writing or deletion: a setup program at work holds it
    // so, and then this open fails.
    winutil::FileHandle file(
        winutil::OpenNoFollow(journalPath, GENERIC_READ | READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION) return result;
        if (!winutil::IsMissingError(error)) {
            result.outcome = RecoveryOutcome::Refused;
            result.problems.push_back(L"cannot read " + journalPath);
            return result;
        }
        // No journal file: a run's leftovers once its journal was deleted,
        // or a run cut off before its journal file was made.
        held.reset();
        const bool deleted = DeleteJournalFolder(folder);
        if (deleted) Unregister(target.registry, run.runId);
        result.outcome = deleted ? RecoveryOutcome::Recovered : RecoveryOutcome::Incomplete;
        return result;
    }
    if (CheckJournalFile(file.get(), journalPath) != FolderTrust::Trusted) {
        result.outcome = RecoveryOutcome::Refused;
        result.problems.push_back(L"the journal " + journalPath + L" is not the administrators' alone");
        return result;
    }
    bool read = false;
    const std::string bytes = ReadWhole(file.get(), read);
    file.reset();
    if (!read) {
        result.outcome = RecoveryOutcome::Refused;
        result.problems.push_back(L"cannot read " + journalPath);
        return result;
    }
    UndoPlan plan = formats::journal::PlanUndo(formats::journal::DecodeJournal(bytes), target.places);
    if (!plan.refused && !plan.installFolder.empty() && plan.runId != run.runId) {
        plan.refused = true;
        plan.reason = "it is not the run registered for its folder";
    }
    if (!plan.refused && !plan.installFolder.empty() && DriveOf(plan.installFolder) != DriveOf(folder)) {
        plan.refused = true;
        plan.reason = "it names an installation folder on another volume";
    }
    if (plan.refused) {
        result.outcome = RecoveryOutcome::Refused;
        result.problems.push_back(L"the journal " + journalPath + L" is refused: " +
                                  std::wstring(plan.reason.begin(), plan.reason.end()));
        return result;
    }

    Undoer undoer(folder, target);
    std::size_t index = 0;
    for (const UndoStep& step : plan.steps) {
        undoer.Do(step);
        if (target.afterStep) target.afterStep(++index);
    }
    result.undone = !plan.nothingToUndo;
    result.run = plan.run;
    result.finished = plan.committed && plan.run == formats::journal::RunKind::Removal;
    result.leftOut = std::move(plan.leftOut);
    result.problems = std::move(undoer.problems);
    if (!result.problems.empty()) {
        result.outcome = RecoveryOutcome::Incomplete;
        return result;
    }
    held.reset();
    if (!DeleteJournalFolder(folder)) {
        result.outcome = RecoveryOutcome::Incomplete;
        result.problems.push_back(L"cannot delete " + folder);
        return result;
    }
    Unregister(target.registry, run.runId);
    result.outcome = RecoveryOutcome::Recovered;
    return result;
}

std::vector<RecoveryResult> RecoverJournals(const RecoveryTarget& target) {
    std::vector<RecoveryResult> results;
    for (const JournalRegistration& run : RegisteredJournals(target.registry)) {
        RecoveryResult result = RecoverJournal(run, target);
        if (result.outcome != RecoveryOutcome::NoJournal) results.push_back(std::move(result));
    }
    return results;
}

std::wstring RecoveryMessage(const std::vector<RecoveryResult>& results, const std::wstring& productTitle,
                             const MessageFormatter& text) {
    std::wstring message;
    for (const RecoveryResult& result : results) {
        std::wstring part;
        switch (result.outcome) {
        case RecoveryOutcome::NoJournal:
            break;
        case RecoveryOutcome::Recovered:
            if (!result.leftOut.empty()) {
                std::wstring list;
                for (const std::wstring& what : result.leftOut) list += (list.empty() ? L"" : L"\r\n") + what;
                part = text(MSG_CUT_OFF_RECORDS_LEFT, {productTitle, list});
            } else if (result.run == formats::journal::RunKind::Removal) {
                if (result.finished)
                    part = text(MSG_CUT_OFF_REMOVAL_FINISHED, {productTitle});
                else if (result.undone)
                    part = text(MSG_CUT_OFF_REMOVAL_UNDONE, {productTitle});
            } else if (result.undone) {
                part = text(MSG_CUT_OFF_RUN_UNDONE, {productTitle});
            }
            break;
        case RecoveryOutcome::Refused:
            part = text(MSG_CUT_OFF_JOURNAL_REFUSED, {result.folder});
            break;
        case RecoveryOutcome::Incomplete:
            part = text(MSG_CUT_OFF_RUN_INCOMPLETE, {productTitle, result.folder});
            break;
        }
        if (part.empty() || message.find(part) != std::wstring::npos) continue;
        if (!message.empty()) message += L"\r\n\r\n";
        message += part;
    }
    return message;
}

}  // namespace records
