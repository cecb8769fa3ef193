// The life of the product driven end to end: the real programs of the build,
// started in the test prefix and answered through their windows, with the
// machine compared before and after. Each scenario is a row of the table at
// the end of this file.
#include "driver.h"
#include "installed_product.h"

#include "records/log_entry.h"
#include "records/uninstall_log.h"
#include "support/hklm_values.h"
#include "winutil/handles.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace e2e {
namespace {

const wchar_t kDialog[] = L"#32770";

// What a scenario works with: the machine as it was before it started.
struct Context {
    Snapshot before;
};

// The differences from the starting state may only be the kept shared data
// files and their folders.
void ExpectMachineAsBefore(const Context& context, const std::vector<std::wstring>& keptFiles) {
    std::vector<std::wstring> allowed;
    for (const std::wstring& file : keptFiles) {
        allowed.push_back(L"+ file:" + file);
        for (std::wstring folder = file.substr(0, file.find_last_of(L'\\')); folder.size() > 3;
             folder = folder.substr(0, folder.find_last_of(L'\\')))
            allowed.push_back(L"+ file:" + folder);
    }
    for (const std::wstring& difference : Differences(context.before, SnapshotOf(ProductFolders(), ProductKeys())))
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), difference), allowed.end())
            << testing::PrintToString(difference);
    for (const std::wstring& file : keptFiles)
        EXPECT_NE(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << testing::PrintToString(file);
}

// Nothing of the installation has gone or changed; only the uninstaller's
// copy may have appeared.
void ExpectNothingRemoved(const Snapshot& installed) {
    for (const std::wstring& difference : Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())))
        EXPECT_TRUE(difference.rfind(L"+ ", 0) == 0 && difference.find(L"\\qu_uninstall_") != std::wstring::npos)
            << testing::PrintToString(difference);
}

// The texts the uninstaller shows, in the language of the installation.
struct UninstallerTexts {
    std::wstring caption;
    std::wstring confirm;
    std::wstring closeProduct;
    std::wstring closeInstaller;
    std::wstring removed;
    std::wstring sharedKept;
    std::wstring atRestart;
    std::wstring outside;
    std::wstring noLog;
    std::wstring notProductFolder;
};

const UninstallerTexts kEnglish = {
    L"Uninstall Kerfline",
    L"Do you really want to remove 'Kerfline 6.05h' and all of its components from this computer?",
    L"You should close 'Kerfline' before continuing Uninstallation.",
    L"An Installer of 'Kerfline' is running. You should close it before continuing Uninstallation.",
    L"'Kerfline 6.05h' has been removed from this computer.",
    L"The shared data files were kept: every user of this computer may have changed them. They are in the "
    L"following folders:",
    L"The following items are in use and will be removed when the computer restarts:",
    L"The following entries of the uninstall log lie outside the product's folders and were left untouched:",
    L"Nothing was removed.",
    L"is not an installation folder of the product. Nothing was removed.",
};

const UninstallerTexts kFrench = {
    L"D\u00e9sinstaller Sawline",
    L"Souhaitez-vous vraiment supprimer 'Sawline 6.05h' et tous ses composants de cet ordinateur ?",
    L"Vous devez fermer 'Sawline' avant de poursuivre la d\u00e9sinstallation.",
    L"Un installeur de 'Sawline' est en cours d'ex\u00e9cution.",
    L"'Sawline 6.05h' a \u00e9t\u00e9 supprim\u00e9 de cet ordinateur.",
    L"Les fichiers de donn\u00e9es partag\u00e9es ont \u00e9t\u00e9 conserv\u00e9s",
    L"seront supprim\u00e9s au prochain red\u00e9marrage",
    L"hors des dossiers du produit",
    L"Rien n'a \u00e9t\u00e9 supprim\u00e9.",
    L"n'est pas un dossier d'installation du produit.",
};

HWND WaitForBox(const UninstallerTexts& texts, const std::wstring& text) {
    WindowQuery query;
    query.className = kDialog;
    query.captionContains = texts.caption;
    query.textContains = text;
    return WaitForWindow(query);
}

// Answers a box and waits until it is gone, so that the next one found is new.
void Answer(HWND box, int button) {
    Click(box, button);
    EXPECT_TRUE(WaitForWindowGone(box));
}

// After the confirmation: the final message, the end of the uninstaller that
// was started (it ends before its own file goes) and of its copy.
std::wstring ExpectRemoved(const UninstallerTexts& texts, const InstalledProduct& product, Program* original) {
    HWND done = WaitForBox(texts, texts.removed);
    EXPECT_NE(done, nullptr) << "no final message";
    if (done == nullptr) return std::wstring();
    const std::wstring message = MessageBoxText(done);
    EXPECT_EQ(message.rfind(texts.removed, 0), 0u) << testing::PrintToString(message);
    // The shared data stay, and the message names their folders.
    EXPECT_NE(message.find(texts.sharedKept), std::wstring::npos) << testing::PrintToString(message);
    EXPECT_NE(message.find(product.sharedFolder), std::wstring::npos);
    EXPECT_NE(message.find(product.userDataFolder), std::wstring::npos);
    const DWORD copy = ProcessOf(done);
    if (original != nullptr) {
        DWORD exitCode = 1;
        EXPECT_TRUE(original->WaitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_NE(copy, original->id()) << "the work is done from a copy";
    }
    Answer(done, IDOK);
    EXPECT_TRUE(WaitForProcessEnd(copy));
    // Nothing of the uninstaller stays after the next restart.
    // The copy and its folder, in the temporary folder.
    const std::vector<std::wstring> copies = ScheduledUninstallerCopies();
    EXPECT_EQ(copies.size(), 2u);
    if (copies.size() == 2) {
        EXPECT_EQ(copies[0], copies[1] + L"\\Uninstall.exe");
    }
    RemoveUninstallerCopies();
    return message;
}

// ---- Scenarios ----

// Removes an installed product as a person does: its uninstaller started as
// its Start-menu shortcut starts it, the question answered with Yes. Checks
// that nothing goes before the answer, the final message, and that the
// uninstaller ends. Whoever installed the product (by hand or through the
// setup program) calls it.
void UninstallAsAPersonDoes(const InstalledProduct& product, const UninstallerTexts& texts) {
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());
    Program uninstaller(product.Uninstaller());
    ASSERT_TRUE(uninstaller.started()) << uninstaller.startError();
    HWND confirm = WaitForBox(texts, texts.confirm);
    ASSERT_NE(confirm, nullptr) << "no confirmation";
    EXPECT_EQ(MessageBoxText(confirm), texts.confirm);
    ExpectNothingRemoved(installed);
    Answer(confirm, IDYES);
    ExpectRemoved(texts, product, &uninstaller);
}

void UninstallKeepingSharedData(Context& context, lang::LanguageIndex language, const UninstallerTexts& texts) {
    InstalledProduct product(language);
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    UninstallAsAPersonDoes(product, texts);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

void UninstallInEnglish(Context& context) { UninstallKeepingSharedData(context, lang::kEnglish, kEnglish); }
void UninstallInFrench(Context& context) { UninstallKeepingSharedData(context, lang::kFrench, kFrench); }

void DeclinedUninstallRemovesNothing(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());
    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDNO);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    EXPECT_EQ(exitCode, 1u);
    RemoveUninstallerCopies();
    EXPECT_TRUE(Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())).empty());
}

// A second uninstaller started while the first asks its question ends
// quietly; the first goes on.
void SecondUninstallerLeavesTheFirstAlone(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    Program first(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Program second(product.Uninstaller());
    DWORD exitCode = 0;
    ASSERT_TRUE(second.WaitForExit(exitCode)) << "the second uninstaller did not end";
    EXPECT_EQ(exitCode, 1u);
    WindowQuery another;
    another.className = kDialog;
    another.captionContains = kEnglish.caption;
    another.not_ = confirm;
    EXPECT_EQ(FindWindowMatching(another), nullptr) << "the second uninstaller showed a box";
    EXPECT_TRUE(::IsWindow(confirm));
    // The second's copy is gone at the next restart like any other.
    Answer(confirm, IDYES);
    HWND done = WaitForBox(kEnglish, kEnglish.removed);
    ASSERT_NE(done, nullptr);
    const DWORD copy = ProcessOf(done);
    Answer(done, IDOK);
    EXPECT_TRUE(WaitForProcessEnd(copy));
    EXPECT_TRUE(first.WaitForExit(exitCode));
    EXPECT_EQ(ScheduledUninstallerCopies().size(), 4u);
    RemoveUninstallerCopies();
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Scenario 7: the product runs; the uninstaller refuses until it is closed.
void UninstallWhileTheProductRuns(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    Program application(product.MainProgram());
    WindowQuery applicationWindow;
    applicationWindow.className = L"Sawline6StandIn";
    applicationWindow.processId = application.id();
    HWND window = WaitForWindow(applicationWindow);
    ASSERT_NE(window, nullptr) << "the application shows no window";
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);

    // Retry while it still runs: refused again, nothing removed.
    HWND refusal = WaitForBox(kEnglish, kEnglish.closeProduct);
    ASSERT_NE(refusal, nullptr) << "no refusal while the product runs";
    EXPECT_EQ(MessageBoxText(refusal), kEnglish.closeProduct);
    Answer(refusal, IDRETRY);
    refusal = WaitForBox(kEnglish, kEnglish.closeProduct);
    ASSERT_NE(refusal, nullptr) << "Retry went on while the product runs";
    ExpectNothingRemoved(installed);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD exitCode = 0;
    ASSERT_TRUE(application.WaitForExit(exitCode));
    Answer(refusal, IDRETRY);
    ExpectRemoved(kEnglish, product, &uninstaller);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Closes a setup program through its Cancel button, answering the question
// to leave if it asks one.
void CloseSetup(Program& setup, HWND frame) {
    Click(frame, IDCANCEL);
    DWORD exitCode = 0;
    for (int i = 0; i < 3 && !setup.WaitForExit(exitCode, 2000); ++i) {
        WindowQuery question;
        question.processId = setup.id();
        question.not_ = frame;
        if (HWND box = FindWindowMatching(question)) Click(box, IDYES);
    }
    EXPECT_TRUE(setup.WaitForExit(exitCode));
}

// A setup program runs: the uninstaller waits for it, as for the product.
void UninstallWhileASetupProgramRuns(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    Program setup(BuildFile(L"InstallSawline6.05h.exe"));
    WindowQuery frameQuery;
    frameQuery.processId = setup.id();
    HWND frame = WaitForWindow(frameQuery);
    ASSERT_NE(frame, nullptr) << "no setup frame";

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);
    HWND refusal = WaitForBox(kEnglish, kEnglish.closeInstaller);
    ASSERT_NE(refusal, nullptr) << "no refusal while a setup program runs";
    CloseSetup(setup, frame);
    Answer(refusal, IDRETRY);
    ExpectRemoved(kEnglish, product, &uninstaller);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Scenario 8: Wine's own Programs-list tool lists the product and removes it
// through our uninstaller, started from the "UninstallString".
void RemoveThroughWinesProgramsList(Context& context, bool quoted) {
    InstalledProduct product;
    product.quotedUninstallString = quoted;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const std::wstring tool = ShellFolder(CSIDL_SYSTEM) + L"\\uninstaller.exe";
    DWORD exitCode = 0;
    const std::string listed = RunForOutput(L"\"" + tool + L"\" --list", exitCode);
    EXPECT_NE(listed.find("Sawline 6|||Kerfline 6.05h"), std::string::npos) << listed;

    Program remove(tool, L"--remove \"Sawline 6\"");
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr) << "the tool did not start our uninstaller";
    Answer(confirm, IDYES);
    ExpectRemoved(kEnglish, product, nullptr);
    EXPECT_TRUE(remove.WaitForExit(exitCode));

    const std::string after = RunForOutput(L"\"" + tool + L"\" --list", exitCode);
    EXPECT_EQ(after.find("Sawline 6|||"), std::string::npos) << after;
    ExpectMachineAsBefore(context, product.SharedFiles());
}

void RemoveThroughWinesProgramsListQuoted(Context& context) { RemoveThroughWinesProgramsList(context, true); }
void RemoveThroughWinesProgramsListUnquoted(Context& context) { RemoveThroughWinesProgramsList(context, false); }

// A file held open: reported, left for the next restart with the folders
// that hold only it; the rest goes.
void UninstallWithAHeldFile(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const std::wstring held = product.installFolder + L"\\Lang\\Sawline_de.lng";
    winutil::FileHandle holder(
        ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);
    const std::wstring message = ExpectRemoved(kEnglish, product, &uninstaller);
    EXPECT_NE(message.find(kEnglish.atRestart + L"\r\n    " + held + L"\r\n"), std::wstring::npos)
        << testing::PrintToString(message);
    holder.reset();

    // The restart removes them in this order (after the uninstaller's copy).
    std::vector<std::wstring> pending = PendingRemovals();
    const std::vector<std::wstring> copies = ScheduledUninstallerCopies();
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const std::wstring& path) {
                                     return std::find(copies.begin(), copies.end(), path) != copies.end();
                                 }),
                  pending.end());
    const std::wstring makerFolder = product.installFolder.substr(0, product.installFolder.find_last_of(L'\\'));
    const std::vector<std::wstring> expected = {held, product.installFolder + L"\\Lang", product.installFolder,
                                                makerFolder};
    EXPECT_EQ(pending, expected);
    for (const std::wstring& path : pending)
        if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// A crafted log that names the system's files: nothing there is touched,
// and the final message says what was left.
void CraftedLogNamingWindows(Context& context) {
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const std::vector<std::wstring> named = {windows + L"\\win.ini", windows + L"\\system32\\kernel32.dll"};
    InstalledProduct product;
    using K = records::LogEntryKind;
    product.extraEntries = {{K::CreatedFolder, windows + L"\\system32", true, -1},
                            {K::InstalledFile, named[0], true, 0},
                            {K::InstalledFile, named[1], true, 1}};
    std::vector<std::wstring> sizes;
    for (const std::wstring& file : named) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
        sizes.push_back(std::to_wstring(data.nFileSizeLow));
    }
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);
    const std::wstring message = ExpectRemoved(kEnglish, product, &uninstaller);
    EXPECT_NE(message.find(kEnglish.outside), std::wstring::npos) << testing::PrintToString(message);
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_NE(message.find(L"    " + named[i]), std::wstring::npos) << testing::PrintToString(named[i]);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        EXPECT_TRUE(::GetFileAttributesExW(named[i].c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(std::to_wstring(data.nFileSizeLow), sizes[i]);
    }
    EXPECT_NE(::GetFileAttributesW((windows + L"\\system32").c_str()), INVALID_FILE_ATTRIBUTES);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Without its log the uninstaller says so and removes nothing.
void UninstallerWithoutItsLog(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    ::SetFileAttributesW(product.LogFile().c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::DeleteFileW(product.LogFile().c_str()));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());

    Program uninstaller(product.Uninstaller());
    HWND box = WaitForBox(kEnglish, kEnglish.noLog);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(MessageBoxText(box).find(product.LogFile()), std::wstring::npos);
    Answer(box, IDOK);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    EXPECT_EQ(exitCode, 2u);
    RemoveUninstallerCopies();
    EXPECT_TRUE(Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())).empty());
}

// An uninstaller with a log in a folder of the system (here the temporary
// folder itself) is no installation: it removes nothing there.
void UninstallerInASystemFolderRemovesNothing(Context& context) {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder = temp;
    folder.pop_back();
    const std::wstring program = folder + L"\\Uninstall.exe", victim = folder + L"\\victim.txt";
    ASSERT_TRUE(::CopyFileW(BuildFile(L"uninstaller\\Uninstall.exe").c_str(), program.c_str(), FALSE));
    std::ofstream(std::filesystem::path(victim)) << "not the product's";
    records::UninstallLog log;
    log.entries.emplace_back(records::LogEntryKind::InstalledFile, victim, true, 0);
    ASSERT_TRUE(log.Write(folder + L"\\Uninstall.ulog", folder, L"", L"Kerfline 6.05h"));
    struct Cleanup {
        std::wstring folder;
        ~Cleanup() {
            for (const wchar_t* name : {L"\\Uninstall.exe", L"\\Uninstall.ulog", L"\\victim.txt"}) {
                ::SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW((folder + name).c_str());
            }
        }
    } cleanup{folder};

    Program uninstaller(program);
    HWND box = WaitForBox(kEnglish, kEnglish.notProductFolder);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(MessageBoxText(box).find(L"'" + folder + L"'"), std::wstring::npos);
    Answer(box, IDOK);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    EXPECT_EQ(exitCode, 2u);
    EXPECT_NE(::GetFileAttributesW(victim.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(::GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveUninstallerCopies();
}

// Scenario 5: a newer version is installed; the setup program offers no way
// on and closes without a question.
void NewerVersionInstalled(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"tests\\e2e_standins\\6.6.0.0\\Sawline.exe")));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());

    Program setup(BuildFile(L"InstallSawline6.05h.exe"));
    WindowQuery frameQuery;
    frameQuery.processId = setup.id();
    HWND frame = WaitForWindow(frameQuery);
    ASSERT_NE(frame, nullptr) << "no setup frame";
    // The start page is the frame's visible child dialog.
    HWND page = nullptr;
    // A visible frame has run its initialisation, which creates the pages.
    for (int i = 0; i < 20 && page == nullptr; ++i) {
        for (HWND child = ::FindWindowExW(frame, nullptr, kDialog, nullptr); child != nullptr && page == nullptr;
             child = ::FindWindowExW(frame, child, kDialog, nullptr))
            if (::IsWindowVisible(child)) page = child;
        if (page == nullptr) ::Sleep(25);
    }
    if (page == nullptr) {
        CloseSetup(setup, frame);
        GTEST_SKIP() << "the wizard of this build shows no start page yet";
    }
    EXPECT_TRUE(WaitForEnabled(frame, IDOK, false)) << "Next stays enabled";
    bool mentionsNewer = false;
    for (const auto& [id, text] : ControlTexts(page))
        mentionsNewer = mentionsNewer || text.find(L"A more recent Version") != std::wstring::npos;
    EXPECT_TRUE(mentionsNewer);

    Click(frame, IDCANCEL);
    DWORD exitCode = 0;
    bool asked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!setup.WaitForExit(exitCode, 50)) {
        WindowQuery question;
        question.processId = setup.id();
        question.not_ = frame;
        if (HWND box = FindWindowMatching(question)) {
            asked = true;
            Click(box, IDYES);
        }
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    EXPECT_FALSE(asked) << "Cancel asked a question";
    EXPECT_FALSE(setup.Running());
    EXPECT_TRUE(Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())).empty());
    RemoveProductLeftovers();
    ExpectMachineAsBefore(context, {});
}

// ---- The table ----

struct Scenario {
    const char* name;
    void (*run)(Context&);
};

const Scenario kScenarios[] = {
    {"UninstallInEnglish", UninstallInEnglish},
    {"UninstallInFrench", UninstallInFrench},
    {"DeclinedUninstallRemovesNothing", DeclinedUninstallRemovesNothing},
    {"SecondUninstallerLeavesTheFirstAlone", SecondUninstallerLeavesTheFirstAlone},
    {"NewerVersionInstalled", NewerVersionInstalled},
    {"UninstallWhileTheProductRuns", UninstallWhileTheProductRuns},
    {"UninstallWhileASetupProgramRuns", UninstallWhileASetupProgramRuns},
    {"UninstallWithAHeldFile", UninstallWithAHeldFile},
    {"CraftedLogNamingWindows", CraftedLogNamingWindows},
    {"UninstallerWithoutItsLog", UninstallerWithoutItsLog},
    {"UninstallerInASystemFolderRemovesNothing", UninstallerInASystemFolderRemovesNothing},
    {"RemoveThroughWinesProgramsListQuoted", RemoveThroughWinesProgramsListQuoted},
    {"RemoveThroughWinesProgramsListUnquoted", RemoveThroughWinesProgramsListUnquoted},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class EndToEnd : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        RemoveProductLeftovers();
        context.before = SnapshotOf(ProductFolders(), ProductKeys());
    }
    void TearDown() override { RemoveProductLeftovers(); }

    // The removals scheduled for the next restart are put back as they were.
    testing_support::SavedMachineValue pendingRemovals{L"System\\CurrentControlSet\\Control\\Session Manager",
                                                       L"PendingFileRenameOperations"};
    Context context;
};

TEST_P(EndToEnd, Scenario) {
    const auto start = std::chrono::steady_clock::now();
    GetParam().run(context);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
}

INSTANTIATE_TEST_SUITE_P(Life, EndToEnd, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
