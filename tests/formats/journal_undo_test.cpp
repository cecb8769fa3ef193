// The steps that undo a journal's run, from its records: what is undone,
// in which order, and which journals are refused.

#include "formats/journal_undo.h"

#include <gtest/gtest.h>

namespace {

using formats::journal::Contents;
using formats::journal::Record;
using formats::journal::RecordType;
using formats::journal::UndoAction;
using formats::journal::UndoPlan;
using formats::journal::UndoStep;

// The installation folder and the Start Menu folder; Begin records carry them as their path and
// second text.
const std::u16string kInstall = u"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
const std::u16string kMenu = u"C:\\ProgramData\\Start Menu\\Programs\\Kerfline 6";

// The places the planner may touch. Records outside them end up in leftOut instead of becoming
// steps, as the tests below show.
formats::journal::UndoPlaces Places() {
    formats::journal::UndoPlaces places;
    places.shortcutRoots = {L"C:\\Users\\Public\\Desktop"};
    places.dataFolders = {L"C:\\ProgramData\\Quillon & Ferris"};
    places.productPathValueName = L"Sawline 6 Path";
    places.classesKeys = {L".swl6", L"Sawline6.Drawing"};
    places.systemFolders = {L"C:\\Program Files", L"C:\\Users", L"C:\\ProgramData"};
    // The rows below reject any record inside this folder, such as win.ini, and refuse it or
    // anything below it as an installation folder.
    places.windowsFolder = L"C:\\Windows";
    return places;
}

// The third field picks the run kind: 1 reads as an installation and 2 as a removal
// (RunKind::Removal), while 3 refuses the whole journal as an unknown kind of run.
Record Begin() { return {RecordType::Begin, 0, 1, kInstall, kMenu}; }
Record BeginRemoval() { return {RecordType::Begin, 0, 2, kInstall, kMenu}; }
// Settles the change record numbered step: done 1 means it was carried out, 0 that it was not. A
// path names where a shortcut actually went, and that place is removed too.
Record Outcome(std::uint32_t step, std::uint32_t done, std::u16string path = u"") {
    return {RecordType::Outcome, step, done, std::move(path), u""};
}
// Copies each UTF-16 unit into one wchar_t, so expected steps can be built from the same u16 paths
// as the records.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

TEST(UndoPlan, UndoesEachRecordedChangeLastFirstFoldersAfterFiles) {
    const std::u16string lang = kInstall + u"\\Lang";
    const std::u16string file = lang + u"\\Sawline_fr.lng";
    const std::u16string program = kInstall + u"\\Sawline.exe";
    const std::u16string link = kMenu + u"\\Kerfline 6.05h.lnk";
    const std::u16string desktop = u"C:\\Users\\Public\\Desktop\\Kerfline 6.05h.lnk";
    struct Row {
        const char* name;
        std::vector<Record> records;
        std::vector<UndoStep> steps;
    };
    // In the first row the records come in the order file (1), install folder (2), Lang (3). The
    // steps remove the file, then Lang, then the install folder: files go before folders, and each
    // group is undone newest first. In the last row, a key with flag 1 but no snapshot (step 3)
    // and the FileTypes record give no step.
    const Row rows[] = {
        {"a new file and the folders made for it",
         {Begin(), {RecordType::FilePlaced, 1, 0, file, u""}, {RecordType::FolderCreated, 2, 0, kInstall, u""},
          Outcome(2, 1), {RecordType::FolderCreated, 3, 0, lang, u""}, Outcome(3, 1), Outcome(1, 1)},
         {{UndoAction::RemoveFile, W(file), L"", false},
          {UndoAction::RemoveFolder, W(lang), L"", false},
          {UndoAction::RemoveFolder, W(kInstall), L"", false}}},
        {"cut before the folder's outcome: removed if empty; one not made stays",
         {Begin(), {RecordType::FolderCreated, 1, 0, kInstall, u""}, Outcome(1, 0),
          {RecordType::FolderCreated, 2, 0, lang, u""}},
         {{UndoAction::RemoveFolder, W(lang), L"", false}}},
        {"a replaced file comes back; one that could not be backed up stays",
         {Begin(), {RecordType::FilePlaced, 1, 1, program, u"b00000001.bak"},
          {RecordType::FilePlaced, 2, 1, file, u""}},
         {{UndoAction::RestoreFile, W(program), L"b00000001.bak", false}}},
        {"a shortcut: the new one goes, also where its outcome says, then the earlier one comes back",
         {Begin(), {RecordType::FilePlaced, 1, 1, link, u"b00000001.bak"}, {RecordType::Shortcut, 2, 0, link, u""},
          Outcome(2, 1, kMenu + u"\\Other.lnk"), {RecordType::Shortcut, 3, 2, desktop, u""}},
         {{UndoAction::RemoveFile, W(desktop), L"", false},
          {UndoAction::RemoveFile, W(link), L"", false},
          {UndoAction::RemoveFile, W(kMenu) + L"\\Other.lnk", L"", false},
          {UndoAction::RestoreFile, W(link), L"b00000001.bak", false}}},
        {"keys and values",
         {Begin(), {RecordType::UninstallKey, 1, 0, u"", u""}, {RecordType::UninstallKey, 2, 1, u"", u"k00000002.reg"},
          {RecordType::UninstallKey, 3, 1, u"", u""}, {RecordType::ProductPath, 4, 0, u"Sawline 6 Path", u""},
          {RecordType::ProductPath, 5, 1, u"Sawline 6 Path", u"v00000005.reg"}, {RecordType::FileTypes, 6, 0, u"", u""}},
         {{UndoAction::RestoreValue, L"Sawline 6 Path", L"v00000005.reg", false},
          {UndoAction::DeleteValue, L"Sawline 6 Path", L"", true},
          {UndoAction::RestoreKey, L"", L"k00000002.reg", false},
          {UndoAction::DeleteKey, L"", L"", false}}},
    };
    for (const Row& row : rows) {
        // Contents takes the records, then tornTail and damaged, both false here.
        const UndoPlan plan = formats::journal::PlanUndo(Contents{row.records, false, false}, Places());
        EXPECT_FALSE(plan.refused) << row.name << ": " << plan.reason;
        EXPECT_EQ(plan.steps, row.steps) << row.name;
        // Whenever steps are planned, nothingToUndo stays false.
        EXPECT_FALSE(plan.nothingToUndo) << row.name;
    }
}

// Every kind of change record in every state a cut can leave it in: only
// written (cut before its outcome), settled done, settled not done, and
// with the run's Committed record after it; in an installation's (or an
// update's) journal and in a removal's.
TEST(UndoPlan, EveryRecordKindInEveryState) {
    // Written: only the change record. Done and NotDone: an Outcome of 1 or 0 follows. Committed:
    // an Outcome of 1 and then the run's Committed record.
    enum class State { Written, Done, NotDone, Committed };
    using formats::journal::RunKind;
    const std::u16string file = kInstall + u"\\Sawline.exe", folder = kInstall + u"\\Lang";
    const std::u16string link = kMenu + u"\\Kerfline 6.05h.lnk";
    const Record newFile{RecordType::FilePlaced, 1, 0, file, u""};
    // kExistedBefore with a backup name is a replaced file. The same flag without a backup is a
    // file kept in place, which no row ever deletes.
    const Record replaced{RecordType::FilePlaced, 1, formats::journal::kExistedBefore, file, u"b00000001.bak"};
    const Record keptInPlace{RecordType::FilePlaced, 1, formats::journal::kExistedBefore, file, u""};
    const Record madeFolder{RecordType::FolderCreated, 1, 0, folder, u""};
    const Record shortcut{RecordType::Shortcut, 1, 2, link, u""};
    const Record newKey{RecordType::UninstallKey, 1, 0, u"", u""};
    const Record savedKey{RecordType::UninstallKey, 1, 1, u"", u"k00000001.reg"};
    const Record unsavedKey{RecordType::UninstallKey, 1, 1, u"", u""};
    const Record newValue{RecordType::ProductPath, 1, 0, u"Sawline 6 Path", u""};
    const Record newValueOldKey{RecordType::ProductPath, 1, 1, u"Sawline 6 Path", u""};
    const Record savedValue{RecordType::ProductPath, 1, 1, u"Sawline 6 Path", u"v00000001.reg"};
    const Record fileTypes{RecordType::FileTypes, 1, 0, u"", u""};
    const Record removedFile{RecordType::FileRemoved, 1, 0, file, u"b00000001.bak"};
    const Record removedKey{RecordType::ClassesKey, 1, 1, u"Sawline6.Drawing", u"k00000001.reg"};
    // FolderRemoved carries step 0 here, as in the removal journal further down.
    const Record removedFolder{RecordType::FolderRemoved, 0, 0, folder, u""};
    const std::vector<UndoStep> none;
    const UndoStep removeFile{UndoAction::RemoveFile, W(file), L"", false};
    const UndoStep restoreFile{UndoAction::RestoreFile, W(file), L"b00000001.bak", false};
    const UndoStep removeFolder{UndoAction::RemoveFolder, W(folder), L"", false};
    const UndoStep removeLink{UndoAction::RemoveFile, W(link), L"", false};
    const UndoStep deleteKey{UndoAction::DeleteKey, L"", L"", false};
    const UndoStep restoreKey{UndoAction::RestoreKey, L"", L"k00000001.reg", false};
    // The final true marks a DeleteValue that also deletes its key. It is expected for a
    // ProductPath record with flag 0, while flag 1 (an earlier key) gives false.
    const UndoStep deleteValueAndKey{UndoAction::DeleteValue, L"Sawline 6 Path", L"", true};
    const UndoStep deleteValue{UndoAction::DeleteValue, L"Sawline 6 Path", L"", false};
    const UndoStep restoreValue{UndoAction::RestoreValue, L"Sawline 6 Path", L"v00000001.reg", false};
    const UndoStep restoreClasses{UndoAction::RestoreClassesKey, L"Sawline6.Drawing", L"k00000001.reg", false};
    // A created file's identity, and a file whose identity comes first.
    Record identity{RecordType::FileCreated, 1, 0, u"", u""};
    identity.volume = 0x1122334455667788ull;
    identity.fileIndex = 42;
    // kIdentityFirst: the file's identity record was to come before its placement. Without that
    // record the row expects no step at all.
    const Record identityFirst{RecordType::FilePlaced, 1, formats::journal::kIdentityFirst, file, u""};
    const UndoStep removeCreated{UndoAction::RemoveCreatedFile, W(file), L"", false, identity.volume, 42};
    struct Row {
        const char* name;
        RunKind run;
        Record record;
        State state;
        std::vector<UndoStep> steps;
        // leftOut expects exactly one left-out entry instead of a step.
        bool leftOut = false;
        bool identified = false;  // a FileCreated record follows the record
    };
    const auto I = RunKind::Installation;
    const auto R = RunKind::Removal;
    const Row rows[] = {
        // A file placed where nothing was: deleted whether or not it was
        // reached (a recorded file never placed costs nothing).
        {"new file, written", I, newFile, State::Written, {removeFile}},
        {"new file, done", I, newFile, State::Done, {removeFile}},
        {"new file, not done", I, newFile, State::NotDone, {removeFile}},
        {"new file, committed", I, newFile, State::Committed, none},
        // Its identity recorded: only that file goes, never another put at
        // its path. A file whose identity was to come first and did not was
        // never made: what is at its path is left.
        {"created file, written", I, newFile, State::Written, {removeCreated}, false, true},
        {"created file, done", I, newFile, State::Done, {removeCreated}, false, true},
        {"created file, committed", I, newFile, State::Committed, none, false, true},
        {"identity first, written", I, identityFirst, State::Written, none},
        {"identity first, created", I, identityFirst, State::Written, {removeCreated}, false, true},
        {"identity first, done", I, identityFirst, State::Done, {removeCreated}, false, true},
        {"identity first, committed", I, identityFirst, State::Committed, none, false, true},
        // A replaced file comes back from its backup (none there: never moved).
        {"replaced file, written", I, replaced, State::Written, {restoreFile}},
        {"replaced file, done", I, replaced, State::Done, {restoreFile}},
        {"replaced file, not done", I, replaced, State::NotDone, {restoreFile}},
        {"replaced file, committed", I, replaced, State::Committed, none},
        // The run's file in its place, known by its identity (recorded only
        // once the earlier one was in its backup), goes before the earlier
        // one comes back; another put there since is written over.
        {"replaced file, created, written", I, replaced, State::Written, {removeCreated, restoreFile}, false, true},
        {"replaced file, created, done", I, replaced, State::Done, {removeCreated, restoreFile}, false, true},
        {"replaced file, created, committed", I, replaced, State::Committed, none, false, true},
        // A file left in place without a backup is never deleted.
        {"file kept in place, done", I, keptInPlace, State::Done, none},
        {"file kept in place, written", I, keptInPlace, State::Written, none},
        // A folder: removed when empty, unless the run says it was not made.
        {"folder, written", I, madeFolder, State::Written, {removeFolder}},
        {"folder, done", I, madeFolder, State::Done, {removeFolder}},
        {"folder, not done", I, madeFolder, State::NotDone, none},
        {"folder, committed", I, madeFolder, State::Committed, none},
        // A shortcut, where it was to be made.
        {"shortcut, written", I, shortcut, State::Written, {removeLink}},
        {"shortcut, done", I, shortcut, State::Done, {removeLink}},
        {"shortcut, not done", I, shortcut, State::NotDone, {removeLink}},
        {"shortcut, committed", I, shortcut, State::Committed, none},
        // The product key: a new one deleted, a saved one restored, one
        // that could not be saved left as it is.
        {"new key, written", I, newKey, State::Written, {deleteKey}},
        {"new key, done", I, newKey, State::Done, {deleteKey}},
        {"new key, committed", I, newKey, State::Committed, none},
        {"saved key, written", I, savedKey, State::Written, {restoreKey}},
        {"saved key, not done", I, savedKey, State::NotDone, {restoreKey}},
        {"saved key, committed", I, savedKey, State::Committed, none},
        {"unsaved key, done", I, unsavedKey, State::Done, none},
        // The product path value: a new one deleted (its key too, when the
        // run made it), an earlier one set back.
        {"new value in a new key, written", I, newValue, State::Written, {deleteValueAndKey}},
        {"new value in an earlier key, done", I, newValueOldKey, State::Done, {deleteValue}},
        {"saved value, written", I, savedValue, State::Written, {restoreValue}},
        {"saved value, committed", I, savedValue, State::Committed, none},
        // The program's own file-type registration stays.
        {"file types, done", I, fileTypes, State::Done, none},
        {"file types, written", I, fileTypes, State::Written, none},
        // A removal: undone before its Committed record, finished after it.
        {"removal, file, written", R, removedFile, State::Written, {restoreFile}},
        {"removal, file, done", R, removedFile, State::Done, {restoreFile}},
        {"removal, file, committed", R, removedFile, State::Committed, none},
        {"removal, file-type key, written", R, removedKey, State::Written, {restoreClasses}},
        {"removal, file-type key, committed", R, removedKey, State::Committed, none},
        {"removal, product key, written", R, savedKey, State::Written, {restoreKey}},
        {"removal, product key, committed", R, savedKey, State::Committed, none},
        {"removal, value, written", R, savedValue, State::Written, {restoreValue}},
        {"removal, value, committed", R, savedValue, State::Committed, none},
        {"removal, folder, written", R, removedFolder, State::Written, none},
        {"removal, folder, committed", R, removedFolder, State::Committed, {removeFolder}},
        // A removal's records in an installation's journal ask for what
        // the run could not have done.
        {"installation, removed file", I, removedFile, State::Written, none, true},
        {"installation, removed file-type key", I, removedKey, State::Written, none, true},
        {"installation, removed folder, committed", I, removedFolder, State::Committed, none},
    };
    for (const Row& row : rows) {
        // Builds the journal in the order a run writes it: a Begin of the row's kind, the change
        // record as step 1, its identity if any, then the Outcome and Committed records the state
        // calls for. For example, "replaced file, created, done" gives Begin, replaced, identity,
        // Outcome(1, 1), and expects removeCreated before restoreFile.
        std::vector<Record> records = {row.run == R ? BeginRemoval() : Begin(), row.record};
        if (row.identified) records.push_back(identity);
        // A committed run has settled its step first, so Committed rows carry Outcome(1, 1) as
        // well.
        if (row.state == State::Done || row.state == State::Committed) records.push_back(Outcome(1, 1));
        if (row.state == State::NotDone) records.push_back(Outcome(1, 0));
        if (row.state == State::Committed) records.push_back({RecordType::Committed, 0, 0, u"", u""});
        const UndoPlan plan = formats::journal::PlanUndo(Contents{records, false, false}, Places());
        EXPECT_FALSE(plan.refused) << row.name << ": " << plan.reason;
        // committed reports whether the journal holds a Committed record.
        EXPECT_EQ(plan.committed, row.state == State::Committed) << row.name;
        EXPECT_EQ(plan.steps, row.steps) << row.name;
        // On failure, prints the first left-out entry to show what was set aside.
        EXPECT_EQ(plan.leftOut.size(), row.leftOut ? 1u : 0u) << row.name << (plan.leftOut.empty() ? "" : testing::PrintToString(plan.leftOut[0]));
    }
}

TEST(UndoPlan, NothingToUndoAfterTheCommitOrBeforeTheFirstRecord) {
    const std::vector<Record> committed = {Begin(), {RecordType::FolderCreated, 1, 0, kInstall, u""}, Outcome(1, 1),
                                           {RecordType::Committed, 0, 0, u"", u""}};
    // A committed journal, and one torn before any record: both give nothing to undo and no steps.
    for (const Contents& contents : {Contents{committed, false, false}, Contents{{}, true, false}}) {
        const UndoPlan plan = formats::journal::PlanUndo(contents, Places());
        // committed is true only for the journal that has the Committed record.
        EXPECT_EQ(plan.committed, !contents.records.empty());
        EXPECT_FALSE(plan.refused);
        EXPECT_TRUE(plan.nothingToUndo);
        EXPECT_TRUE(plan.steps.empty());
    }
}

// A removal moves files into the journal and saves keys before deleting
// them, and removes folders only after its Committed record: cut off
// before, everything comes back; after, its folders are removed.
TEST(UndoPlan, ARemovalIsUndoneBeforeItsCommitAndFinishedAfter) {
    const std::u16string program = kInstall + u"\\Sawline.exe";
    const std::u16string link = kMenu + u"\\Kerfline 6.05h.lnk";
    const std::u16string lang = kInstall + u"\\Lang";
    // FileRemoved records name the backup the file went to. ClassesKey and UninstallKey records
    // name a saved key, and ProductPath a saved value. FolderRemoved records carry step 0 and no
    // backup.
    const std::vector<Record> removal = {BeginRemoval(),
                                         {RecordType::FileRemoved, 1, 0, link, u"b00000001.bak"},
                                         {RecordType::FileRemoved, 2, 0, program, u"b00000002.bak"},
                                         {RecordType::ClassesKey, 3, 1, u"Sawline6.Drawing", u"k00000003.reg"},
                                         {RecordType::UninstallKey, 4, 1, u"", u"k00000004.reg"},
                                         {RecordType::ProductPath, 5, 1, u"Sawline 6 Path", u"v00000005.reg"},
                                         {RecordType::FolderRemoved, 0, 0, lang, u""},
                                         {RecordType::FolderRemoved, 0, 0, kInstall, u""},
                                         {RecordType::FolderRemoved, 0, 0, kMenu, u""}};
    const UndoPlan undo = formats::journal::PlanUndo(Contents{removal, false, false}, Places());
    EXPECT_FALSE(undo.refused) << undo.reason;
    EXPECT_FALSE(undo.committed);
    EXPECT_EQ(undo.run, formats::journal::RunKind::Removal);
    // Before the Committed record, the restores run newest first, from the value at step 5 back to
    // the shortcut at step 1, and no folder is touched.
    EXPECT_EQ(undo.steps, (std::vector<UndoStep>{{UndoAction::RestoreValue, L"Sawline 6 Path", L"v00000005.reg", false},
                                                 {UndoAction::RestoreKey, L"", L"k00000004.reg", false},
                                                 {UndoAction::RestoreClassesKey, L"Sawline6.Drawing", L"k00000003.reg", false},
                                                 {UndoAction::RestoreFile, W(program), L"b00000002.bak", false},
                                                 {UndoAction::RestoreFile, W(link), L"b00000001.bak", false}}));

    std::vector<Record> final = removal;
    final.push_back({RecordType::Committed, 0, 0, u"", u""});
    const UndoPlan finish = formats::journal::PlanUndo(Contents{final, false, false}, Places());
    EXPECT_FALSE(finish.refused) << finish.reason;
    EXPECT_TRUE(finish.committed);
    // After it, only the folder removals remain, in the order they were recorded rather than
    // reversed.
    EXPECT_EQ(finish.steps, (std::vector<UndoStep>{{UndoAction::RemoveFolder, W(lang), L"", false},
                                                   {UndoAction::RemoveFolder, W(kInstall), L"", false},
                                                   {UndoAction::RemoveFolder, W(kMenu), L"", false}}));

    // A record the run could not have written is left out and named, the
    // rest is undone; a journal that is not a run's is refused whole.
    struct Refusal {
        const char* name;
        std::vector<Record> records;
        bool whole = false;
    };
    // Only the unknown run kind refuses the whole journal; every other row gives no steps and
    // exactly one left-out entry. C:\Users is in systemFolders, so a final FolderRemoved of it is
    // left out even after the commit.
    const Refusal refusals[] = {
        {"a removal's record in an installation's journal",
         {Begin(), {RecordType::FileRemoved, 1, 0, program, u"b00000001.bak"}}},
        {"a removed file without backup", {BeginRemoval(), {RecordType::FileRemoved, 1, 0, program, u""}}},
        {"a removed system file", {BeginRemoval(), {RecordType::FileRemoved, 1, 0, u"C:\\Windows\\win.ini", u"b00000001.bak"}}},
        {"another program's file type",
         {BeginRemoval(), {RecordType::ClassesKey, 1, 1, u"txtfile", u"k00000001.reg"}}},
        {"a file type's key climbing out",
         {BeginRemoval(), {RecordType::ClassesKey, 1, 1, u"Sawline6.Drawing\\..\\..", u"k00000001.reg"}}},
        {"a final removal of a folder elsewhere",
         {BeginRemoval(), {RecordType::FolderRemoved, 0, 0, u"C:\\Users", u""}, {RecordType::Committed, 0, 0, u"", u""}}},
        {"an unknown kind of run", {{RecordType::Begin, 0, 3, kInstall, kMenu}}, true},
    };
    for (const Refusal& row : refusals) {
        const UndoPlan plan = formats::journal::PlanUndo(Contents{row.records, false, false}, Places());
        EXPECT_EQ(plan.refused, row.whole) << row.name;
        EXPECT_TRUE(plan.steps.empty()) << row.name;
        EXPECT_EQ(plan.leftOut.size(), row.whole ? 0u : 1u) << row.name;
    }
}

// A maker's shared data lies in a folder of its own below a data root: the
// journal's files say where, as the log tells the uninstaller.
TEST(UndoPlan, AMakersDataFolderIsFoundFromTheJournalsFiles) {
    // With dataFolders cleared, the maker's folder is accepted only because the journal itself
    // created it below the C:\ProgramData data root.
    formats::journal::UndoPlaces places = Places();
    places.dataFolders.clear();
    places.roots.dataRoots = {L"C:\\ProgramData", L"C:\\Users\\Public\\Desktop"};
    // C:\ProgramData\Microsoft is a system folder inside a data root; the second refused row uses
    // it.
    places.roots.systemFolders = {L"C:\\Windows", L"C:\\ProgramData\\Microsoft"};
    const std::u16string maker = u"C:\\ProgramData\\Other Maker";
    const std::u16string data = maker + u"\\Drafts";
    const std::vector<Record> records = {Begin(),
                                         {RecordType::FolderCreated, 1, 0, maker, u""},
                                         Outcome(1, 1),
                                         {RecordType::FolderCreated, 2, 0, data, u""},
                                         Outcome(2, 1),
                                         {RecordType::FilePlaced, 3, 0, data + u"\\a.dat", u""},
                                         {RecordType::FilePlaced, 4, 1, data + u"\\b.dat", u"b00000004.bak"}};
    const UndoPlan plan = formats::journal::PlanUndo(Contents{records, false, false}, places);
    EXPECT_FALSE(plan.refused) << plan.reason;
    // Files come first, newest first: b.dat is restored from step 4, then a.dat from step 3 is
    // removed. Then the folders follow, Drafts before the maker's folder.
    EXPECT_EQ(plan.steps, (std::vector<UndoStep>{{UndoAction::RestoreFile, W(data) + L"\\b.dat", L"b00000004.bak", false},
                                                 {UndoAction::RemoveFile, W(data) + L"\\a.dat", L"", false},
                                                 {UndoAction::RemoveFolder, W(data), L"", false},
                                                 {UndoAction::RemoveFolder, W(maker), L"", false}}));

    struct Row {
        const char* name;
        std::u16string file;
    };
    // These journals create no folder, so none of these files lies in a maker's folder. Each is
    // left out without refusing the plan.
    const Row refused[] = {
        {"a file directly in a data root", u"C:\\ProgramData\\a.dat"},
        {"a file in a system folder below a data root", u"C:\\ProgramData\\Microsoft\\a.dat"},
        {"a file outside every data root", u"C:\\Tools\\a.dat"},
    };
    for (const Row& row : refused) {
        const UndoPlan plan = formats::journal::PlanUndo(
            Contents{{Begin(), {RecordType::FilePlaced, 1, 0, row.file, u""}}, false, false}, places);
        EXPECT_FALSE(plan.refused) << row.name;
        EXPECT_TRUE(plan.steps.empty()) << row.name;
        ASSERT_EQ(plan.leftOut.size(), 1u) << row.name;
        // rfind at position 0 tests for a prefix: each left-out entry starts with the record's
        // path and a colon.
        EXPECT_EQ(plan.leftOut[0].rfind(W(row.file) + L":", 0), 0u) << row.name;
    }
}

TEST(UndoPlan, TornLastRecordIsLeftOut) {
    // The third record is cut in half, so DecodeJournal keeps only the first two and sets
    // tornTail.
    std::string bytes = formats::journal::EncodeHeader() + formats::journal::EncodeRecord(Begin()) +
                        formats::journal::EncodeRecord({RecordType::FolderCreated, 1, 0, kInstall, u""});
    const std::string torn = formats::journal::EncodeRecord({RecordType::FilePlaced, 2, 0, kInstall + u"\\a.txt", u""});
    bytes += torn.substr(0, torn.size() / 2);
    const UndoPlan plan = formats::journal::PlanUndo(formats::journal::DecodeJournal(bytes), Places());
    EXPECT_FALSE(plan.refused) << plan.reason;
    // The torn file record gives no step, and the torn tail alone does not refuse the plan. The
    // folder, written without an Outcome, is still removed.
    EXPECT_EQ(plan.steps, (std::vector<UndoStep>{{UndoAction::RemoveFolder, W(kInstall), L"", false}}));
}

// A journal that is not a run's, or whose run could never have been an
// installation's, is refused whole.
TEST(UndoPlan, RefusesAJournalThatIsNoInstallationsRun) {
    struct Row {
        const char* name;
        Contents contents;
    };
    // A run that installs into folder and places one file inside it, so only the folder decides
    // whether the journal is refused.
    const auto begin = [](std::u16string folder) {
        return Contents{{{RecordType::Begin, 0, 1, folder, u""}, {RecordType::FilePlaced, 1, 0, folder + u"\\x.dll", u""}},
                        false, false};
    };
    // Refused: a damaged journal, one with no Begin, or a second Begin anywhere. Also refused are
    // installation folders that are a drive root, the Windows folder or anything below it, a
    // listed system folder, a path whose ".." leads above one, or a network share.
    const Row rows[] = {
        {"damaged", Contents{{}, false, true}},
        {"no run begins", Contents{{{RecordType::FolderCreated, 1, 0, kInstall, u""}}, false, false}},
        {"a second run", Contents{{Begin(), Begin()}, false, false}},
        {"a second run later on",
         Contents{{Begin(), {RecordType::FolderCreated, 1, 0, kInstall, u""}, Begin()}, false, false}},
        {"a drive root as installation folder", begin(u"C:\\")},
        {"the Windows folder as installation folder", begin(u"C:\\Windows")},
        {"a folder inside the Windows folder", begin(u"C:\\Windows\\System32")},
        {"a system folder as installation folder", begin(u"C:\\Program Files")},
        {"a folder above a system folder", begin(u"C:\\Users\\..")},
        {"a network installation folder", begin(u"\\\\host\\share\\Kerfline 6")},
    };
    for (const Row& row : rows) {
        const UndoPlan plan = formats::journal::PlanUndo(row.contents, Places());
        EXPECT_TRUE(plan.refused) << row.name;
        EXPECT_TRUE(plan.steps.empty()) << row.name;
    }
}

// A record outside the product's places, among good ones: it is named and
// left, the others are undone as if it were not there.
TEST(UndoPlan, ARecordOutsideThePlacesIsLeftOutTheRestUndone) {
    // placeOnly: only where it lies keeps it out; the run's own rollback,
    // which reads back records it wrote itself, undoes it with the rest.
    struct Row {
        const char* name;
        Record record;
        bool placeOnly;
    };
    // Each middle record is step 2, between a good new file (step 1) and a good replaced file
    // (step 3). The backup rows reject names that leave the journal's folder, name the journal
    // file, nest below a backup, use a folder of another name, or put a snapshot name in a backup
    // folder.
    const Row rows[] = {
        {"a system file", {RecordType::FilePlaced, 2, 0, u"C:\\Windows\\win.ini", u""}, true},
        {"a file climbing out", {RecordType::FilePlaced, 2, 0, kInstall + u"\\..\\..\\x.dll", u""}, true},
        {"a folder elsewhere", {RecordType::FolderCreated, 2, 0, u"C:\\Users\\Someone", u""}, true},
        {"a backup outside the journal", {RecordType::FilePlaced, 2, 1, kInstall + u"\\b.txt", u"..\\..\\Windows\\a.bak"}, false},
        {"the journal file as backup", {RecordType::FilePlaced, 2, 1, kInstall + u"\\b.txt", u"journal.qj"}, false},
        {"a backup folder climbing out",
         {RecordType::FilePlaced, 2, 1, kInstall + u"\\b.txt", u"g00000000\\..\\..\\b00000002.bak"}, false},
        {"a backup below a backup", {RecordType::FilePlaced, 2, 1, kInstall + u"\\b.txt", u"g00000000\\b00000002.bak\\x"}, false},
        {"a backup in a folder of another name", {RecordType::FilePlaced, 2, 1, kInstall + u"\\b.txt", u"Temp\\b00000002.bak"}, false},
        {"a snapshot in a backup folder", {RecordType::FilePlaced, 2, 1, kInstall + u"\\b.txt", u"g00000000\\k00000002.reg"}, false},
        {"a shortcut that is no .lnk", {RecordType::Shortcut, 2, 0, kMenu + u"\\x.exe", u""}, true},
        {"another value", {RecordType::ProductPath, 2, 0, u"Run", u""}, false},
        {"a network path", {RecordType::FilePlaced, 2, 0, u"\\\\host\\share\\a.txt", u""}, true},
        {"a maker's file in a fixed path", {RecordType::FilePlaced, 2, 1, u"C:\\Tools\\shared.dll", u"b00000002.bak"}, true},
    };
    // The good records on either side show that the left-out one does not disturb the steps around
    // it.
    const std::u16string first = kInstall + u"\\a.txt", last = kInstall + u"\\c.txt";
    for (const Row& row : rows) {
        const Contents contents{{Begin(),
                                 {RecordType::FilePlaced, 1, 0, first, u""},
                                 row.record,
                                 {RecordType::FilePlaced, 3, 1, last, u"g00000000\\b00000003.bak"}},
                                false, false};
        const UndoPlan plan = formats::journal::PlanUndo(contents, Places());
        EXPECT_FALSE(plan.refused) << row.name << ": " << plan.reason;
        // The replaced file at step 3 is restored and the new file at step 1 removed, newest
        // first, as if step 2 were absent.
        EXPECT_EQ(plan.steps, (std::vector<UndoStep>{{UndoAction::RestoreFile, W(last), L"g00000000\\b00000003.bak", false},
                                                     {UndoAction::RemoveFile, W(first), L"", false}}))
            << row.name;
        ASSERT_EQ(plan.leftOut.size(), 1u) << row.name;
        // The left-out entry begins with the record's own path and a colon.
        EXPECT_EQ(plan.leftOut[0].rfind(W(row.record.path) + L":", 0), 0u) << row.name;

        formats::journal::UndoPlaces own = Places();
        // ownRun marks the plan as the run's own rollback of records it wrote itself.
        own.ownRun = true;
        const UndoPlan ownPlan = formats::journal::PlanUndo(contents, own);
        EXPECT_FALSE(ownPlan.refused) << row.name << ": " << ownPlan.reason;
        EXPECT_EQ(ownPlan.leftOut.empty(), row.placeOnly) << row.name;
        // With ownRun, a placeOnly record adds its one step and leaves leftOut empty. The other
        // records are still left out, and the same two steps remain.
        EXPECT_EQ(ownPlan.steps.size(), plan.steps.size() + (row.placeOnly ? 1u : 0u)) << row.name;
    }
}

}  // namespace
