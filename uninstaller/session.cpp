#include "uninstaller/session.h"

#include "classlib/message_box.h"
#include "lang/catalogue.h"
#include "product/identity.h"
#include "records/log_format.h"
#include "records/install_log.h"
#include "records/journal_file.h"
#include "records/journal_recovery.h"
#include "records/support_log.h"
#include "res/message_ids.h"
#include "uninstaller/machine.h"
#include "uninstaller/plan.h"
#include "uninstaller/removal.h"
#include "uninstaller/report.h"
#include "winutil/file_checks.h"
#include "winutil/named_objects.h"
#include "winutil/paths.h"
#include "winutil/security.h"

#include <windows.h>

namespace uninstaller {
namespace {

std::wstring Text(unsigned m, std::initializer_list<std::wstring> inserts) {
    return lang::FormatMessageText(m, inserts);
}

// "Uninstall Kerfline": the caption of every box, as the uninstaller's
// shortcut is named.
std::wstring Caption() {
    try {
        return Text(MSG_UNINSTALL_LINK, {lang::ProductTitle(false)});
    } catch (const std::exception&) {
        return lang::ProductTitle(false);
    }
}

// The boxes come to the front: the uninstaller has no window of its own and
// is often started from another program's window.
int Ask(const std::wstring& text, UINT type) { return qcl::ShowMessageBox(text, Caption(), type | MB_SETFOREGROUND); }

bool IsAdministrator() {
    try {
        return winutil::IsUserAdministrator();
    } catch (const std::exception&) {
        return false;
    }
}

// Waits until neither a setup program nor the product runs, taking the
// installer mutex so that no setup program starts meanwhile. False when the
// user cancels.
bool WaitForProductClosed(winutil::NamedMutex& installerMutex) {
    for (;;) {
        if (!installerMutex.owned() && !installerMutex.TryLock()) {
            if (Ask(Text(MSG_CLOSE_INSTALLER, {lang::ProductTitle(false)}), MB_RETRYCANCEL | MB_ICONEXCLAMATION) !=
                IDRETRY)
                return false;
        } else if (RunningCopies() > 0) {
            if (Ask(Text(MSG_CLOSE_PRODUCT_TO_UNINSTALL, {lang::ProductTitle(false)}),
                    MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY)
                return false;
        } else {
            return true;
        }
    }
}


// The exit code, noted in the support log.
int End(int exitCode) {
    records::NoteForSupport(L"Exit code " + std::to_wstring(exitCode));
    return exitCode;
}

// "\r\n\r\n" and the sentence that names the support log; empty without one.
std::wstring SupportLogSentence() {
    const std::wstring& path = records::ProcessSupportLog().path();
    if (path.empty()) return std::wstring();
    try {
        return L"\r\n\r\n" + Text(MSG_SUPPORT_LOG, {path});
    } catch (const std::exception&) {
        return std::wstring();
    }
}

// A file another program holds: Retry (true) or Cancel, noted.
bool AskAboutFileInUse(const std::wstring& path, const std::vector<std::wstring>& holders) {
    std::wstring text = Text(MSG_FILE_IN_USE_REMOVAL, {path});
    if (!holders.empty()) {
        std::wstring names;
        for (const std::wstring& name : holders) names += (names.empty() ? L"" : L", ") + name;
        text += L"\r\n\r\n" + Text(MSG_FILE_HELD_BY, {names});
    }
    records::NoteForSupport(L"Asked: " + text);
    const bool retry = Ask(text, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
    records::NoteForSupport(retry ? L"Answer: Retry" : L"Answer: Cancel");
    return retry;
}

// A box that says why nothing is done, noted with the exit code.
int Refuse(const std::wstring& text, UINT type, int exitCode) {
    records::NoteForSupport(text);
    Ask(text, type);
    return End(exitCode);
}

void NoteOutcome(const Outcome& outcome) {
    auto list = [](const wchar_t* what, const std::vector<std::wstring>& paths) {
        for (const std::wstring& path : paths) records::NoteForSupport(std::wstring(what) + path);
    };
    list(L"Removed at the next restart (in use): ", outcome.scheduled);
    list(L"Not removed: ", outcome.failed);
    list(L"Left alone (outside the product, or another installation's): ", outcome.refused);
    list(L"Shared data kept in: ", outcome.keptFolders);
}

}  // namespace

LogAccess OpenInstallationLog(const std::wstring& installFolder, const std::wstring& logFile,
                              winutil::FileHandle& log) {
    log.reset();
    winutil::FileHandle folder(winutil::OpenNoFollow(installFolder, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!folder || !winutil::IsPlainAt(folder.get(), installFolder, true)) return LogAccess::Unreadable;
    if (winutil::ObjectLetsOthersWrite(folder.get())) return LogAccess::OpenToOthers;
    // Shared for reading only: nobody changes the log while it is read.
    winutil::FileHandle file(winutil::OpenNoFollow(logFile, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ));
    if (!file || !winutil::IsPlainAt(file.get(), logFile, false)) return LogAccess::Unreadable;
    if (winutil::ObjectLetsOthersWrite(file.get())) return LogAccess::OpenToOthers;
    log = std::move(file);
    return LogAccess::Trusted;
}

int RunSession(const std::wstring& program, const std::function<void(int exitCode)>& beforeOwnFiles) {
    const RegistryPlaces registry = RegistryPlaces::Product();
    lang::SetLanguage(InstalledLanguage(registry.keys.uninstallKey.root, registry.keys.uninstallKey.path()));
    records::StartSupportLog(program);

    if (!IsAdministrator()) {
        return Refuse(Text(MSG_UNINSTALL_NEEDS_ADMINISTRATOR, {}), MB_OK | MB_ICONEXCLAMATION, app::kExitNotAdministrator);
    }

    const std::wstring installFolder = winutil::ParentFolder(program);
    const std::wstring logFile = installFolder + L"\\" + product::kUninstallLogName;
    const MachineFolders machine = FindMachineFolders();
    if (!IsAcceptableInstallFolder(installFolder, machine.systemFolders, WindowsFolder())) {
        return Refuse(Text(MSG_NOT_PRODUCT_FOLDER, {installFolder}), MB_OK | MB_ICONSTOP, app::kExitUnusableRecords);
    }

    // One uninstaller at a time: a second one started meanwhile (a double
    // click) leaves the first alone and ends quietly.
    winutil::NamedMutex running(std::wstring(kApplicationIdentity) + kUninstallerMutexSuffix, false, true);
    if (!running.TryLock()) return End(app::kExitAnotherRunning);

    // A setup run cut off earlier is undone before the log is read.
    const std::wstring recovered = records::RecoveryMessage(
        records::RecoverJournals(records::RecoveryTarget::Machine(lang::SampleFolderNames())),
        lang::ProductTitle(true), Text);
    if (!recovered.empty()) {
        records::NoteForSupport(recovered);
        Ask(recovered, MB_OK | MB_ICONINFORMATION);
    }

    winutil::FileHandle logHandle;
    const LogAccess access = OpenInstallationLog(installFolder, logFile, logHandle);
    if (access == LogAccess::OpenToOthers) {
        return Refuse(Text(MSG_FOLDER_OPEN_TO_OTHERS, {installFolder}), MB_OK | MB_ICONSTOP, app::kExitUnusableRecords);
    }
    records::InstallLog log =
        access == LogAccess::Trusted ? records::InstallLog::ReadFrom(logHandle.get()) : records::InstallLog();
    logHandle.reset();
    if (log.entries().empty()) {
        return Refuse(Text(MSG_LOG_UNREADABLE, {logFile}), MB_OK | MB_ICONSTOP, app::kExitUnusableRecords);
    }

    if (Ask(Text(MSG_CONFIRM_REMOVAL, {lang::ProductTitle(true)}), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return End(app::kExitCancelled);

    winutil::NamedMutex installerMutex(std::wstring(kApplicationIdentity) + kInstallerMutexSuffix, false, true);
    if (!WaitForProductClosed(installerMutex)) return End(app::kExitCancelled);

    const formats::ProductPlaces places = PlacesOf(installFolder, log.shortcutPath(), machine, log.entries());
    const Plan plan =
        BuildPlan(log.entries(), places, records::UninstallKeyLogPath(), machine.systemFolders, program, logFile);
    // The plan holds what the removal needs of the entries: they go before
    // the files do (tens of thousands of them in a large product's log).
    const std::wstring startMenuFolder = log.shortcutPath();
    log = records::InstallLog();
    Remover remover(installFolder, TrustedRoots(machine), registry);
    const records::JournalPlace journalPlace = records::JournalPlaceOn(installFolder);
    try {
        remover.StartJournal(journalPlace, startMenuFolder);
    } catch (const std::exception&) {
        // Nothing is removed that could not be put back after a crash.
        return Refuse(Text(MSG_CUT_OFF_JOURNAL_REFUSED, {journalPlace.parent}), MB_OK | MB_ICONSTOP, app::kExitFailed);
    }
    remover.WaitForFilesInUse(AskAboutFileInUse);
    remover.Run(plan);
    // A removal the user cancelled keeps the original program waiting for
    // this copy's exit code.
    if (beforeOwnFiles && !remover.cancelled()) beforeOwnFiles(RemovalExitCode(remover.outcome()));
    if (!remover.Finish(plan)) {
        // Cancelled at a file in use, or the removal could not be marked
        // final: it is put back at once.
        const records::RecoveryResult recovery =
            records::RecoverJournal(remover.journalRegistration(),
                                   records::RecoveryTarget::Machine(lang::SampleFolderNames()));
        const std::wstring undone = records::RecoveryMessage({recovery}, lang::ProductTitle(true), Text);
        if (remover.cancelled()) {
            records::NoteForSupport(L"Cancelled at a file in use: " + undone);
            // Put back whole: the user asked for it and needs no more words.
            if (recovery.outcome != records::RecoveryOutcome::Recovered)
                Ask(undone + SupportLogSentence(), MB_OK | MB_ICONEXCLAMATION);
            return End(app::kExitCancelled);
        }
        records::NoteForSupport(L"The removal could not be marked final: " + undone);
        Ask(undone + SupportLogSentence(), MB_OK | MB_ICONEXCLAMATION);
        return End(app::kExitFailed);
    }

    const Outcome& outcome = remover.outcome();
    NoteOutcome(outcome);
    Ask(FinalMessage(outcome, lang::ProductTitle(true), Text), MB_OK | FinalMessageIcon(outcome));
    return End(RemovalExitCode(outcome));
}

}  // namespace uninstaller
