#include "formats/journal_undo.h"

#include "formats/install_folder.h"

#include <algorithm>
#include <map>

namespace formats::journal {
namespace {

UndoPlan Refuse(std::string reason) {
    UndoPlan plan;
    plan.refused = true;
    plan.reason = std::move(reason);
    return plan;
}

formats::LogEntry EntryOf(formats::LogEntryKind kind, const std::wstring& path) { return formats::LogEntry(kind, path, true, -1); }

// A name the journal gives a file of its folder, nothing that leads out.
bool IsBackupName(const std::wstring& name) { return name.empty() || (IsJournalName(name) && name != kJournalFileName); }

}  // namespace

UndoPlan PlanUndo(const Contents& contents, const UndoPlaces& machine) {
    if (contents.damaged) return Refuse("the journal file is damaged");
    const std::vector<Record>& records = contents.records;
    UndoPlan plan;
    if (records.empty()) {
        plan.nothingToUndo = true;  // cut off before its first record was whole
        return plan;
    }
    const Record& begin = records.front();
    if (begin.type != RecordType::Begin || (begin.number != static_cast<std::uint32_t>(RunKind::Installation) &&
                                            begin.number != static_cast<std::uint32_t>(RunKind::Removal)))
        return Refuse("the journal does not begin with a run");
    plan.run = static_cast<RunKind>(begin.number);
    plan.runId = PathText(begin.run);
    plan.installFolder = PathText(begin.path);
    const bool removal = plan.run == RunKind::Removal;

    formats::ProductPlaces places;
    places.installFolder = PathText(begin.path);
    places.startMenuFolder = PathText(begin.backup);
    places.shortcutRoots = machine.shortcutRoots;
    places.dataFolders = machine.dataFolders;
    if (!formats::IsLocalDrivePath(places.installFolder) || places.installFolder.size() <= 3)
        return Refuse("the journal names no installation folder");
    if (!machine.ownRun &&
        !formats::IsAcceptableInstallFolder(places.installFolder, machine.systemFolders, machine.windowsFolder))
        return Refuse("the journal names a folder no installation may have");
    if (!places.startMenuFolder.empty() && !formats::IsLocalDrivePath(places.startMenuFolder))
        return Refuse("the journal names a Start-menu folder that is no local folder");
    if (!places.startMenuFolder.empty()) places.shortcutRoots.push_back(places.startMenuFolder);
    // The data folders of the files the run placed or removed outside the
    // installation folder (shortcuts aside).
    std::vector<std::wstring> dataFiles;
    for (const Record& record : records) {
        if (record.type != RecordType::FilePlaced && record.type != RecordType::FileRemoved) continue;
        const std::wstring path = PathText(record.path);
        if (formats::IsLocalDrivePath(path) && !formats::IsAtOrBelow(path, places.installFolder) &&
            !formats::IsShortcutInRoots(path, places.shortcutRoots))
            dataFiles.push_back(path);
    }
    for (std::wstring& folder :
         formats::BuildProductPlaces(places.installFolder, places.startMenuFolder, machine.roots, dataFiles).dataFolders)
        places.dataFolders.push_back(std::move(folder));

    // Outcomes and the identities of created files, by step; the last one
    // counts.
    std::map<std::uint32_t, const Record*> outcomes;
    std::map<std::uint32_t, const Record*> created;
    for (const Record& record : records) {
        if (record.type == RecordType::Committed) {
            plan.committed = true;
            break;
        }
        if (record.type == RecordType::Outcome) outcomes[record.step] = &record;
        if (record.type == RecordType::FileCreated) created[record.step] = &record;
    }
    if (plan.committed) {
        // A final installation keeps everything. A final removal had moved
        // its files away and deleted its entries: what is left is removing
        // its folders, in their recorded order (inner before outer), when
        // they are empty; its backups go with the journal's folder.
        if (removal) {
            for (const Record& record : records) {
                if (record.type != RecordType::FolderRemoved) continue;
                const std::wstring path = PathText(record.path);
                if (!formats::IsInProductPlaces(places, EntryOf(formats::LogEntryKind::CreatedFolder, path),
                                                std::wstring())) {
                    plan.leftOut.push_back(path + L": a folder outside the product's places");
                    continue;
                }
                plan.steps.push_back({UndoAction::RemoveFolder, path, L"", false});
            }
        }
        plan.nothingToUndo = true;
        return plan;
    }
    const auto settled = [&outcomes](std::uint32_t step) -> const Record* {
        const auto found = outcomes.find(step);
        return found == outcomes.end() ? nullptr : found->second;
    };
    const auto inPlaces = [&places, &machine](formats::LogEntryKind kind, const std::wstring& path) {
        return machine.ownRun || formats::IsInProductPlaces(places, EntryOf(kind, path), std::wstring());
    };

    for (auto it = records.begin() + 1; it != records.end(); ++it)
        if (it->type == RecordType::Begin) return Refuse("a second run begins in the journal");

    // A file is recorded before the folders made for it: the folders go
    // after every file, the last made first (inner before outer).
    std::vector<UndoStep> folders;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        const Record& record = *it;
        const std::wstring path = PathText(record.path);
        const std::wstring backup = PathText(record.backup);
        // A record that asks for what the run could not have done is not
        // acted on; the others still are.
        const auto leave = [&plan, &path](const wchar_t* why) {
            plan.leftOut.push_back((path.empty() ? std::wstring(L"(no path)") : path) + L": " + why);
        };
        if (!IsBackupName(backup) && record.type != RecordType::Begin) {
            leave(L"a backup outside the journal's folder");
            continue;
        }
        switch (record.type) {
        case RecordType::Begin:
            break;
        case RecordType::Outcome:
        case RecordType::FileCreated:  // read with its FilePlaced record
        case RecordType::Committed:
        case RecordType::FileTypes:      // the application's own registration stays
        case RecordType::FolderRemoved:  // a removal removes folders only once final
            break;
        case RecordType::FileRemoved:
            // The file went into the journal's folder whole (renamed) or was
            // copied there before it was deleted: it comes back from there.
            if (!removal) {
                leave(L"a removal in an installation's journal");
            } else if (!inPlaces(formats::LogEntryKind::InstalledFile, path) &&
                       !inPlaces(formats::LogEntryKind::MenuShortcut, path)) {
                leave(L"a file outside the product's places");
            } else if (backup.empty()) {
                leave(L"a removed file without backup");
            } else {
                plan.steps.push_back({UndoAction::RestoreFile, path, backup, false});
            }
            break;
        case RecordType::ClassesKey:
            if (!removal)
                leave(L"a removal in an installation's journal");
            else if (std::find(machine.classesKeys.begin(), machine.classesKeys.end(), path) == machine.classesKeys.end())
                leave(L"a key that is not one of the product's file types");
            else if (backup.empty())
                leave(L"a removed key without snapshot");
            else
                plan.steps.push_back({UndoAction::RestoreClassesKey, path, backup, false});
            break;
        case RecordType::FolderCreated: {
            if (!inPlaces(formats::LogEntryKind::CreatedFolder, path)) {
                leave(L"a folder outside the product's places");
                break;
            }
            const Record* outcome = settled(record.step);
            if (outcome == nullptr || outcome->number != 0) folders.push_back({UndoAction::RemoveFolder, path, L"", false});
            break;
        }
        case RecordType::FilePlaced: {
            // A file of the payload, the uninstall log, or an earlier shortcut.
            if (!inPlaces(formats::LogEntryKind::InstalledFile, path) &&
                !inPlaces(formats::LogEntryKind::MenuShortcut, path)) {
                leave(L"a file outside the product's places");
                break;
            }
            const auto identity = created.find(record.step);
            if (!backup.empty()) {
                // The run's file in its place goes first, by its identity
                // (recorded only once the earlier one was in its backup), so
                // that the earlier one goes back whole; without it the
                // backup is written over whatever plain file is there.
                if (identity != created.end())
                    plan.steps.push_back({UndoAction::RemoveCreatedFile, path, L"", false, identity->second->volume,
                                          identity->second->fileIndex});
                plan.steps.push_back({UndoAction::RestoreFile, path, backup, false});
                break;
            }
            if (record.number & kExistedBefore) break;  // left in place: never deleted
            // The file the run created goes, by its identity; without one
            // on disk, a file whose identity came first was never made (what
            // is there is another's), one recorded ahead goes by its path.
            if (identity != created.end())
                plan.steps.push_back({UndoAction::RemoveCreatedFile, path, L"", false, identity->second->volume,
                                      identity->second->fileIndex});
            else if (!(record.number & kIdentityFirst))
                plan.steps.push_back({UndoAction::RemoveFile, path, L"", false});
            break;
        }
        case RecordType::Shortcut: {
            std::vector<std::wstring> made;
            if (!path.empty()) made.push_back(path);
            if (const Record* outcome = settled(record.step)) {
                const std::wstring other = PathText(outcome->path);
                if (!other.empty() && other != path) made.push_back(other);
            }
            for (const std::wstring& link : made) {
                if (inPlaces(formats::LogEntryKind::MenuShortcut, link))
                    plan.steps.push_back({UndoAction::RemoveFile, link, L"", false});
                else
                    plan.leftOut.push_back(link + L": a shortcut outside the product's places");
            }
            break;
        }
        case RecordType::UninstallKey:
            if (!backup.empty())
                plan.steps.push_back({UndoAction::RestoreKey, L"", backup, false});
            else if (record.number == 0)
                plan.steps.push_back({UndoAction::DeleteKey, L"", L"", false});
            break;  // an earlier key that could not be saved stays as it is
        case RecordType::ProductPath:
            if (path != machine.productPathValueName) {
                leave(L"a value that is not the product's");
                break;
            }
            if (!backup.empty())
                plan.steps.push_back({UndoAction::RestoreValue, path, backup, false});
            else
                plan.steps.push_back({UndoAction::DeleteValue, path, L"", record.number == 0});
            break;
        }
    }
    plan.steps.insert(plan.steps.end(), folders.begin(), folders.end());
    // The left-out records are named in their recorded order.
    std::reverse(plan.leftOut.begin(), plan.leftOut.end());
    plan.nothingToUndo = plan.steps.empty();
    return plan;
}

}  // namespace formats::journal
