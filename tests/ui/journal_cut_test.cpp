// Installations and removals cut off at every record of their journal, as
// by a power cut, and recovered: this test program starts itself again as
// the installation or removal (JournalCutChild), which ends itself with TerminateProcess
// right after the chosen record reached the disk; the test then recovers
// from the journal the child left and compares the sandbox with its state
// before, byte for byte.

#include "install_testing.h"

#include "engine/installation.h"
#include "product/identity.h"
#include "records/install_log.h"
#include "records/journal_file.h"
#include "records/journal_recovery.h"
#include "records/log_format.h"
#include "support/flush_watch.h"
#include "support/foreign_owner.h"
#include "records/log_writer.h"
#include "res/message_ids.h"
#include "support/file_holder.h"
#include "support/process_driver.h"
#include "uninstaller/plan.h"
#include "uninstaller/removal.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/scope_guard.h"
#include "winutil/security.h"

#include <aclapi.h>
#include <algorithm>
#include <cwctype>
#include <sddl.h>

#include <gtest/gtest.h>

namespace {

using namespace install_testing;
using records::RecoveryOutcome;

constexpr std::uint64_t kVersion6570 = 0x0006000500070000ull;
constexpr DWORD kCutExitCode = 77;

// What the child is told, through its environment (the test's own names).
constexpr wchar_t kModeVariable[] = L"QU_CUT_MODE";  // install, update, remove or recover
constexpr wchar_t kStepVariable[] = L"QU_CUT_STEP";  // the record (undo step) to end after; 0 none
constexpr wchar_t kRootVariable[] = L"QU_CUT_ROOT";
constexpr wchar_t kRegistryVariable[] = L"QU_CUT_REGISTRY";
constexpr wchar_t kJournalVariable[] = L"QU_CUT_JOURNAL";
constexpr wchar_t kFlushedVariable[] = L"QU_CUT_FLUSHED";  // where the child notes what it flushed of its journal

std::wstring Variable(const wchar_t* name) {
    wchar_t value[32768] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
    return length > 0 && length < 32768 ? std::wstring(value, length) : std::wstring();
}

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Where a recovery of the sandbox acts: its shortcut roots, data folders
// and keys.
records::RecoveryTarget TargetOf(const SandboxPlaces& places) {
    records::RecoveryTarget target;
    target.places.shortcutRoots = {places.programs(), places.commonDesktop(), places.userDesktop()};
    target.places.dataFolders = {places.commonData() + L"\\Quillon & Ferris", places.userData() + L"\\Quillon & Ferris",
                                 places.samplesFolder()};
    target.places.productPathValueName = product::ProductPathValueName();
    target.keys.uninstallKey = {HKEY_CURRENT_USER, places.uninstallParent(), L"Sawline 6"};
    target.keys.makerRoot = HKEY_CURRENT_USER;
    target.keys.makerKey = places.makerKey();
    target.keys.classesRoot = HKEY_CURRENT_USER;
    target.keys.classesKey = places.registryPath + L"\\Classes";
    target.places.classesKeys = product::FileTypeKeyNames();
    target.places.systemFolders = {places.programs(), places.commonDesktop(), places.userDesktop(),
                                   places.commonData(), places.userData(), places.rootPath + L"\\Windows"};
    target.places.windowsFolder = places.rootPath + L"\\Windows";
    target.registry = places.journalRegistry();
    return target;
}

// The uninstaller's removal of the sandbox's installation, journaled as the
// uninstaller does it; the sandbox's file types are those the stand-in
// registers below the pictured key.
// cutBeforeMark: the removal stops (as if cut off) once every step but the
// folders is done, before its mark; its outcome so far is given there.
bool Remove(const SandboxPlaces& places, std::function<void(std::uint32_t)> afterRecord = {},
            uninstaller::Outcome* cutBeforeMark = nullptr) {
    const std::wstring install = places.installFolder();
    const std::wstring logFile = install + L"\\Uninstall.ulog";
    const records::InstallLog log = records::InstallLog::Read(logFile);
    if (log.entries().empty()) return false;
    uninstaller::MachineFolders machine;
    machine.programs = {places.programs()};
    machine.desktops = {places.commonDesktop(), places.userDesktop()};
    machine.dataRoots = {places.commonData(), places.userData(), places.commonDesktop()};
    // The sandbox's "Program Files" is made by its first installation, and
    // goes with the last removal.
    machine.systemFolders = {places.programs(), places.commonDesktop(), places.userDesktop(), places.commonData(),
                             places.userData()};
    const uninstaller::Plan plan =
        uninstaller::BuildPlan(log.entries(), uninstaller::PlacesOf(install, log.shortcutPath(), machine, log.entries()),
                               records::UninstallKeyLogPath(), machine.systemFolders, install + L"\\Uninstall.exe", logFile);
    uninstaller::RegistryPlaces registry = uninstaller::RegistryPlaces::Product();
    registry.keys = TargetOf(places).keys;  // where the recovery looks too
    uninstaller::Remover remover(install, machine.systemFolders, registry);
    remover.StartJournal({places.journalRoot, places.journalRegistry()}, log.shortcutPath(), std::move(afterRecord));
    remover.Run(plan);
    if (cutBeforeMark != nullptr) {
        *cutBeforeMark = remover.outcome();
        return false;
    }
    const bool final = remover.Finish(plan);
    for (const auto& what : remover.outcome().failed) ADD_FAILURE() << "not removed: " << std::string(what.begin(), what.end());
    for (const auto& what : remover.outcome().refused) ADD_FAILURE() << "refused: " << std::string(what.begin(), what.end());
    return final;
}

// A whole installation (an update of the 6.5.7.0 one already there when
// update is set) into the sandbox, with its shortcuts.
// archive: empty for the one embedded in this program.
bool Install(const SandboxPlaces& places, bool update, const std::string& archive,
             std::function<void(std::uint32_t)> afterRecord = {}) {
    engine::InstallContext context(L"QuJournalCut_" + std::to_wstring(::GetCurrentProcessId()));
    context.installerMutex.TryLock();
    context.installFolder = places.installFolder();
    context.startMenuFolder = places.startMenuFolder();
    context.createMenuShortcut = true;
    context.createDesktopShortcut = true;
    if (update) {
        context.installedState = engine::OlderVersion;
        context.installedVersion = kVersion6570;
        context.previousInstall = records::InstallLog::Read(places.installFolder() + L"\\Uninstall.ulog");
    }
    engine::InstallEnvironment environment = places.BaseEnvironment();
    if (!archive.empty()) environment.archive = ArchiveOf(archive);
    environment.afterJournalRecord = std::move(afterRecord);
    engine::InstallObserver quiet;
    engine::Installation installation(context, environment, quiet);
    return installation.Run();
}

bool IsWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Ends the child as a power cut would. The journal's bytes written but not
// flushed would be lost: the child notes how much of it it flushed, and
// RunChild cuts the file back to that.
[[noreturn]] void CutHere() {
    const std::wstring note = Variable(kFlushedVariable);
    if (!note.empty())
        std::ofstream(std::filesystem::path(note), std::ios::trunc)
            << testing_support::FlushWatch::FlushedSize(records::kJournalFileName);
    ::TerminateProcess(::GetCurrentProcess(), kCutExitCode);
    for (;;) ::Sleep(INFINITE);
}

// The second mode of this program: started by the tests below with the
// sandbox and the cut in its environment.
TEST(JournalCutChild, DISABLED_Run) {
    SandboxPlaces places{Variable(kRootVariable), Variable(kRegistryVariable), Variable(kJournalVariable)};
    ASSERT_FALSE(places.rootPath.empty());
    ASSERT_TRUE(testing_support::FlushWatch::Start());
    lang::SetLanguage(lang::kEnglish);
    const std::wstring mode = Variable(kModeVariable);
    const unsigned long cut = std::wcstoul(Variable(kStepVariable).c_str(), nullptr, 10);
    if (mode == L"recover") {
        records::RecoveryTarget target = TargetOf(places);
        target.afterStep = [cut](std::size_t index) {
            if (index == cut) CutHere();
        };
        EXPECT_EQ(records::RecoverJournal(places.journalRun(), target).outcome, RecoveryOutcome::Recovered);
        return;
    }
    if (mode == L"remove") {
        EXPECT_TRUE(Remove(places, [cut](std::uint32_t index) {
            if (index == cut) CutHere();
        }));
        return;
    }
    // The archive embedded in this program, as it is.
    EXPECT_TRUE(Install(places, mode == L"update", {}, [cut](std::uint32_t index) {
        if (index == cut) CutHere();
    }));
}

// Cuts the journal the child left back to what it flushed (a negative
// size: it flushed none, as a recovery does not).
void KeepOnlyWhatWasFlushed(const SandboxPlaces& places, const std::wstring& note) {
    long long flushed = -1;
    std::ifstream(std::filesystem::path(note)) >> flushed;
    ::DeleteFileW(note.c_str());
    if (flushed < 0) return;
    const std::wstring journal = places.journalFolder() + L"\\" + records::kJournalFileName;
    winutil::FileHandle file(::CreateFileW(journal.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file) << "the journal the child flushed is gone: " << ::GetLastError();
    LARGE_INTEGER size{}, at{};
    ASSERT_TRUE(::GetFileSizeEx(file.get(), &size));
    ASSERT_LE(flushed, size.QuadPart);
    at.QuadPart = flushed;
    ASSERT_TRUE(::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get()));
}

// Runs the child in mode on the sandbox, cut at step (0: not cut); its exit
// code. A cut child leaves only what it flushed of its journal.
DWORD RunChild(const SandboxPlaces& places, const wchar_t* mode, std::size_t step) {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring note =
        std::wstring(temp) + L"qu_cut_flushed_" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    ::DeleteFileW(note.c_str());
    SetEnvironment(kFlushedVariable, note);
    SetEnvironment(kModeVariable, mode);
    SetEnvironment(kStepVariable, std::to_wstring(step));
    SetEnvironment(kRootVariable, places.rootPath);
    SetEnvironment(kRegistryVariable, places.registryPath);
    SetEnvironment(kJournalVariable, places.journalRoot);
    testing_support::ChildProcess child(
        winutil::ModulePath(),
        L"--gtest_filter=JournalCutChild.DISABLED_Run --gtest_also_run_disabled_tests --gtest_brief=1");
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(child.started()) << child.startError();
    EXPECT_TRUE(child.WaitForExit(120000, code));
    for (const wchar_t* name :
         {kModeVariable, kStepVariable, kRootVariable, kRegistryVariable, kJournalVariable, kFlushedVariable})
        SetEnvironment(name, L"");
    if (code == kCutExitCode) KeepOnlyWhatWasFlushed(places, note);
    return code;
}

// A sandbox whose installed program registers its file types in a key of
// its own, outside the pictured one: the application's own registration
// stays after a recovery, as it does after a rollback.
struct CutSandbox : InstallSandbox {
    CutSandbox() { SetEnvironment(L"QU_STANDIN_CLASSES", classes.path() + L"\\Classes"); }
    testing_support::RegistrySandbox classes;
};

// The decoded journal the child left, and the recovery's plan for it.
formats::journal::UndoPlan PlanOf(const SandboxPlaces& places) {
    const std::string bytes = ReadBytes(places.journalFolder() + L"\\" + records::kJournalFileName);
    return formats::journal::PlanUndo(formats::journal::DecodeJournal(bytes), TargetOf(places).places);
}

TEST(JournalCut, EveryRecordOfAFirstInstallationAndAnUpdateIsUndone) {
    const auto payload = EmbeddedPayload();
    ASSERT_FALSE(payload.empty());
    struct Row {
        const char* name;
        bool update;
    };
    for (const Row& row : {Row{"first installation", false}, Row{"update from 6.5.7.0", true}}) {
        CutSandbox sandbox;
        if (row.update) ASSERT_TRUE(Install(sandbox, false, BuildArchive(EarlierVersion(payload)))) << row.name;
        const MachinePicture before = Picture(sandbox);
        const wchar_t* mode = row.update ? L"update" : L"install";
        std::size_t cut = 1, committedCuts = 0;
        for (;; ++cut) {
            const DWORD code = RunChild(sandbox, mode, cut);
            if (code != kCutExitCode) {
                // Past the last record: the installation ran to its end.
                EXPECT_EQ(code, 0u) << row.name;
                break;
            }
            ASSERT_TRUE(winutil::Exists(sandbox.journalFolder())) << row.name << ", cut after record " << cut;
            const bool committed = PlanOf(sandbox).committed;
            const records::RecoveryResult result = records::RecoverJournal(sandbox.journalRun(), TargetOf(sandbox));
            EXPECT_EQ(result.outcome, RecoveryOutcome::Recovered) << row.name << ", cut after record " << cut;
            for (const auto& problem : result.problems) ADD_FAILURE() << Narrow(problem);
            EXPECT_FALSE(winutil::Exists(sandbox.journalFolder())) << row.name << ", cut after record " << cut;
            if (committed) {
                // Cut while it deleted its journal: the installation is
                // final and stays; only the journal's leftovers go.
                ++committedCuts;
                EXPECT_FALSE(result.undone) << row.name;
                EXPECT_TRUE(winutil::Exists(sandbox.installFolder() + L"\\Uninstall.ulog")) << row.name;
                for (const PayloadFile& f : payload)
                    if (Wide(f.record.destination).rfind(L"<InstallPath>", 0) == 0)
                        EXPECT_EQ(ReadBytes(sandbox.Destination(f)), f.content) << row.name << " " << Narrow(FileNameOf(f));
                continue;
            }
            const std::string differences = Differences(before, Picture(sandbox));
            EXPECT_EQ(differences, "") << row.name << ", cut after record " << cut;
            if (!differences.empty() || result.outcome != RecoveryOutcome::Recovered) break;
        }
        std::printf("%s: cut after each of %zu journal records, %zu of them after it was final\n", row.name, cut - 1,
                    committedCuts);
        // The commit is a record of its own: a cut after it keeps the
        // installation.
        EXPECT_GT(committedCuts, 0u) << row.name;
        // The normal installation after all those cuts succeeded and left
        // no journal.
        EXPECT_TRUE(winutil::Exists(sandbox.installFolder() + L"\\Uninstall.ulog")) << row.name;
        EXPECT_EQ(ReadBytes(sandbox.Destination(payload[0])), payload[0].content) << row.name;
        EXPECT_FALSE(winutil::Exists(sandbox.journalFolder())) << row.name;
    }
}

// The removal's rule: cut off before its Committed record (every file
// moved into the journal, every key saved and deleted), it is undone and
// the product is installed as before; cut off after it, it is finished and
// the machine is as after a complete removal.
TEST(JournalCut, EveryRecordOfARemovalIsUndoneBeforeItIsFinalAndFinishedAfter) {
    // The file types lie in the pictured key: their removal is undone too.
    InstallSandbox sandbox;
    ASSERT_TRUE(Install(sandbox, false, {}));
    MachinePicture installed = Picture(sandbox);
    ASSERT_EQ(RunChild(sandbox, L"remove", 0), 0u);
    const MachinePicture removed = Picture(sandbox);
    ASSERT_FALSE(winutil::Exists(sandbox.journalFolder()));
    ASSERT_FALSE(winutil::Exists(sandbox.installFolder()));
    ASSERT_FALSE(winutil::Exists(sandbox.startMenuFolder()));
    // Installed again (its shortcuts and log hold the time: a new picture).
    ASSERT_TRUE(Install(sandbox, false, {}));
    installed = Picture(sandbox);

    std::size_t cut = 1, finished = 0;
    for (;; ++cut) {
        const DWORD code = RunChild(sandbox, L"remove", cut);
        if (code != kCutExitCode) {
            EXPECT_EQ(code, 0u);  // past the last record: the removal ran to its end
            break;
        }
        ASSERT_TRUE(winutil::Exists(sandbox.journalFolder())) << "cut after record " << cut;
        const bool committed = PlanOf(sandbox).committed;
        const records::RecoveryResult result = records::RecoverJournal(sandbox.journalRun(), TargetOf(sandbox));
        EXPECT_EQ(result.outcome, RecoveryOutcome::Recovered) << "cut after record " << cut;
        for (const auto& problem : result.problems) ADD_FAILURE() << Narrow(problem);
        EXPECT_FALSE(winutil::Exists(sandbox.journalFolder())) << "cut after record " << cut;
        EXPECT_EQ(result.finished, committed) << "cut after record " << cut;
        std::string differences;
        if (committed) {
            ++finished;
            differences = Differences(removed, Picture(sandbox));
            EXPECT_EQ(differences, "") << "finished after a cut after record " << cut;
            EXPECT_TRUE(Install(sandbox, false, {})) << "cut after record " << cut;
            installed = Picture(sandbox);
        } else {
            differences = Differences(installed, Picture(sandbox));
            EXPECT_EQ(differences, "") << "undone after a cut after record " << cut;
        }
        if (!differences.empty() || result.outcome != RecoveryOutcome::Recovered || HasFailure()) break;
    }
    std::printf("removal: cut after each of %zu journal records, %zu of them after it was final\n", cut - 1, finished);
    EXPECT_GT(finished, 0u);
    EXPECT_EQ(Differences(removed, Picture(sandbox)), "");
    EXPECT_FALSE(winutil::Exists(sandbox.journalFolder()));
}

TEST(JournalCut, ARecoveryCutHalfwayIsStartedAgain) {
    const auto payload = EmbeddedPayload();
    CutSandbox sandbox;
    ASSERT_TRUE(Install(sandbox, false, BuildArchive(EarlierVersion(payload))));
    const MachinePicture before = Picture(sandbox);
    // Deep into the update: earlier files moved away, new ones written.
    ASSERT_EQ(RunChild(sandbox, L"update", 30), kCutExitCode);
    const formats::journal::UndoPlan plan = PlanOf(sandbox);
    ASSERT_FALSE(plan.refused) << plan.reason;
    ASSERT_GE(plan.steps.size(), 4u);
    ASSERT_EQ(RunChild(sandbox, L"recover", plan.steps.size() / 2), kCutExitCode);
    EXPECT_NE(Differences(before, Picture(sandbox)), "");  // half undone
    const records::RecoveryResult again = records::RecoverJournal(sandbox.journalRun(), TargetOf(sandbox));
    EXPECT_EQ(again.outcome, RecoveryOutcome::Recovered);
    EXPECT_EQ(Differences(before, Picture(sandbox)), "");
    EXPECT_FALSE(winutil::Exists(sandbox.journalFolder()));
    // And the installation then goes through.
    EXPECT_EQ(RunChild(sandbox, L"update", 0), 0u);
}

// Gives a file or folder another owner or a wider access list through a
// handle, as another user could on a folder of their own.
void SetSecurity(const std::wstring& path, const wchar_t* sddl, SECURITY_INFORMATION parts) {
    winutil::SecurityDescriptorHandle descriptor = winutil::SddlToDescriptor(sddl);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    ::GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
    ::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
    winutil::FileHandle handle(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(handle) << ::GetLastError();
    ASSERT_EQ(::SetSecurityInfo(handle.get(), SE_FILE_OBJECT, parts, owner, nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
}

void FlipByte(const std::wstring& path, std::size_t at) {
    std::string bytes = ReadBytes(path);
    ASSERT_LT(at, bytes.size());
    bytes[at] ^= 0x5A;
    winutil::ClearedAttributes cleared(path);
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

void AppendBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::app) << bytes;
}

TEST(JournalCut, AForeignOrDamagedJournalIsLeftAloneATornOneIsRecovered) {
    const auto payload = EmbeddedPayload();
    struct Row {
        const char* name;
        std::function<void(const SandboxPlaces&)> change;
        RecoveryOutcome outcome;
        bool ownerKeptByWine = true;  // false: Wine keeps the user as owner; the owner is read as another's
    };
    const auto journalFile = [](const SandboxPlaces& p) { return p.journalFolder() + L"\\" + records::kJournalFileName; };
    const Row rows[] = {
        {"as the child left it", [](const SandboxPlaces&) {}, RecoveryOutcome::Recovered},
        {"a torn last record",
         [&](const SandboxPlaces& p) {
             const std::string record = formats::journal::EncodeRecord(
                 {formats::journal::RecordType::FilePlaced, 999, 0, u"C:\\Windows\\win.ini", u""});
             AppendBytes(journalFile(p), record.substr(0, record.size() - 3));
         },
         RecoveryOutcome::Recovered},
        {"a record damaged before the last", [&](const SandboxPlaces& p) { FlipByte(journalFile(p), 30); },
         RecoveryOutcome::Refused},
        {"the folder open to everyone",
         [](const SandboxPlaces& p) { SetSecurity(p.journalFolder(), L"D:(A;OICI;FA;;;WD)", DACL_SECURITY_INFORMATION); },
         RecoveryOutcome::Refused},
        {"the journal open to everyone",
         [&](const SandboxPlaces& p) {
             SetSecurity(journalFile(p), L"D:(A;;FA;;;BA)(A;;FA;;;WD)", DACL_SECURITY_INFORMATION);
         },
         RecoveryOutcome::Refused},
        {"the folder owned by another user",
         [](const SandboxPlaces& p) {
             // Guests: an owner nobody trusts.
             SetSecurity(p.journalFolder(), L"O:BG", OWNER_SECURITY_INFORMATION);
         },
         RecoveryOutcome::Refused, false},
    };
    for (const Row& row : rows) {
        CutSandbox sandbox;
        ASSERT_TRUE(Install(sandbox, false, BuildArchive(EarlierVersion(payload)))) << row.name;
        const MachinePicture before = Picture(sandbox);
        ASSERT_EQ(RunChild(sandbox, L"update", 40), kCutExitCode) << row.name;
        const MachinePicture cut = Picture(sandbox);
        ASSERT_NE(Differences(before, cut), "") << row.name;
        row.change(sandbox);
        if (HasFatalFailure()) return;
        std::optional<testing_support::ForeignOwner> foreign;
        if (!row.ownerKeptByWine && IsWine()) {
            // Wine takes the call and keeps the user as every file's owner:
            // this program reads the folder's owner as Guests instead.
            foreign.emplace(sandbox.journalFolder());
            ASSERT_TRUE(foreign->active()) << row.name;
        }
        const records::RecoveryResult result = records::RecoverJournal(sandbox.journalRun(), TargetOf(sandbox));
        EXPECT_EQ(result.outcome, row.outcome) << row.name;
        if (row.outcome == RecoveryOutcome::Recovered) {
            EXPECT_EQ(Differences(before, Picture(sandbox)), "") << row.name;
            EXPECT_FALSE(winutil::Exists(sandbox.journalFolder())) << row.name;
        } else {
            // Nothing restored or deleted on its word; left for an administrator.
            EXPECT_EQ(Differences(cut, Picture(sandbox)), "") << row.name;
            EXPECT_TRUE(winutil::Exists(journalFile(sandbox))) << row.name;
            // It blocks nothing: the next installation keeps a journal of
            // its own elsewhere and goes through, the refused one stays.
            const std::wstring refused = sandbox.journalFolder();
            EXPECT_TRUE(Install(sandbox, true, BuildArchive(payload))) << row.name;
            EXPECT_TRUE(winutil::Exists(refused + L"\\" + records::kJournalFileName)) << row.name;
            EXPECT_EQ(ReadBytes(sandbox.Destination(payload[0])), payload[0].content) << row.name;
            // Let the sandbox clean up.
            foreign.reset();
            if (winutil::Exists(refused))
                SetSecurity(refused, L"O:BAD:(A;OICI;FA;;;WD)", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
        }
    }
}

// A journal written as a run writes one, in the sandbox's journal place
// and registry, with the given records after its Begin record; left as a
// process cut off would leave it.
std::unique_ptr<records::JournalFile> PlantJournal(const SandboxPlaces& places, const std::wstring& installFolder,
                                                   const std::vector<formats::journal::Record>& records) {
    auto journal = records::JournalFile::Begin({places.journalRoot, places.journalRegistry()},
                                               formats::journal::RunKind::Installation, installFolder, L"");
    for (const auto& record : records) journal->Append(record);
    return journal;
}

formats::journal::Record DeleteRecord(const std::wstring& path) {
    return {formats::journal::RecordType::FilePlaced, 0, 0, formats::journal::RecordText(path), u""};
}

// What lies where a journal could lie is an order only when the machine
// registered it as a run's journal, on the volume it is on, naming a folder
// an installation may have; nothing else is acted on, and nothing blocks
// the next run.
TEST(JournalCut, OnlyARegisteredJournalOfItsOwnVolumeIsActedOnAndNothingBlocksARun) {
    const auto payload = EmbeddedPayload();
    struct Row {
        const char* name;
        // Plants what the row is about; returns the file that must stay as
        // it is.
        std::function<std::wstring(const SandboxPlaces&)> plant;
        // The recoveries' outcomes, in order (none: nothing was acted on).
        std::vector<RecoveryOutcome> outcomes;
    };
    const auto victim = [](const std::wstring& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(std::filesystem::path(path), std::ios::binary) << "not the product's";
        return path;
    };
    const Row rows[] = {
        {"an unregistered journal (made elsewhere, or written on another drive)",
         [&](const SandboxPlaces& p) {
             const std::wstring file = victim(p.installFolder() + L"\\Sawline.exe.keep");
             auto journal = PlantJournal(p, p.installFolder(), {DeleteRecord(file)});
             records::Unregister(p.journalRegistry(), journal->registration().runId);
             return file;
         },
         {}},
        {"a registered journal naming the Windows folder",
         [&](const SandboxPlaces& p) {
             const std::wstring windows = p.rootPath + L"\\Windows";
             const std::wstring file = victim(windows + L"\\System32\\victim.dll");
             PlantJournal(p, windows, {DeleteRecord(file)});
             return file;
         },
         {RecoveryOutcome::Refused}},
        {"a registered journal naming an installation folder on another drive",
         [&](const SandboxPlaces& p) {
             const std::wstring file = victim(p.installFolder() + L"\\victim.dll");
             const wchar_t other = static_cast<wchar_t>(std::towupper(p.journalRoot[0])) == L'Q' ? L'R' : L'Q';
             PlantJournal(p, std::wstring(1, other) + L":\\Kerfline 6", {DeleteRecord(file)});
             return file;
         },
         {RecoveryOutcome::Refused}},
        {"a registration of another volume",
         [&](const SandboxPlaces& p) {
             const std::wstring file = victim(p.installFolder() + L"\\victim.dll");
             auto journal = PlantJournal(p, p.installFolder(), {DeleteRecord(file)});
             records::JournalRegistration moved = journal->registration();
             moved.volume += 1;
             records::Register(p.journalRegistry(), moved);
             return file;
         },
         {}},
        {"a journal of another run under a registration",
         [&](const SandboxPlaces& p) {
             const std::wstring file = victim(p.installFolder() + L"\\victim.dll");
             auto journal = PlantJournal(p, p.installFolder(), {DeleteRecord(file)});
             records::JournalRegistration other = journal->registration();
             records::Unregister(p.journalRegistry(), other.runId);
             other.runId = records::NewRunId();
             records::Register(p.journalRegistry(), other);
             return file;
         },
         {RecoveryOutcome::Refused}},
        {"a folder a user made where a journal used to go, open to everyone",
         [&](const SandboxPlaces& p) {
             const std::wstring folder = p.journalRoot + L"\\Sawline6.journal";
             const std::wstring file = victim(folder + L"\\journal.qj");
             SetSecurity(folder, L"D:(A;OICI;FA;;;WD)", DACL_SECURITY_INFORMATION);
             return file;
         },
         {}},
    };
    for (const Row& row : rows) {
        CutSandbox sandbox;
        ASSERT_TRUE(Install(sandbox, false, BuildArchive(EarlierVersion(payload)))) << row.name;
        const std::wstring kept = row.plant(sandbox);
        if (HasFatalFailure()) return;
        const std::string content = ReadBytes(kept);
        const MachinePicture planted = Picture(sandbox);
        std::vector<RecoveryOutcome> outcomes;
        for (const auto& result : records::RecoverJournals(TargetOf(sandbox))) outcomes.push_back(result.outcome);
        EXPECT_EQ(outcomes, row.outcomes) << row.name;
        // Nothing was done on its word.
        EXPECT_EQ(Differences(planted, Picture(sandbox)), "") << row.name;
        EXPECT_EQ(ReadBytes(kept), content) << row.name;
        // And it blocks nothing: the update goes through beside it.
        EXPECT_TRUE(Install(sandbox, true, BuildArchive(payload))) << row.name;
        EXPECT_EQ(ReadBytes(sandbox.Destination(payload[0])), payload[0].content) << row.name;
        EXPECT_EQ(ReadBytes(kept), content) << row.name;
    }
}

// A record outside the product's places among good ones (a maker's file
// in a fixed path, recorded with the others): it is named and left as it
// is, and the rest of the run is undone.
TEST(JournalCut, ARecordOutsideThePlacesIsLeftTheRestUndone) {
    const auto payload = EmbeddedPayload();
    CutSandbox sandbox;
    ASSERT_TRUE(Install(sandbox, false, BuildArchive(EarlierVersion(payload))));
    const std::wstring outside = sandbox.rootPath + L"\\Tools\\shared.dll";
    std::filesystem::create_directories(std::filesystem::path(outside).parent_path());
    std::ofstream(std::filesystem::path(outside), std::ios::binary) << "a maker's file elsewhere";
    const MachinePicture before = Picture(sandbox);
    ASSERT_EQ(RunChild(sandbox, L"update", 40), kCutExitCode);
    AppendBytes(sandbox.journalFolder() + L"\\" + records::kJournalFileName,
                formats::journal::EncodeRecord({formats::journal::RecordType::FilePlaced, 9999, 0,
                                                formats::journal::RecordText(outside), u""}));
    const auto results = records::RecoverJournals(TargetOf(sandbox));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, RecoveryOutcome::Recovered);
    ASSERT_EQ(results[0].leftOut.size(), 1u);
    EXPECT_EQ(results[0].leftOut[0].rfind(outside + L":", 0), 0u);
    for (const auto& problem : results[0].problems) ADD_FAILURE() << Narrow(problem);
    EXPECT_EQ(Differences(before, Picture(sandbox)), "");
    EXPECT_TRUE(records::RegisteredJournals(sandbox.journalRegistry()).empty());
}

// The paths the system will delete or move at its next restart, as the
// registry keeps them.
std::wstring PendingAtRestart() {
    winutil::RegKeyHandle key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                        key.put()) != ERROR_SUCCESS)
        return L"";
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return L"";
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    ::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(&text[0]),
                       &size);
    for (wchar_t& c : text) c = c == L'\0' ? L'|' : static_cast<wchar_t>(std::towlower(c));
    return text;
}

// A removal while a program holds one of the product's files (it may read
// it; nobody may rename or delete it), cut off before its mark, and the
// machine restarted: the held file is never left for the restart to
// delete, it is reported and stays; the recovery puts back the rest and
// the product is whole.
TEST(JournalCut, AHeldFileIsNeverLeftForTheRestartToDelete) {
    const auto payload = EmbeddedPayload();
    InstallSandbox sandbox;
    ASSERT_TRUE(Install(sandbox, false, {}));
    const MachinePicture installed = Picture(sandbox);
    std::wstring held;
    for (const PayloadFile& f : payload)
        if (Wide(f.record.destination).rfind(L"<InstallPath>", 0) == 0) held = sandbox.Destination(f);
    ASSERT_FALSE(held.empty());
    std::wstring sandboxName = sandbox.rootPath;
    for (wchar_t& c : sandboxName) c = static_cast<wchar_t>(std::towlower(c));
    ASSERT_EQ(PendingAtRestart().find(sandboxName), std::wstring::npos);

    testing_support::FileHolder holder(held, testing_support::HoldMode::DenyWrite);
    ASSERT_TRUE(holder.WaitHeld());
    uninstaller::Outcome outcome;
    EXPECT_FALSE(Remove(sandbox, {}, &outcome));
    EXPECT_EQ(outcome.failed, std::vector<std::wstring>{held});
    EXPECT_TRUE(outcome.scheduled.empty());
    EXPECT_TRUE(winutil::Exists(held));
    // Nothing of the sandbox waits for the restart.
    EXPECT_EQ(PendingAtRestart().find(sandboxName), std::wstring::npos);

    const auto results = records::RecoverJournals(TargetOf(sandbox));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, RecoveryOutcome::Recovered);
    EXPECT_TRUE(results[0].undone);
    for (const auto& problem : results[0].problems) ADD_FAILURE() << Narrow(problem);
    EXPECT_EQ(holder.Finish(), testing_support::kHoldReleased);
    EXPECT_EQ(Differences(installed, Picture(sandbox)), "");
}

// An update whose new uninstall log cannot be written (something lies
// where it is written first): the earlier log stays as it was, the run
// says the step failed, and its journal goes.
TEST(JournalCut, AnUpdateWhoseLogCannotBeWrittenKeepsTheEarlierLog) {
    const auto payload = EmbeddedPayload();
    CutSandbox sandbox;
    ASSERT_TRUE(Install(sandbox, false, BuildArchive(EarlierVersion(payload))));
    const std::wstring log = sandbox.installFolder() + L"\\Uninstall.ulog";
    const std::string earlier = ReadBytes(log);
    ASSERT_FALSE(earlier.empty());
    const DWORD attributes = ::GetFileAttributesW(log.c_str());
    ASSERT_TRUE(::CreateDirectoryW(records::PendingLogPath(log).c_str(), nullptr));

    struct Lines : engine::InstallObserver {
        std::vector<std::wstring> lines;
        void LogLine(const std::wstring& text, bool) override { lines.push_back(text); }
        void Status(const std::wstring& text) override { status = text; }
        std::wstring status;
    } observer;
    engine::InstallContext context(L"QuJournalCut_" + std::to_wstring(::GetCurrentProcessId()));
    context.installerMutex.TryLock();
    context.installFolder = sandbox.installFolder();
    context.startMenuFolder = sandbox.startMenuFolder();
    context.installedState = engine::OlderVersion;
    context.installedVersion = kVersion6570;
    context.previousInstall = records::InstallLog::Read(log);
    engine::InstallEnvironment environment = sandbox.BaseEnvironment();
    const std::string archive = BuildArchive(payload);
    environment.archive = ArchiveOf(archive);
    engine::Installation installation(context, environment, observer);
    EXPECT_TRUE(installation.Run());  // the files are in place
    if (HasFailure()) ADD_FAILURE() << Narrow(observer.status);

    EXPECT_EQ(ReadBytes(log), earlier);
    EXPECT_EQ(::GetFileAttributesW(log.c_str()), attributes);
    const auto step = std::find(observer.lines.begin(), observer.lines.end(),
                                lang::LoadMessage(MSG_WRITING_INSTALLATION_DATA));
    ASSERT_NE(step, observer.lines.end());
    ASSERT_NE(step + 1, observer.lines.end());
    EXPECT_EQ(*(step + 1), lang::LoadMessage(MSG_STEP_FAILED) + L"\r\n");
    EXPECT_TRUE(records::RegisteredJournals(sandbox.journalRegistry()).empty());
    ::RemoveDirectoryW(records::PendingLogPath(log).c_str());
}

// An update cut off after it replaced a file, whose new file is then made
// a second name of a file elsewhere (a hard link): the recovery puts the
// earlier file back without writing through that name, and the file
// elsewhere keeps its bytes.
TEST(JournalCut, ARestoreTargetWithTwoNamesIsNotWrittenThrough) {
    const auto payload = EmbeddedPayload();
    CutSandbox sandbox;
    ASSERT_TRUE(Install(sandbox, false, BuildArchive(EarlierVersion(payload))));
    const std::wstring elsewhere = sandbox.rootPath + L"\\elsewhere.dat";
    std::ofstream(std::filesystem::path(elsewhere), std::ios::binary) << "another program's";
    const MachinePicture before = Picture(sandbox);
    ASSERT_EQ(RunChild(sandbox, L"update", 40), kCutExitCode);
    // A file the cut update had replaced (its earlier one is in the journal).
    std::wstring replaced;
    for (const records::UndoStep& step : PlanOf(sandbox).steps)
        if (step.action == records::UndoAction::RestoreFile &&
            winutil::Exists(sandbox.journalFolder() + L"\\" + step.backup) && winutil::Exists(step.path))
            replaced = step.path;
    ASSERT_FALSE(replaced.empty());
    ::SetFileAttributesW(replaced.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::DeleteFileW(replaced.c_str())) << ::GetLastError();
    if (!::CreateHardLinkW(replaced.c_str(), elsewhere.c_str(), nullptr)) {
        GTEST_SKIP() << "no hard links here: " << ::GetLastError();
    }
    const auto results = records::RecoverJournals(TargetOf(sandbox));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, RecoveryOutcome::Recovered);
    for (const auto& problem : results[0].problems) ADD_FAILURE() << Narrow(problem);
    EXPECT_EQ(ReadBytes(elsewhere), "another program's");
    EXPECT_EQ(Differences(before, Picture(sandbox)), "");
}

}  // namespace
