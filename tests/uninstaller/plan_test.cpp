// Which log entries the uninstaller acts on, in which order, and what it
// leaves alone.
#include "uninstaller/plan.h"

#include <gtest/gtest.h>

#include <list>

using namespace uninstaller;
using records::LogEntry;
using K = records::LogEntryKind;

namespace {

const std::wstring kInstall = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
const std::wstring kPrograms = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::wstring kMenu = kPrograms + L"\\Quillon & Ferris\\Kerfline 6";
const std::wstring kPublicDesktop = L"C:\\users\\Public\\Desktop";
const std::wstring kShared = L"C:\\ProgramData\\Quillon & Ferris\\Sawline";
const std::wstring kUserShared = L"C:\\users\\me\\AppData\\Roaming\\Quillon & Ferris\\Sawline";
const std::wstring kKeyText =
    L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sawline 6";

MachineFolders Machine() {
    MachineFolders m;
    m.commonPrograms = kPrograms;
    m.userPrograms = L"C:\\users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    m.commonDesktop = kPublicDesktop;
    m.userDesktop = L"C:\\users\\me\\Desktop";
    m.commonData = L"C:\\ProgramData";
    m.userData = L"C:\\users\\me\\AppData\\Roaming";
    m.systemFolders = {L"C:\\windows", L"C:\\windows\\system32", L"C:\\Program Files", L"C:\\ProgramData",
                       L"C:\\users\\me", L"C:\\users", m.userData, m.commonPrograms, m.userPrograms,
                       m.commonDesktop, m.userDesktop, L"C:\\users\\me\\Temp"};
    return m;
}

records::ProductPlaces Places() {
    return PlacesOf(kInstall, kMenu, Machine(), {L"Kerfline Examples", L"Exemples Sawline"});
}

Plan PlanOf(const std::list<LogEntry>& entries) {
    return BuildPlan(entries, Places(), kKeyText, Machine().systemFolders, kInstall + L"\\Uninstall.exe",
                     kInstall + L"\\Uninstall.ulog");
}

// A log as the setup program writes it for a first installation.
std::list<LogEntry> TypicalLog() {
    return {
        {K::CreatedFolder, L"C:\\Program Files\\Quillon & Ferris", true, -1},
        {K::CreatedFolder, kInstall, true, -1},
        {K::CreatedFolder, kInstall + L"\\Lang", true, -1},
        {K::InstalledFile, kInstall + L"\\Lang\\Sawline_fr.lng", true, 0},
        {K::InstalledFile, kInstall + L"\\Lang\\Sawline_en.lng", true, 0},
        {K::InstalledFile, kInstall + L"\\Uninstall.exe", true, 2},
        {K::CreatedFolder, L"C:\\ProgramData\\Quillon & Ferris", true, -1},
        {K::CreatedFolder, kShared, true, -1},
        {K::InstalledFile, kShared + L"\\Materials.sdb", true, 3},
        {K::CreatedFolder, kPublicDesktop + L"\\Kerfline Examples", true, -1},
        {K::InstalledFile, kPublicDesktop + L"\\Kerfline Examples\\Table.saw", true, 4},
        {K::InstalledFile, kInstall + L"\\Sawline.exe", true, 1},
        {K::CreatedFolder, kPrograms + L"\\Quillon & Ferris", true, -1},
        {K::CreatedFolder, kMenu, true, -1},
        {K::MenuShortcut, kMenu + L"\\Kerfline 6.05h.lnk", true, -1},
        {K::UninstallShortcut, kMenu + L"\\Uninstall Kerfline.lnk", true, -1},
        {K::DesktopShortcut, kPublicDesktop + L"\\Kerfline 6.05h.lnk", true, -1},
        {K::UninstallKey, L"", true, -1},
        {K::FileTypes, L"", true, -1},
    };
}

TEST(RemovalPlan, RemovesInReverseOrderByKindAndKeepsSharedData) {
    const Plan plan = PlanOf(TypicalLog());
    const std::vector<Step> expected = {
        {StepKind::Shortcut, kPublicDesktop + L"\\Kerfline 6.05h.lnk"},
        {StepKind::Shortcut, kMenu + L"\\Uninstall Kerfline.lnk"},
        {StepKind::Shortcut, kMenu + L"\\Kerfline 6.05h.lnk"},
        {StepKind::File, kInstall + L"\\Sawline.exe"},
        {StepKind::File, kPublicDesktop + L"\\Kerfline Examples\\Table.saw"},
        {StepKind::File, kInstall + L"\\Lang\\Sawline_en.lng"},
        {StepKind::File, kInstall + L"\\Lang\\Sawline_fr.lng"},
        {StepKind::FileTypes, L""},
        {StepKind::UninstallKey, L""},
        {StepKind::ProductPath, L""},
        // Deepest first; among equals, the last created first.
        {StepKind::Folder, kMenu},
        {StepKind::Folder, kPrograms + L"\\Quillon & Ferris"},
        {StepKind::Folder, kPublicDesktop + L"\\Kerfline Examples"},
        {StepKind::Folder, kInstall + L"\\Lang"},
        {StepKind::Folder, kShared},
        {StepKind::Folder, kInstall},
        {StepKind::Folder, L"C:\\ProgramData\\Quillon & Ferris"},
        {StepKind::Folder, L"C:\\Program Files\\Quillon & Ferris"},
    };
    EXPECT_EQ(plan.steps, expected);
    EXPECT_EQ(plan.kept, std::vector<std::wstring>{kShared + L"\\Materials.sdb"});
    // The uninstaller and its log go last, once it no longer runs from there.
    EXPECT_EQ(plan.lastFiles,
              (std::vector<std::wstring>{kInstall + L"\\Uninstall.exe", kInstall + L"\\Uninstall.ulog"}));
    EXPECT_TRUE(plan.refused.empty());
}

TEST(RemovalPlan, RefusesEverythingOutsideTheProductsPlaces) {
    struct Case {
        LogEntry entry;
        const char* why;
    };
    const Case cases[] = {
        {{K::InstalledFile, L"C:\\Windows\\System32\\kernel32.dll", true, 0}, "system file"},
        {{K::InstalledFile, L"C:\\windows\\win.ini", true, 1}, "system file, main program kind"},
        {{K::CreatedFolder, L"C:\\Windows\\System32", true, -1}, "system folder"},
        {{K::CreatedFolder, L"C:\\Windows", true, -1}, "Windows folder"},
        {{K::InstalledFile, kInstall + L"\\..\\..\\Other\\x.dll", true, 0}, "climbs out with .."},
        {{K::InstalledFile, L"Lang\\Sawline_fr.lng", true, 0}, "relative path"},
        {{K::InstalledFile, L"\\\\server\\share\\Kerfline 6\\x.dll", true, 0}, "network path"},
        {{K::InstalledFile, L"\\\\?\\" + kInstall + L"\\x.dll", true, 0}, "device path"},
        {{K::InstalledFile, kInstall + L"\\x.dll:stream", true, 0}, "stream"},
        {{K::InstalledFile, kInstall + L" Other\\x.dll", true, 0}, "sibling sharing the name's start"},
        {{K::MenuShortcut, kMenu + L"\\Kerfline.exe", true, -1}, "shortcut that is no .lnk"},
        {{K::DesktopShortcut, L"C:\\Windows\\Desktop.lnk", true, -1}, "shortcut outside the roots"},
        {{K::UninstallKey, L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", true, -1},
         "another key"},
        {{K::FileTypes, L"HKEY_CLASSES_ROOT\\exefile", true, -1}, "another class"},
        // Folders the system owns, though above the product's places.
        {{K::CreatedFolder, L"C:\\ProgramData", true, -1}, "shared data root"},
        {{K::CreatedFolder, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu", true, -1}, "above Programs"},
        {{K::CreatedFolder, kPrograms, true, -1}, "Programs itself"},
        {{K::CreatedFolder, L"C:\\Program Files", true, -1}, "Program Files"},
        {{K::CreatedFolder, L"C:\\", true, -1}, "drive root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::list<LogEntry> entries{c.entry};
        const Plan plan = PlanOf(entries);
        ASSERT_EQ(plan.refused.size(), 1u);
        EXPECT_EQ(plan.refused.front().path, c.entry.path);
        // Only the registration, which the removal checks against the
        // installation folder.
        const std::vector<Step> registration = {{StepKind::UninstallKey, L""}, {StepKind::ProductPath, L""}};
        EXPECT_EQ(plan.steps, registration);
    }
}

TEST(RemovalPlan, LeavesWhatTheInstallationDidNotMake) {
    const std::list<LogEntry> entries = {
        // A file not placed and a shortcut never created are not the product's.
        {K::InstalledFile, kInstall + L"\\Lang\\Sawline_de.lng", false, 0},
        {K::MenuShortcut, L"", false, -1},
        {K::DesktopShortcut, kPublicDesktop + L"\\Kerfline 6.05h.lnk", false, -1},
        // Named twice (an earlier run's entry kept by the merge, in another case).
        {K::InstalledFile, kInstall + L"\\Sawline.exe", true, 1},
        {K::InstalledFile, kInstall + L"\\SAWLINE.EXE", true, 1},
        // Placed as data that every user may have changed, and named again as
        // a plain file: it stays.
        {K::InstalledFile, kUserShared + L"\\Settings.cfg", true, 3},
        {K::InstalledFile, kUserShared + L"\\Settings.cfg", true, 0},
    };
    const Plan plan = PlanOf(entries);
    const std::vector<Step> expected = {{StepKind::File, kInstall + L"\\SAWLINE.EXE"},
                                        {StepKind::UninstallKey, L""},
                                        {StepKind::ProductPath, L""}};
    EXPECT_EQ(plan.steps, expected);
    EXPECT_EQ(plan.kept, std::vector<std::wstring>{kUserShared + L"\\Settings.cfg"});
    EXPECT_TRUE(plan.refused.empty());
}

TEST(RemovalPlan, StartMenuFolderOfTheHeaderCountsOnlyBelowAProgramsFolder) {
    const struct {
        std::wstring header;
        std::wstring expected;
    } cases[] = {
        {kMenu, kMenu},
        {Machine().userPrograms + L"\\Kerfline", Machine().userPrograms + L"\\Kerfline"},
        {kPrograms, L""},                 // the Programs folder itself
        {L"C:\\Windows\\Start Menu", L""},
        {L"C:\\Windows", L""},
        {L"", L""},
        {L"Programs\\Kerfline", L""},     // relative
    };
    for (const auto& c : cases) {
        const records::ProductPlaces places = PlacesOf(kInstall, c.header, Machine(), {});
        EXPECT_EQ(places.startMenuFolder, c.expected) << c.header;
    }
    // The folder entry of a Start-menu folder that was not accepted is
    // refused.
    const Plan plan = BuildPlan({{K::CreatedFolder, L"C:\\Windows\\Start Menu", true, -1}},
                                PlacesOf(kInstall, L"C:\\Windows\\Start Menu", Machine(), {}), kKeyText,
                                Machine().systemFolders, L"", L"");
    EXPECT_EQ(plan.refused.size(), 1u);
}

TEST(RemovalPlan, DataFoldersAreTheProductsOwnBelowTheSharedRootsAndTheSamplesFolders) {
    const records::ProductPlaces places = Places();
    const std::vector<std::wstring> expected = {
        kShared, kUserShared, kPublicDesktop + L"\\Kerfline Examples", kPublicDesktop + L"\\Exemples Sawline",
        L"C:\\users\\me\\Desktop\\Kerfline Examples", L"C:\\users\\me\\Desktop\\Exemples Sawline"};
    EXPECT_EQ(places.dataFolders, expected);
    // A name that is no plain folder name gives no folder.
    EXPECT_EQ(PlacesOf(kInstall, kMenu, Machine(), {L"..\\..\\Windows"}).dataFolders.size(), 2u);
}

TEST(RemovalPlan, ElementsCheckedForLinksLieBelowTheDeepestTrustedRoot) {
    const std::vector<std::wstring> roots = {L"C:\\Program Files", L"C:\\ProgramData", L"D:\\",
                                             L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"};
    const struct {
        std::wstring path;
        std::vector<std::wstring> expected;
    } cases[] = {
        {kInstall + L"\\Lang\\a.lng",
         {L"C:\\Program Files\\Quillon & Ferris", kInstall, kInstall + L"\\Lang", kInstall + L"\\Lang\\a.lng"}},
        {kMenu + L"\\a.lnk", {kPrograms + L"\\Quillon & Ferris", kMenu, kMenu + L"\\a.lnk"}},
        {L"D:\\Apps\\K\\a.exe", {L"D:\\Apps", L"D:\\Apps\\K", L"D:\\Apps\\K\\a.exe"}},
        {L"C:\\ProgramData\\Q\\", {L"C:\\ProgramData\\Q"}},
        {L"relative\\a.exe", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ElementsToCheck(c.path, roots), c.expected) << c.path;
}

TEST(RemovalPlan, ProgramOfAnUninstallCommand) {
    const struct {
        std::wstring command;
        std::wstring program;
    } cases[] = {
        {L"\"C:\\Program Files\\K 6\\Uninstall.exe\"", L"C:\\Program Files\\K 6\\Uninstall.exe"},
        {L"  \"C:\\K\\Uninstall.exe\" /quiet", L"C:\\K\\Uninstall.exe"},
        {L"C:\\Program Files\\K 6\\Uninstall.exe", L"C:\\Program Files\\K 6\\Uninstall.exe"},
        {L"\"C:\\K\\Uninstall.exe", L"C:\\K\\Uninstall.exe"},
        {L"   ", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramOfCommand(c.command), c.program) << c.command;
}

}  // namespace
