#pragma once
// Does the steps that undo a journal's run (formats::journal::PlanUndo):
// the one executor of undo steps, used by the installation's rollback, by
// the recovery of a run cut off and by a removal put back. Each step can be
// done again with the same result. A created file goes only by its
// identity, a restore goes only into a plain file with a single name (or
// into nothing), no link is followed.

#include "formats/journal_undo.h"
#include "records/uninstall_log.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace records {

// Where the product's keys lie.
struct ProductKeys {
    // The product's entry below the Windows Uninstall key.
    UninstallKeyLocation uninstallKey = UninstallKeyLocation::Product();
    // The maker's key, which holds the product path value.
    HKEY makerRoot = HKEY_LOCAL_MACHINE;
    std::wstring makerKey;
    // Where the file types' keys lie: classesRoot\classesKey (empty: the
    // root itself).
    HKEY classesRoot = HKEY_CLASSES_ROOT;
    std::wstring classesKey;

    // This machine's: the product's Uninstall entry, the maker's key below
    // HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT.
    static ProductKeys Machine();
};

class UndoExecutor {
public:
    // journalFolder: the run's folder, where the steps' backups and
    // snapshots lie by their names.
    UndoExecutor(std::wstring journalFolder, ProductKeys keys);

    // Which backups are the moved originals themselves (renamed back, so
    // that they keep their own access list) rather than copies (written
    // into place). Only the run that made them knows; without it every
    // backup is written into place.
    void SetMovedOriginals(std::function<bool(const std::wstring& backupName)> movedOriginal) {
        movedOriginal_ = std::move(movedOriginal);
    }

    // Does one step. False, with a problem noted, when it could not be done.
    bool Do(const formats::journal::UndoStep& step);

    // Texts of the steps that could not be done (English, for the report).
    const std::vector<std::wstring>& problems() const noexcept { return problems_; }
    // A backup could not be put back and stays in the journal's folder: the
    // journal must stay for another try.
    bool backupKept() const noexcept { return backupKept_; }

private:
    bool Problem(const std::wstring& text, DWORD code);
    bool RestoreFile(const formats::journal::UndoStep& step);
    bool UndoKey(const formats::journal::UndoStep& step);
    bool UndoValue(const formats::journal::UndoStep& step);
    bool RestoreClassesKey(const formats::journal::UndoStep& step);
    // A snapshot of the journal's folder; false with a problem noted when
    // it is there and cannot be read. missing: it is not there (it is
    // written whole before its record, so it was never made).
    bool ReadSnapshotOf(const formats::journal::UndoStep& step, std::string& bytes, bool& missing);
    std::wstring PathOf(const std::wstring& name) const { return folder_ + L"\\" + name; }

    std::wstring folder_;
    ProductKeys keys_;
    std::function<bool(const std::wstring&)> movedOriginal_;
    std::vector<std::wstring> problems_;
    bool backupKept_ = false;
};

}  // namespace records
