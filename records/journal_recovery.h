#pragma once
// Recovery from a journal a run left behind (journal_file.h): the run was
// cut off, so every change it recorded is undone, last first, from the
// records and the backups in the journal's folder; then the folder goes.
// The folder, the journal file and every path in it are checked first; a
// journal that fails a check is not acted on at all.

#include "formats/journal_records.h"
#include "formats/product_places.h"
#include "records/journal_registry.h"
#include "records/uninstall_log.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace records {

// One undo action of a recovery. Each can be done again with the same
// result, so a recovery cut off is simply started again.
enum class UndoAction {
    RemoveFolder,   // path: removed when it is an empty plain folder
    DeleteFile,     // path: deleted when it is a plain file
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
    UndoAction action = UndoAction::DeleteFile;
    std::wstring path;
    std::wstring backup;
    bool keyIsNew = false;

    bool operator==(const UndoStep& other) const {
        return action == other.action && path == other.path && backup == other.backup && keyIsNew == other.keyIsNew;
    }
};

// What a journal's records ask for, checked against the product's places.
struct RecoveryPlan {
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
struct RecoveryPlaces {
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
};

// The plan for the decoded contents of a journal file. A torn last record
// is left out (its change was never made); a damaged file is refused; a
// record outside the product's places is left out and named.
RecoveryPlan PlanRecovery(const formats::journal::Contents& contents, const RecoveryPlaces& places);

// Where the recovery acts besides the file system.
struct RecoveryTarget {
    RecoveryPlaces places;
    UninstallKeyLocation uninstallKey = UninstallKeyLocation::Product();
    HKEY makerRoot = HKEY_LOCAL_MACHINE;
    std::wstring makerKey;
    // Where the file types' keys lie: classesRoot\classesKey (empty: the
    // root itself).
    HKEY classesRoot = HKEY_CLASSES_ROOT;
    std::wstring classesKey;
    // Where the runs in progress are registered: the only journals acted on.
    JournalRegistry registry = JournalRegistry::Machine();
    // Called after each undo step is done, with its index from 1 (tests end
    // the process there).
    std::function<void(std::size_t index)> afterStep;

    // This machine's places: shortcut roots, the maker's shared data folders
    // and the samples folders of the names given (every language's), the
    // product's keys.
    static RecoveryTarget Machine(const std::vector<std::wstring>& sampleFolderNames);
};

enum class RecoveryOutcome {
    NoJournal,  // nothing there, or a setup program is still at work on it
    Recovered,  // the run was undone (or was already final) and the journal is gone
    Refused,    // the folder, the file or the run failed a check: nothing was done
    Incomplete, // something could not be undone: the journal stays for another try
};

struct RecoveryResult {
    RecoveryOutcome outcome = RecoveryOutcome::NoJournal;
    std::wstring folder;
    // Whether changes were undone (not only a final run's leftovers cleaned).
    bool undone = false;
    std::vector<std::wstring> problems;  // English, for the report
    // What kind of run it was, and whether (a removal) it was finished.
    formats::journal::RunKind run = formats::journal::RunKind::Installation;
    bool finished = false;
    // Records not acted on (RecoveryPlan::leftOut); the rest was undone.
    std::vector<std::wstring> leftOut;
};

// Recovers from a registered run's journal. Acted on only when its folder
// is still on the volume registered, its Begin record repeats the run id
// and names an installation folder on that volume that passes the rule for
// one. A registration whose folder is gone (the run ended) is deleted; one
// whose volume is not there is left alone (NoJournal).
RecoveryResult RecoverJournal(const JournalRegistration& run, const RecoveryTarget& target);

// Every journal registered in target.registry in turn; the results of
// those acted on or refused.
std::vector<RecoveryResult> RecoverJournals(const RecoveryTarget& target);

// The text of the one box that tells the user what the recoveries did
// (messages 152 to 157 through text, which formats a message number with
// its inserts); empty when there is nothing to tell (no journal, or only
// a final run's leftovers cleaned).
using MessageFormatter = std::function<std::wstring(unsigned id, std::initializer_list<std::wstring> inserts)>;
std::wstring RecoveryMessage(const std::vector<RecoveryResult>& results, const std::wstring& productTitle,
                             const MessageFormatter& text);

}  // namespace records
