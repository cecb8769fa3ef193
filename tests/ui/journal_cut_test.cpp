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
#include "support/process_driver.h"
#include "uninstaller/plan.h"
#include "uninstaller/removal.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/scope_guard.h"
#include "winutil/security.h"

#include <aclapi.h>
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
    target.uninstallKey = {HKEY_CURRENT_USER, places.uninstallParent(), L"Sawline 6"};
    target.makerRoot = HKEY_CURRENT_USER;
    target.makerKey = places.makerKey();
    target.classesRoot = HKEY_CURRENT_USER;
    target.classesKey = places.registryPath + L"\\Classes";
    target.places.classesKeys = product::FileTypeKeyNames();
    return target;
}

// The uninstaller's removal of the sandbox's installation, journaled as the
// uninstaller does it; the sandbox's file types are those the stand-in
// registers below the pictured key.
bool Remove(const SandboxPlaces& places, std::function<void(std::uint32_t)> afterRecord = {}) {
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
    registry.root = HKEY_CURRENT_USER;
    registry.uninstallKey = places.uninstallKey();
    registry.makerKey = places.makerKey();
    registry.classesRoot = HKEY_CURRENT_USER;
    registry.classesKey = places.registryPath + L"\\Classes";
    uninstaller::Remover remover(install, machine.systemFolders, registry);
    remover.StartJournal(places.journalFolder(), log.shortcutPath(), std::move(afterRecord));
    remover.Run(plan);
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
        EXPECT_EQ(records::RecoverJournal(places.journalFolder(), target).outcome, RecoveryOutcome::Recovered);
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
records::RecoveryPlan PlanOf(const SandboxPlaces& places) {
    const std::string bytes = ReadBytes(places.journalFolder() + L"\\" + records::kJournalFileName);
    return records::PlanRecovery(formats::journal::DecodeJournal(bytes), TargetOf(places).places);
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
            const records::RecoveryResult result = records::RecoverJournal(sandbox.journalFolder(), TargetOf(sandbox));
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
        const records::RecoveryResult result = records::RecoverJournal(sandbox.journalFolder(), TargetOf(sandbox));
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
    const records::RecoveryPlan plan = PlanOf(sandbox);
    ASSERT_FALSE(plan.refused) << plan.reason;
    ASSERT_GE(plan.steps.size(), 4u);
    ASSERT_EQ(RunChild(sandbox, L"recover", plan.steps.size() / 2), kCutExitCode);
    EXPECT_NE(Differences(before, Picture(sandbox)), "");  // half undone
    const records::RecoveryResult again = records::RecoverJournal(sandbox.journalFolder(), TargetOf(sandbox));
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
        const records::RecoveryResult result = records::RecoverJournal(sandbox.journalFolder(), TargetOf(sandbox));
        EXPECT_EQ(result.outcome, row.outcome) << row.name;
        if (row.outcome == RecoveryOutcome::Recovered) {
            EXPECT_EQ(Differences(before, Picture(sandbox)), "") << row.name;
            EXPECT_FALSE(winutil::Exists(sandbox.journalFolder())) << row.name;
        } else {
            // Nothing restored or deleted on its word; left for an administrator.
            EXPECT_EQ(Differences(cut, Picture(sandbox)), "") << row.name;
            EXPECT_TRUE(winutil::Exists(journalFile(sandbox))) << row.name;
            // A setup program then refuses to start another journal there.
            EXPECT_FALSE(Install(sandbox, true, BuildArchive(payload))) << row.name;
            EXPECT_EQ(Differences(cut, Picture(sandbox)), "") << row.name;
            // Let the sandbox clean up.
            foreign.reset();
            if (winutil::Exists(sandbox.journalFolder()))
                SetSecurity(sandbox.journalFolder(), L"O:BAD:(A;OICI;FA;;;WD)",
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
        }
    }
}

}  // namespace
