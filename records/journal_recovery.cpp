/*
 * Recovers runs left registered by a crash. For each registration it checks the folder, its volume
 * and the journal file, and decodes the records into an undo plan checked against the machine's
 * places. It then runs the plan's steps, and deletes the folder and registration only when every
 * step went without a problem. RecoveryTarget::Machine gathers those places. RecoverJournals keeps
 * only results whose outcome is not NoJournal, and RecoveryMessage joins the results into one
 * text.
 */
#include "records/journal_recovery.h"

#include "formats/install_folder.h"
#include "formats/path_text.h"
#include "product/identity.h"
#include "records/journal_file.h"
#include "records/undo_executor.h"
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
    // Both the common and the per-user application data folder, each joined with the maker's name;
    // a shell folder that comes back empty adds nothing.
    for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_APPDATA}) {
        const std::wstring folder = winutil::ShellFolder(csidl);
        if (!folder.empty()) target.places.dataFolders.push_back(formats::path::Join(folder, product::kMakerName));
    }
    target.places.productPathValueName = product::ProductPathValueName();
    target.places.classesKeys = product::FileTypeKeyNames();
    target.places.systemFolders = winutil::SystemFolders();
    target.places.windowsFolder = winutil::ShellFolder(CSIDL_WINDOWS);
    return target;
}

namespace {

// The drive root of a local drive path, upper-case ("d:\\x" gives "D:\\").
std::wstring DriveOf(const std::wstring& path) {
    if (!formats::IsLocalDrivePath(path)) return std::wstring();
    std::wstring root = path.substr(0, 3);
    // Upper-cased, so comparing two drives ignores the letter's case: "d:\app" and "D:\j" both
    // give "D:\".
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
        // A folder held by a running program is left, registration and all, for a later start.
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
    // A folder whose volume cannot be read, or differs from the one registered, is left alone and
    // stays registered.
    if (!winutil::VolumeOf(held.get(), volume) || volume != run.volume) return result;

    const std::wstring journalPath = folder + L"\\" + kJournalFileName;
    // Not shared for writing or deletion: a setup program at work holds it
    // so, and then this open fails.
    winutil::FileHandle file(
        winutil::OpenNoFollow(journalPath, GENERIC_READ | READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ));
    if (!file) {
        const DWORD error = ::GetLastError();
        // Another program holds the journal open, so it is left for later.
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
    std::string bytes;
    const bool read = ReadToEnd(file.get(), bytes);
    // Closed before undoing, so nothing of this run holds the journal file when the folder is
    // deleted later.
    file.reset();
    if (!read) {
        result.outcome = RecoveryOutcome::Refused;
        result.problems.push_back(L"cannot read " + journalPath);
        return result;
    }
    UndoPlan plan = formats::journal::PlanUndo(formats::journal::DecodeJournal(bytes), target.places);
    // The run id and drive checks apply only when the plan names an installation folder.
    if (!plan.refused && !plan.installFolder.empty() && plan.runId != run.runId) {
        plan.refused = true;
        plan.reason = "it is not the run registered for its folder";
    }
    // A path that is not a local drive path gives an empty drive, which never equals the journal
    // folder's drive.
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

    UndoExecutor undoer(folder, target.keys);
    std::size_t index = 0;
    // Steps run in the plan's order. afterStep gets a count from 1, and problems are read from the
    // undoer after all steps.
    for (const UndoStep& step : plan.steps) {
        undoer.Do(step);
        if (target.afterStep) target.afterStep(++index);
    }
    result.undone = !plan.nothingToUndo;
    result.run = plan.run;
    result.finished = plan.committed && plan.run == formats::journal::RunKind::Removal;
    result.leftOut = std::move(plan.leftOut);
    // Replaces the list, which is still empty on this path.
    result.problems = undoer.problems();
    if (!result.problems.empty()) {
        result.outcome = RecoveryOutcome::Incomplete;
        return result;
    }
    held.reset();
    // When the deletion fails, the registration is kept, so the next start tries again.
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
            // Left-out records take precedence over every other message; they are listed one per
            // line.
            if (!result.leftOut.empty()) {
                std::wstring list;
                for (const std::wstring& what : result.leftOut) list += (list.empty() ? L"" : L"\r\n") + what;
                part = text(MSG_CUT_OFF_RECORDS_LEFT, {productTitle, list});
            } else if (result.run == formats::journal::RunKind::Removal) {
                // A removal that was neither finished nor undone gives no part.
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
        // Empty parts and parts already in the message are skipped; the rest are joined by blank
        // lines.
        if (part.empty() || message.find(part) != std::wstring::npos) continue;
        if (!message.empty()) message += L"\r\n\r\n";
        message += part;
    }
    return message;
}

}  // namespace records
