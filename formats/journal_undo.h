#pragma once
// From a journal's records to the steps that undo its run: which change is
// undone, how, in which order, and which records are not acted on. A
// removal's run is undone up to its Committed record and finished after
// it. Plain C++, no Windows call: the steps are done by the executor of
// undo steps (records/undo_executor.h).

#include "formats/journal_records.h"
#include "formats/product_places.h"

#include <cstdint>
#include <string>
#include <vector>

namespace formats::journal {

// One undo action. Each can be done again with the same
// result, so a recovery cut off is simply started again.
enum class UndoAction {
    RemoveFolder,   // path: removed when it is an empty plain folder
    RemoveFile,     // path: deleted when it is a plain file with a single name
    RemoveCreatedFile,  // path: deleted only when it is still the file the run created there (volume and
                        // fileIndex), never another put in its place
    RestoreFile,    // backup (a name in the journal's folder) written back to path, then deleted; nothing
                    // when the backup is gone (never made, or already put back)
    RestoreKey,     // the product's Uninstall key made to hold the snapshot named by backup
    DeleteKey,      // the product's Uninstall key deleted
    RestoreValue,   // the product path value set back from the snapshot named by backup
    DeleteValue,    // the product path value deleted; with keyIsNew also its key, when empty
    RestoreClassesKey,  // the file-type key path (below the classes key) made to hold the snapshot named by
                        // backup
};

struct UndoStep {
    UndoAction action = UndoAction::RemoveFile;
    std::wstring path;
    std::wstring backup;
    bool keyIsNew = false;
    std::uint64_t volume = 0;     // RemoveCreatedFile
    std::uint64_t fileIndex = 0;  // RemoveCreatedFile

    bool operator==(const UndoStep& other) const {
        return action == other.action && path == other.path && backup == other.backup && keyIsNew == other.keyIsNew &&
               volume == other.volume && fileIndex == other.fileIndex;
    }
};

// What a journal's records ask for, checked against the product's places.
struct UndoPlan {
    // The records are not to be acted on (damaged, not a run's, or a run
    // whose installation folder breaks the rule for one); reason says why,
    // in English.
    bool refused = false;
    std::string reason;
    // The records not acted on, the rest being undone: each names what lies
    // outside the product's places (or is no product key or value, or no
    // backup of the journal's), and why, in English.
    std::vector<std::wstring> leftOut;
    // The run id the Begin record repeats.
    std::wstring runId;
    // The installation folder the Begin record names.
    std::wstring installFolder;
    // The run was final (committed) or made no change: only the folder is
    // cleaned.
    bool nothingToUndo = false;
    // The run was final: it was cut off while it deleted its journal, or
    // (a removal) while it removed its emptied folders. A removal's steps
    // then finish it instead of undoing it.
    bool committed = false;
    formats::journal::RunKind run = formats::journal::RunKind::Installation;
    std::vector<UndoStep> steps;  // in the order they are done
};

// The places a recovery may act in besides the installation and Start-menu
// folders the journal's Begin record names: the shortcut roots and the
// folders of shared data and samples (or folders above them).
struct UndoPlaces {
    std::vector<std::wstring> shortcutRoots;
    std::vector<std::wstring> dataFolders;
    // The machine's folders below which the journal's own data files find
    // their data folders (formats::BuildProductPlaces), as the uninstaller
    // finds them from its log: a maker's shared data and samples anywhere
    // the manifest may put them.
    formats::PlaceRoots roots;
    // The name of the product path value; a record naming another is refused.
    std::wstring productPathValueName;
    // The names of the file types' keys (extensions and program ids) below
    // the classes key; a record naming another is refused.
    std::vector<std::wstring> classesKeys;
    // The rule for an installation folder (formats::IsAcceptableInstallFolder):
    // a journal whose Begin record names a folder that breaks it is refused.
    std::vector<std::wstring> systemFolders;
    std::wstring windowsFolder;
    // The records are the run's own, read back by the process that wrote
    // them for its rollback: every path in them is one it chose, and none
    // is left out for where it lies (a maker's file in a system folder is
    // put back too).
    bool ownRun = false;
};

// The plan for the decoded contents of a journal file. A torn last record
// is left out (its change was never made); a damaged file is refused; a
// record outside the product's places is left out and named.
UndoPlan PlanUndo(const formats::journal::Contents& contents, const UndoPlaces& places);

}  // namespace formats::journal
