#pragma once
// Recovery from a journal a run left behind (journal_file.h): the run was
// cut off, so every change it recorded is undone, last first, from the
// records and the backups in the journal's folder; then the folder goes.
// The folder, the journal file and every path in it are checked first; a
// journal that fails a check is not acted on at all.

#include "formats/journal_undo.h"
#include "records/journal_registry.h"
#include "records/undo_executor.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace records {

using formats::journal::UndoAction;
using formats::journal::UndoPlaces;
using formats::journal::UndoPlan;
using formats::journal::UndoStep;

// Where the recovery acts besides the file system.
struct RecoveryTarget {
    UndoPlaces places;
    ProductKeys keys = ProductKeys::Machine();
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
    // Records not acted on (UndoPlan::leftOut); the rest was undone.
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
