/*
 * Carries out the journal's undo steps one at a time, each through Do. Each handler returns true
 * when nothing of the run is left or the step has nothing to do. Otherwise it adds a message with
 * a Win32 code through Problem and returns false. File backups and registry snapshots are found in
 * the journal folder through PathOf. File backups are adopted and restored, registry keys and
 * values are put back from snapshot bytes, and backupKept_ is set whenever a backup has to stay on
 * disk.
 */
#include "records/undo_executor.h"

#include "product/identity.h"
#include "records/journal_file.h"
#include "records/registry_snapshot.h"
#include "records/temporary_file.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <shlobj.h>
#include <shlwapi.h>

namespace records {

using formats::journal::UndoAction;
using formats::journal::UndoStep;

// Only makerKey is set here, from the product identity; every other field keeps its default.
ProductKeys ProductKeys::Machine() {
    ProductKeys keys;
    keys.makerKey = product::kMakerKey;
    return keys;
}

namespace {

// Whether a checked delete left nothing of the run's behind: deleted, not
// there, or (a folder) holding what the run did not make, which stays.
bool Gone(const winutil::CheckedDeleteResult& result, bool folder) {
    // NotEmpty counts as done only for a folder; a file reported NotEmpty is a failure.
    return result.outcome == winutil::CheckedDelete::Deleted || result.outcome == winutil::CheckedDelete::Missing ||
           (folder && result.outcome == winutil::CheckedDelete::NotEmpty);
}

DWORD CodeOf(const winutil::CheckedDeleteResult& result) {
    // A refused delete becomes ERROR_CANT_ACCESS_FILE, and a zero code becomes ERROR_GEN_FAILURE,
    // so a message never says "error 0".
    if (result.outcome == winutil::CheckedDelete::Refused) return ERROR_CANT_ACCESS_FILE;
    return result.error != ERROR_SUCCESS ? result.error : ERROR_GEN_FAILURE;
}

DWORD CodeOf(const std::error_code& error) {
    // The same rule for an error_code: zero becomes ERROR_GEN_FAILURE.
    const DWORD code = winutil::Win32Code(error);
    return code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE;
}

// A file of the journal's folder read whole through a checked handle.
bool ReadSnapshot(const std::wstring& path, std::string& bytes) {
    winutil::FileHandle file(winutil::OpenNoFollow(path, GENERIC_READ, FILE_SHARE_READ));
    // ReadToEnd runs only once the handle is checked as the plain file at the path; the caller
    // reads the failing call's code from GetLastError.
    return file && winutil::IsPlainFileAt(file.get(), path) && ReadToEnd(file.get(), bytes);
}

}  // namespace

UndoExecutor::UndoExecutor(std::wstring journalFolder, ProductKeys keys)
    : folder_(std::move(journalFolder)), keys_(std::move(keys)) {}

// Always false, so a handler can end with "ok || Problem(...)".
bool UndoExecutor::Problem(const std::wstring& text, DWORD code) {
    problems_.push_back(text + L" (error " + std::to_wstring(code) + L")");
    return false;
}

// An action value outside the enumeration falls through the switch to the last line.
bool UndoExecutor::Do(const UndoStep& step) {
    switch (step.action) {
    case UndoAction::RemoveFolder: {
        // Through a checked handle: a folder swapped for a link is not
        // followed to another empty folder.
        const winutil::CheckedDeleteResult result = winutil::DeleteChecked(step.path, true);
        return Gone(result, true) || Problem(L"cannot remove the folder " + step.path, CodeOf(result));
    }
    case UndoAction::RemoveFile: {
        const winutil::CheckedDeleteResult result = winutil::DeleteChecked(step.path, false);
        return Gone(result, false) || Problem(L"cannot delete " + step.path, CodeOf(result));
    }
    case UndoAction::RemoveCreatedFile: {
        // Another file put at its path since is not the run's: it stays.
        const DWORD error = winutil::DeleteIdentified(
            {step.path, static_cast<ULONGLONG>(step.volume), static_cast<LONGLONG>(step.fileIndex), true});
        // ERROR_CANT_ACCESS_FILE means the file at the path is not the one the run made; it stays
        // and the step counts as done, as does a missing file.
        return error == ERROR_SUCCESS || error == ERROR_CANT_ACCESS_FILE || winutil::IsMissingError(error) ||
               Problem(L"cannot delete " + step.path, error);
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
    return Problem(L"an undo step of an unknown kind", ERROR_INVALID_DATA);
}

bool UndoExecutor::RestoreFile(const UndoStep& step) {
    const std::wstring backupPath = PathOf(step.backup);
    std::error_code error;
    // Without a movedOriginal_ callback the backup is treated as a copy.
    TemporaryFile backup =
        TemporaryFile::Adopt(backupPath, error, movedOriginal_ && movedOriginal_(step.backup));
    if (!backup) {
        // Never made (the earlier file is still in place) or already put
        // back by an undo cut off afterwards.
        if (winutil::IsMissingError(winutil::Win32Code(error))) return true;
        // Any error other than a missing backup leaves the backup on disk, and backupKept_ records
        // that.
        backupKept_ = true;
        return Problem(L"cannot open the backup of " + step.path + L"; it is kept in " + backupPath, CodeOf(error));
    }
    // Renamed back, or written over the run's file in place (never through
    // another name of it), or into its place.
    if (!backup.RestoreTo(step.path, error)) {
        // Keep closes the handle without deleting, so the destructor does not remove the earlier
        // content.
        const std::wstring kept = backup.Keep();  // stays in the journal for another try
        backupKept_ = true;
        return Problem(L"cannot put back " + step.path + L"; its earlier content is kept in " + kept, CodeOf(error));
    }
    return true;
}

bool UndoExecutor::ReadSnapshotOf(const UndoStep& step, std::string& bytes, bool& missing) {
    const std::wstring path = PathOf(step.backup);
    missing = false;
    if (ReadSnapshot(path, bytes)) return true;
    // The code is read before Exists runs, which may change the last error.
    const DWORD code = ::GetLastError();
    // A snapshot that exists but cannot be read is a problem; a missing one makes the step count
    // as done, with missing set.
    if (winutil::Exists(path)) return Problem(L"cannot read the snapshot " + path, code);
    missing = true;
    return true;
}

bool UndoExecutor::UndoKey(const UndoStep& step) {
    const UninstallKeyLocation& key = keys_.uninstallKey;
    winutil::RegKeyHandle parent;
    const LSTATUS opened = ::RegOpenKeyExW(key.root, key.parent.c_str(), 0, KEY_ALL_ACCESS, parent.put());
    // Deleting the entry when even its parent key is gone is already done; for a restore, a
    // missing parent is a problem.
    if (opened == ERROR_FILE_NOT_FOUND && step.action == UndoAction::DeleteKey) return true;
    if (opened != ERROR_SUCCESS)
        return Problem(L"cannot open the Uninstall key to undo the product's entry", static_cast<DWORD>(opened));
    if (step.action == UndoAction::DeleteKey) {
        // SHDeleteKeyW removes the key with all its subkeys.
        const LSTATUS deleted = ::SHDeleteKeyW(parent.get(), key.name.c_str());
        return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND ||
               Problem(L"cannot delete the Uninstall entry " + key.name, static_cast<DWORD>(deleted));
    }
    std::string bytes;
    bool missing = false;
    if (!ReadSnapshotOf(step, bytes, missing)) return false;
    if (missing) return true;
    // RestoreRegistrySnapshot gives only true or false, so the message carries ERROR_GEN_FAILURE.
    return RestoreRegistrySnapshot(parent.get(), key.name, bytes) ||
           Problem(L"cannot restore the earlier Uninstall entry " + key.name, ERROR_GEN_FAILURE);
}

bool UndoExecutor::RestoreClassesKey(const UndoStep& step) {
    std::string bytes;
    bool missing = false;
    if (!ReadSnapshotOf(step, bytes, missing)) return false;
    if (missing) return true;
    winutil::RegKeyHandle parent;
    // An empty classesKey means the snapshot goes straight under classesRoot; otherwise the key is
    // created if missing.
    const LSTATUS opened =
        keys_.classesKey.empty()
            ? ::RegOpenKeyExW(keys_.classesRoot, nullptr, 0, KEY_ALL_ACCESS, parent.put())
            : ::RegCreateKeyExW(keys_.classesRoot, keys_.classesKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                parent.put(), nullptr);
    if (opened != ERROR_SUCCESS) return Problem(L"cannot open the file types' key", static_cast<DWORD>(opened));
    if (!RestoreRegistrySnapshot(parent.get(), step.path, bytes))
        return Problem(L"cannot restore the file type " + step.path, ERROR_GEN_FAILURE);
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return true;
}

bool UndoExecutor::UndoValue(const UndoStep& step) {
    winutil::RegKeyHandle key;
    // Restoring a value may need its key again: a removal deletes the
    // maker's key once it is empty.
    const LSTATUS opened =
        step.action == UndoAction::RestoreValue
            ? ::RegCreateKeyExW(keys_.makerRoot, keys_.makerKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                key.put(), nullptr)
            : ::RegOpenKeyExW(keys_.makerRoot, keys_.makerKey.c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (step.action == UndoAction::DeleteValue) {
        if (opened == ERROR_FILE_NOT_FOUND) return true;
        if (opened != ERROR_SUCCESS) return Problem(L"cannot open " + keys_.makerKey, static_cast<DWORD>(opened));
        const LSTATUS deleted = ::RegDeleteValueW(key.get(), step.path.c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
            return Problem(L"cannot delete the value " + step.path, static_cast<DWORD>(deleted));
        // The key itself is removed only when the step marks it as made by the run.
        if (!step.keyIsNew) return true;
        DWORD subkeys = 0, values = 0;
        // A failed query, or any subkey or value left, keeps the key.
        if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
            subkeys != 0 || values != 0)
            return true;  // it holds what others put there meanwhile
        // The open handle is released before the key is deleted by name.
        key.reset();
        const LSTATUS removed = ::RegDeleteKeyW(keys_.makerRoot, keys_.makerKey.c_str());
        return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND ||
               Problem(L"cannot delete the key " + keys_.makerKey, static_cast<DWORD>(removed));
    }
    std::string bytes;
    bool missing = false;
    if (!ReadSnapshotOf(step, bytes, missing)) return false;
    if (missing) return true;
    formats::RegistryTree tree;
    // The snapshot must hold exactly one value, named step.path, and no subkeys, the shape
    // SaveValueSnapshot makes.
    if (!formats::ParseRegistryTree(bytes, tree) || tree.values.size() != 1 || tree.values[0].name != step.path ||
        !tree.subkeys.empty())
        return Problem(L"the snapshot " + PathOf(step.backup) + L" is damaged", ERROR_INVALID_DATA);
    // The open result is checked only after parsing, so a damaged snapshot is reported first.
    if (opened != ERROR_SUCCESS) return Problem(L"cannot open " + keys_.makerKey, static_cast<DWORD>(opened));
    const formats::RegistryValue& value = tree.values[0];
    // The value is written back with the type and bytes saved in the snapshot.
    const LSTATUS set = ::RegSetValueExW(key.get(), value.name.c_str(), 0, value.type,
                                         reinterpret_cast<const BYTE*>(value.data.data()),
                                         static_cast<DWORD>(value.data.size()));
    return set == ERROR_SUCCESS || Problem(L"cannot set the value " + step.path, static_cast<DWORD>(set));
}

}  // namespace records
