// Startup decisions of the application object, run in this process.
#include "app/install_app.h"
#include "app/startup_rules.h"
#include "lang/catalogue.h"
#include "lang/languages.h"
#include "lang/version_info.h"
#include "product/identity.h"
#include "product/installed_program.h"
#include "records/log_writer.h"
#include "winutil/paths.h"

#include "support/hklm_values.h"
#include "support/process_driver.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <algorithm>

#include <shlobj.h>

using namespace testing_support;
using app::InstalledState;

namespace {

// Returns the path of a per-version copy of the program. It is kept in the subfolder named by
// version under a fixed folder beside the test executable.
std::wstring StandIn(const std::wstring& version) {
    return winutil::ParentFolder(winutil::ModulePath()) + L"\\standins\\" + version + L"\\Sawline.exe";
}

// The shell call's result is ignored: if the folder cannot be found, the zeroed buffer makes the
// answer an empty string. FALSE asks the shell not to create a missing folder.
std::wstring SpecialFolder(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    ::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE);
    return buffer;
}

TEST(StartupRules, InstalledVersionAgainstTheOffered) {
    const std::uint64_t offered = 0x0006000500080001ull;
    struct Case {
        bool fixed;
        std::uint64_t installed;
        InstalledState state;
    };
    // With fixed false, the installed number is not looked at in this case, and the answer is
    // SameVersion, as for an equal version.
    const Case cases[] = {
        {true, 0x0006000500080001ull, app::SameVersion},
        {true, 0x0006000500080002ull, app::NewerVersion},
        {true, 0x0006000600000000ull, app::NewerVersion},
        {true, 0x0006000500080000ull, app::OlderVersion},
        {true, 0x0006000400090009ull, app::OlderVersion},
        {true, 0x0000000000000000ull, app::OlderVersion},
        {false, 0, app::SameVersion},
    };
    // The installed number is printed in hex on failure, so the failing case can be read as its
    // four parts.
    for (const auto& c : cases)
        EXPECT_EQ(app::ClassifyInstalledVersion(c.fixed, c.installed, offered), c.state) << std::hex << c.installed;
}

// Every way a setup run ends has a code of its own, and none is taken by
// the two codes the program ends with before the wizard can run.
TEST(StartupRules, ExitCodeOfEachOutcome) {
    using engine::InstallOutcome;
    struct Case {
        InstallOutcome outcome;
        bool newerInstalled;
        int code;
    };
    // Cancelled and NotRun share 1602, and NotRun becomes 1638 only when a newer copy is
    // installed. The newerInstalled flag is exercised only together with NotRun here.
    const Case cases[] = {
        {InstallOutcome::Installed, false, 0},
        {InstallOutcome::Failed, false, 1603},
        {InstallOutcome::Cancelled, false, 1602},
        {InstallOutcome::NotRun, false, 1602},
        {InstallOutcome::NotRun, true, 1638},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::SetupExitCode(c.outcome, c.newerInstalled), c.code)
            << static_cast<int>(c.outcome) << " " << c.newerInstalled;
    // A std::set drops duplicates, so a size of ten proves that no two of the ten exit constants
    // have the same value.
    const std::set<int> codes = {app::kExitDone,          app::kExitNotAdministrator, app::kExitCancelled,
                                 app::kExitFailed,        app::kExitUnusableRecords,  app::kExitAnotherRunning,
                                 app::kExitNewerInstalled, app::kExitRestartNeeded,   app::kExitProcessorUnsupported,
                                 app::kExitStartupFailed};
    EXPECT_EQ(codes.size(), 10u) << "two outcomes share a code";
}

TEST(StartupRules, UninstallerPathQuotedOrNot) {
    struct Case {
        const wchar_t* value;
        const wchar_t* path;
    };
    // UninstallerPathOf keeps an unquoted value whole, spaces included. For a quoted value, it
    // skips leading blanks, takes the text up to the closing quote and drops any arguments after
    // it. An unclosed quote takes the rest of the text, and an empty value gives an empty path.
    const Case cases[] = {
        {L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Uninstall.exe",
         L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Uninstall.exe"},
        {L"\"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Uninstall.exe\"",
         L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Uninstall.exe"},
        {L"  \"C:\\Q\\Uninstall.exe\" /quiet", L"C:\\Q\\Uninstall.exe"},
        {L"\"C:\\Q\\Uninstall.exe", L"C:\\Q\\Uninstall.exe"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(app::UninstallerPathOf(c.value), c.path);
    // LogCandidateBeside replaces the file name with the log name, keeping the same folder.
    EXPECT_EQ(app::LogCandidateBeside(L"C:\\Q\\Uninstall.exe", L"Uninstall.ulog"), L"C:\\Q\\Uninstall.ulog");
    // A bare file name with no folder gives an empty result rather than a relative path.
    EXPECT_EQ(app::LogCandidateBeside(L"Uninstall.exe", L"Uninstall.ulog"), L"");
}

// Fixture for the tests that go through CInstallApp and the machine registry values it reads;
// gtest builds a fresh fixture for each test.
class StartupTest : public ::testing::Test {
protected:
    // ChooseLanguage changes the process-wide language, so each test resets it to English for the
    // tests that follow.
    void TearDown() override { lang::SetLanguage(lang::kEnglish); }

    // These are the three machine values the tests write: the installed program's path under the
    // maker key, and the stored language and the uninstall command under the product's uninstall
    // key.
    SavedMachineValue productPath{product::kMakerKey, product::ProductPathValueName()};
    SavedMachineValue storedLanguage{product::ProductUninstallKey(), product::kLanguageValueName};
    SavedMachineValue uninstallString{product::ProductUninstallKey(), product::kUninstallStringValueName};
};

// One CInstallApp is reused for all cases, so DetectInstallation must overwrite every field the
// previous case set. installedVersion falls back to 0 and installedVersionText to empty for the
// states that report no version.
TEST_F(StartupTest, DetectionOfTheInstalledCopy) {
    struct Case {
        const wchar_t* version;
        InstalledState state;
        std::uint64_t installedVersion;
        // The product version the stand-in carries, which the start page
        // names for an older or newer copy.
        const wchar_t* productVersion;
    };
    // installedVersion is expected to be nonzero only for OlderVersion, packed as in
    // InstalledVersionAgainstTheOffered. The "none" copy carries no ProductVersion and is still
    // classified SameVersion.
    const Case cases[] = {
        {L"6.5.8.1", app::SameVersion, 0, L"6.05h"},
        {L"6.5.8.2", app::NewerVersion, 0, L"6.05h"},
        {L"6.6.0.0", app::NewerVersion, 0, L"6.06"},
        {L"6.5.8.0", app::OlderVersion, 0x0006000500080000ull, L"6.05h"},
        {L"6.4.9.9", app::OlderVersion, 0x0006000400090009ull, L"6.04i"},
        {L"none", app::SameVersion, 0, L""},
    };
    app::CInstallApp context;
    for (const auto& c : cases) {
        const std::wstring program = StandIn(c.version);
        ASSERT_NE(::GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES) << "missing stand-in";
        productPath.SetString(program);
        // For an existing file, ComputeInstalledProgramPath must hand back the registry path
        // unchanged, so detection runs on exactly the file the value names.
        const std::wstring found = product::ComputeInstalledProgramPath();
        ASSERT_EQ(found, program);
        EXPECT_EQ(lang::QueryString(lang::VersionInfo::FromFile(program), L"ProductVersion"), c.productVersion);
        context.DetectInstallation(found);
        // The version is narrowed one character at a time for the failure message, which is enough
        // for these ASCII strings.
        EXPECT_EQ(context.installedState, c.state) << std::string(c.version, c.version + wcslen(c.version));
        EXPECT_EQ(context.installedVersion, c.installedVersion);
        std::wstring text = L"untouched";
        // GetInstalledState writes the text only for an older or newer copy; otherwise the output
        // keeps its earlier content.
        context.GetInstalledState(&text);
        if (c.state == app::OlderVersion || c.state == app::NewerVersion) {
            EXPECT_EQ(context.installedVersionText, lang::DisplayText(lang::VersionInfo::FromFile(program)));
            EXPECT_FALSE(context.installedVersionText.empty());
            EXPECT_EQ(text, context.installedVersionText);
            const std::wstring version = L" " + std::wstring(c.productVersion);
            // The text must end in a space followed by the product version, e.g. " 6.05h".
            // std::min keeps the start position within the string, so substr cannot throw when the
            // text is shorter than the suffix.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), version.size())), version);
        } else {
            EXPECT_TRUE(context.installedVersionText.empty());
            EXPECT_EQ(text, L"untouched");
        }
    }
}

// A registry path to a file that does not exist and a missing value both yield an empty installed
// path. An empty path then gives NotInstalled with version 0.
TEST_F(StartupTest, NoInstalledCopy) {
    app::CInstallApp context;
    TempFolder temp;
    const std::wstring deleted = temp / L"Sawline.exe";  // never created
    productPath.SetString(deleted);
    EXPECT_EQ(product::ComputeInstalledProgramPath(), L"");
    productPath.Remove();
    EXPECT_EQ(product::ComputeInstalledProgramPath(), L"");
    context.DetectInstallation(L"");
    EXPECT_EQ(context.installedState, app::NotInstalled);
    EXPECT_EQ(context.installedVersion, 0u);
}

// Stored values 0, 2 and 3 select French, German and Spanish. Every other value, including 5 and
// the largest positive 32-bit value, falls back to the user's language, which the first assertion
// pins to English.
TEST_F(StartupTest, StoredLanguageAndDefaultFolders) {
    app::CInstallApp context;
    // This machine's user works in English (the test environment's locale).
    ASSERT_EQ(lang::PickLanguage(lang::kProductLanguageMask), lang::kEnglish);
    struct Case {
        long stored;  // -1: no value
        lang::LanguageIndex expected;
    };
    const Case cases[] = {
        {-1, lang::kEnglish}, {0, lang::kFrench}, {2, lang::kGerman}, {3, lang::kSpanish},
        {5, lang::kEnglish},   // a product language without installer texts
        {6, lang::kEnglish}, {12, lang::kEnglish}, {13, lang::kEnglish}, {16, lang::kEnglish},
        {17, lang::kEnglish}, {18, lang::kEnglish}, {21, lang::kEnglish}, {0x7FFFFFFF, lang::kEnglish},
    };
    for (const auto& c : cases) {
        // A stored value of -1 means the registry value is removed, so ChooseLanguage sees no
        // stored language at all.
        if (c.stored < 0) storedLanguage.Remove();
        else storedLanguage.SetDword(static_cast<DWORD>(c.stored));
        context.ChooseLanguage();
        EXPECT_EQ(lang::CurrentLanguage().index, c.expected) << "stored " << c.stored;
        // The application name is rebuilt for whichever language was chosen, so it must match the
        // display name of the current language.
        EXPECT_EQ(context.AppName(), lang::AppDisplayName(true));
    }

    // The default folders follow the language startup settled on.
    storedLanguage.SetDword(0);
    context.ChooseLanguage();
    context.installFolder.clear();
    context.startMenuFolder.clear();
    // With both folders cleared, ProposeFolders fills each with the maker folder and the product
    // folder name for the current language, under program files and the common start menu.
    context.ProposeFolders();
    EXPECT_EQ(context.installFolder, SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Quillon & Ferris\\Sawline 6");
    EXPECT_EQ(context.startMenuFolder, SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\Quillon & Ferris\\Sawline 6");

    storedLanguage.SetDword(2);
    context.ChooseLanguage();
    context.installFolder.clear();
    context.startMenuFolder = L"D:\\Kept";
    // Only empty folders are filled, so the start menu folder set beforehand is kept. The install
    // folder takes the name for stored language 2, which differs from the name for 0.
    context.ProposeFolders();
    EXPECT_EQ(context.installFolder, SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Quillon & Ferris\\Kerfline 6");
    EXPECT_EQ(context.startMenuFolder, L"D:\\Kept");
}

// FindPreviousInstallLog looks for the log beside the uninstaller named by the uninstall string
// (quoted or not), then beside the setup program, then beside the installed program. It returns an
// empty string when none of these files exists.
TEST_F(StartupTest, PreviousLogBesideTheUninstallerTheSetupOrTheProgram) {
    app::CInstallApp context;
    TempFolder uninstaller, program, setupFolder;
    const std::wstring besideUninstaller = uninstaller.WriteFile(L"Uninstall.ulog", "x");
    const std::wstring besideProgram = program.WriteFile(L"Uninstall.ulog", "x");
    const std::wstring installed = program / L"Sawline.exe";
    const std::wstring setup = setupFolder / L"InstallSawline6.05h.exe";

    uninstallString.SetString(uninstaller / L"Uninstall.exe");
    EXPECT_EQ(context.FindPreviousInstallLog(installed, setup), besideUninstaller);
    uninstallString.SetString(L"\"" + (uninstaller / L"Uninstall.exe") + L"\"");
    EXPECT_EQ(context.FindPreviousInstallLog(installed, setup), besideUninstaller);

    // A log beside the uninstaller that is gone: the installed program's.
    ASSERT_TRUE(::DeleteFileW(besideUninstaller.c_str()));
    // A missing file beside the uninstaller is passed over, even though the uninstall string still
    // names it.
    EXPECT_EQ(context.FindPreviousInstallLog(installed, setup), besideProgram);
    uninstallString.Remove();
    EXPECT_EQ(context.FindPreviousInstallLog(installed, setup), besideProgram);

    // Beside the setup program comes before the installed program.
    const std::wstring besideSetup = setupFolder.WriteFile(L"Uninstall.ulog", "x");
    EXPECT_EQ(context.FindPreviousInstallLog(installed, setup), besideSetup);
    ASSERT_TRUE(::DeleteFileW(besideSetup.c_str()));
    ASSERT_TRUE(::DeleteFileW(besideProgram.c_str()));
    EXPECT_EQ(context.FindPreviousInstallLog(installed, setup), L"");
}

}  // namespace

namespace {

// For an older copy, DetectInstallation reads the log beside the program; there is no uninstall
// string and no log beside a setup program here. It copies the log's two folders into the context
// even when they are empty, replacing "stale". ProposeFolders afterwards fills only the emptied
// ones with defaults.
TEST_F(StartupTest, EarlierLogGivesTheFoldersEvenEmptyOnes) {
    app::CInstallApp context;
    TempFolder installed;
    const std::wstring program = installed / L"Sawline.exe";
    ASSERT_TRUE(::CopyFileW(StandIn(L"6.5.8.0").c_str(), program.c_str(), FALSE));
    uninstallString.Remove();
    const std::wstring log = installed / L"Uninstall.ulog";

    struct Case {
        std::wstring installPath;
        std::wstring shortcutPath;
    };
    // The log keeps only folders that still exist.
    TempFolder menu;
    // The first case names two folders that exist; the second gives both paths empty.
    const Case cases[] = {
        {installed.path(), menu.path()},
        {L"", L""},
    };
    for (const auto& c : cases) {
        {
            ASSERT_TRUE(records::LogWriter().Write(log, records::InstallLog(), {}, c.installPath, c.shortcutPath,
                                                   L"Kerfline 6.05h 6.5.8.0"));
        }
        context.installFolder = L"stale";
        context.startMenuFolder = L"stale";
        context.DetectInstallation(program);
        EXPECT_EQ(context.installedState, app::OlderVersion);
        EXPECT_EQ(context.installFolder, c.installPath);
        EXPECT_EQ(context.startMenuFolder, c.shortcutPath);
        // Empty folders get the same defaults as without a log, while a non-empty install folder
        // taken from the log is kept.
        context.ProposeFolders();
        if (c.installPath.empty()) {
            EXPECT_EQ(context.installFolder,
                      SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Quillon & Ferris\\" + lang::ProductFolderName());
            EXPECT_EQ(context.startMenuFolder,
                      SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\Quillon & Ferris\\" + lang::ProductFolderName());
        } else {
            EXPECT_EQ(context.installFolder, c.installPath);
        }
    }

    // A newer copy reads no log: only the folders are emptied.
    context.installFolder = L"kept";
    // FALSE allows overwriting the older copy, so the same path now holds a newer version.
    ASSERT_TRUE(::CopyFileW(StandIn(L"6.6.0.0").c_str(), program.c_str(), FALSE));
    context.DetectInstallation(program);
    EXPECT_EQ(context.installedState, app::NewerVersion);
    EXPECT_EQ(context.installFolder, L"kept");
    // previousInstall still has no install path, which shows that no log was read for the newer
    // copy.
    EXPECT_TRUE(context.previousInstall.installPath().empty());
}

}  // namespace
