// Which log entries the uninstaller acts on, in which order, and what it
// leaves alone.
#include "uninstaller/plan.h"

#include "engine/destination.h"
#include "formats/product_places.h"
#include "records/log_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <set>

using namespace uninstaller;
using formats::LogEntry;
using K = formats::LogEntryKind;

namespace {

// The installation folder of every plan here. kMenu, the Start-menu folder the log's header names,
// lies below kPrograms.
const std::wstring kInstall = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
const std::wstring kPrograms = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const std::wstring kMenu = kPrograms + L"\\Quillon & Ferris\\Kerfline 6";
const std::wstring kPublicDesktop = L"C:\\users\\Public\\Desktop";
const std::wstring kShared = L"C:\\ProgramData\\Quillon & Ferris\\Sawline";
const std::wstring kUserShared = L"C:\\users\\me\\AppData\\Roaming\\Quillon & Ferris\\Sawline";
const std::wstring kKeyText =
    L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sawline 6";

const std::wstring kUserPrograms = L"C:\\users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
const std::wstring kUserDesktop = L"C:\\users\\me\\Desktop";

// Programs and desktop folders are where shortcuts may lie. The data roots are where shared data
// and samples may lie. The system folders are never removed, even when the log says it created
// them.
MachineFolders Machine() {
    MachineFolders m;
    m.programs = {kPrograms, kUserPrograms};
    m.desktops = {kPublicDesktop, kUserDesktop};
    m.dataRoots = {L"C:\\Program Files",   L"C:\\Program Files\\Common Files", L"C:\\ProgramData",
                   L"C:\\users\\me\\AppData\\Roaming", L"C:\\users\\Public\\Documents", L"C:\\users\\me\\Documents",
                   kPublicDesktop,        kUserDesktop};
    m.systemFolders = {L"C:\\windows", L"C:\\windows\\system32", L"C:\\Program Files", L"C:\\Program Files\\Common Files",
                       L"C:\\ProgramData", L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
                       L"C:\\users\\me", L"C:\\users", L"C:\\users\\me\\AppData\\Roaming",
                       L"C:\\users\\Public\\Documents", L"C:\\users\\me\\Documents", kPrograms, kUserPrograms,
                       kPublicDesktop, kUserDesktop, L"C:\\users\\me\\Temp"};
    return m;
}

// Plans as the uninstaller does. The places come from the installation folder, the menu folder,
// the machine and the log itself. The uninstaller and its log are named so the plan can hold them
// back for the end.
Plan PlanOf(const std::list<LogEntry>& entries) {
    return BuildPlan(entries, PlacesOf(kInstall, kMenu, Machine(), entries), kKeyText, Machine().systemFolders,
                     kInstall + L"\\Uninstall.exe", kInstall + L"\\Uninstall.ulog");
}

// A log as the setup program writes it for a first installation.
std::list<LogEntry> TypicalLog() {
    // Each entry is a kind, a path, whether the installation really made it, and a number that is
    // -1 for entries that are not files. As the later test names them, 3 is shared data and 4 a
    // sample.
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

// Shortcuts come first, then files, then the file types and uninstall key, each group in reverse
// log order, then the product path and the folders. Folders are ordered deepest first: kMenu,
// seven levels below C:, leads. kShared and kInstall are both three deep, and kShared, logged
// later, comes first.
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
    // Materials.sdb is logged as kind 3 and is kept rather than removed, so it never shows up as a
    // step.
    EXPECT_EQ(plan.kept, std::vector<std::wstring>{kShared + L"\\Materials.sdb"});
    // The uninstaller and its log go last, once it no longer runs from there.
    EXPECT_EQ(plan.lastFiles,
              (std::vector<std::wstring>{kInstall + L"\\Uninstall.exe", kInstall + L"\\Uninstall.ulog"}));
    EXPECT_TRUE(plan.refused.empty());
}

// Each log holds one entry that must land in refused and yield no step of its own. The uninstall
// key and product path steps appear even though the log has no entry of those kinds.
TEST(RemovalPlan, RefusesEverythingOutsideTheProductsPlaces) {
    struct Case {
        LogEntry entry;
        const char* why;
    };
    // The sibling case shows that the check compares whole path elements and not a text prefix:
    // kInstall followed by " Other" starts with kInstall's text but is not below it.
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
        // Shared data and samples outside the places a payload may give them.
        {{K::InstalledFile, L"C:\\windows\\Fonts\\Sawline.ttf", true, 3}, "shared data in the Windows folder"},
        {{K::InstalledFile, L"C:\\ProgramData\\Sawline.sdb", true, 3}, "shared data in the data root itself"},
        {{K::InstalledFile, kPublicDesktop + L"\\Table.saw", true, 4}, "a sample on the desktop itself"},
        {{K::InstalledFile, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\x.exe", true, 4},
         "a sample in a system folder below a data root"},
        {{K::InstalledFile, L"C:\\ProgramData\\Microsoft\\x.sdb", true, 3},
         "shared data in a folder that holds a system folder"},
        {{K::InstalledFile, L"D:\\Fixed\\Sawline.sdb", true, 3}, "shared data in a fixed folder"},
        {{K::InstalledFile, L"C:\\Temp\\Kerfline Examples\\Table.saw", true, 4}, "a sample outside the data roots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::list<LogEntry> entries{c.entry};
        const Plan plan = PlanOf(entries);
        // ASSERT rather than EXPECT, so front() is read only when exactly one entry was refused.
        ASSERT_EQ(plan.refused.size(), 1u);
        EXPECT_EQ(plan.refused.front().path, c.entry.path);
        // Only the registration, which the removal checks against the
        // installation folder.
        const std::vector<Step> registration = {{StepKind::UninstallKey, L""}, {StepKind::ProductPath, L""}};
        EXPECT_EQ(plan.steps, registration);
    }
}

// Entries whose made flag is false give no step. Of two spellings of one file, only the later,
// upper-case one is planned, because planning runs from the log's end. A path logged once as kind
// 3 stays kept even when a later entry names it as a plain file.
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

// A header folder counts only when it lies strictly below one of Machine()'s Programs folders.
// Anything else, including a Programs folder itself or a relative path, leaves startMenuFolder
// empty.
TEST(RemovalPlan, StartMenuFolderOfTheHeaderCountsOnlyBelowAProgramsFolder) {
    const struct {
        std::wstring header;
        std::wstring expected;
    } cases[] = {
        {kMenu, kMenu},
        {kUserPrograms + L"\\Kerfline", kUserPrograms + L"\\Kerfline"},
        {kPrograms, L""},                 // the Programs folder itself
        {L"C:\\Windows\\Start Menu", L""},
        {L"C:\\Windows", L""},
        {L"", L""},
        {L"Programs\\Kerfline", L""},     // relative
    };
    for (const auto& c : cases) {
        // With no log entries, only the header and the machine decide the places.
        const formats::ProductPlaces places = PlacesOf(kInstall, c.header, Machine(), {});
        EXPECT_EQ(places.startMenuFolder, c.expected) << c.header;
    }
    // The folder entry of a Start-menu folder that was not accepted is
    // refused.
    const Plan plan = BuildPlan(std::list<LogEntry>{{K::CreatedFolder, L"C:\\Windows\\Start Menu", true, -1}},
                                PlacesOf(kInstall, L"C:\\Windows\\Start Menu", Machine(), {}), kKeyText,
                                Machine().systemFolders, L"", L"");
    // Empty uninstaller and log paths are passed because this plan needs neither.
    EXPECT_EQ(plan.refused.size(), 1u);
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

// A list of paths is hashed by PathTextKey: two paths share a key exactly
// when they are the same path as text.
TEST(RemovalPlan, PathTextKeyIsEqualExactlyForTheSamePath) {
    // For local drive paths, case, forward or back slashes, and a trailing separator do not
    // matter. A trailing dot, another drive, an element boundary and a .. element all still do.
    const struct {
        std::wstring a, b;
        bool same;
    } cases[] = {
        {L"C:\\K\\a.txt", L"C:\\K\\a.txt", true},
        {L"C:\\K\\a.txt", L"c:\\k\\A.TXT", true},
        {L"C:\\K\\a.txt", L"C:/K/a.txt", true},
        {L"C:\\K\\Sub", L"C:\\K\\Sub\\", true},
        {L"C:\\", L"c:/", true},
        {L"C:\\K\\a.txt", L"C:\\K\\a.txt.", false},
        {L"C:\\K\\a.txt", L"D:\\K\\a.txt", false},
        {L"C:\\K\\a", L"C:\\Ka", false},
        {L"C:\\K\\a.txt", L"C:\\K\\b.txt", false},
        // Not local drive paths: only the very same text.
        {L"\\\\host\\share\\a", L"\\\\host\\share\\a", true},
        {L"\\\\host\\share\\a", L"\\\\HOST\\share\\a", false},
        {L"K\\a.txt", L"k\\a.txt", false},
        {L"C:\\K\\..\\a", L"C:\\a", false},
        {L"|C:\\K", L"C:\\K", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SamePathText(c.a, c.b), c.same) << c.a << L" / " << c.b;
        // The key must agree with SamePathText on every pair, since the plan sets paths apart by
        // their keys.
        EXPECT_EQ(PathTextKey(c.a) == PathTextKey(c.b), c.same) << c.a << L" / " << c.b;
    }
}

// Every path once in the plan however the log spells it, and a kept file
// never among the removed ones, over a log of many entries.
TEST(RemovalPlan, NamesEachPathOnceWhateverItsSpelling) {
    // 3000 files follow, then 1500 entries for the even indices spelt in upper case with forward
    // slashes.
    std::list<LogEntry> entries{{K::CreatedFolder, kInstall, true, -1},
                                {K::CreatedFolder, kInstall + L"\\Data", true, -1}};
    for (int i = 0; i < 3000; ++i)
        entries.push_back({K::InstalledFile, kInstall + L"\\Data\\f" + std::to_wstring(i) + L".txt", true, 0});
    // An update's entries over the same files, spelt otherwise.
    for (int i = 0; i < 3000; i += 2)
        entries.push_back({K::InstalledFile, kInstall + L"/DATA/F" + std::to_wstring(i) + L".TXT", true, 0});
    // The Data folder is named again in lower case with a trailing separator, so it must not
    // become a third folder step.
    entries.push_back({K::CreatedFolder, kInstall + L"\\data\\", true, -1});
    entries.push_back({K::InstalledFile, kShared + L"\\Materials.sdb", true, 3});
    // The shared file is named again as a plain kind 0 file in another spelling, yet it must stay
    // only in kept.
    entries.push_back({K::InstalledFile, kShared + L"/MATERIALS.SDB", true, 0});
    const Plan plan = PlanOf(entries);
    std::size_t files = 0, folders = 0;
    std::set<std::wstring> keys;
    for (const Step& step : plan.steps) {
        files += step.kind == StepKind::File;
        folders += step.kind == StepKind::Folder;
        // Registration steps have empty paths and are left out of the key check. Every other step
        // must add a new key, so any second spelling of a planned path fails here.
        if (!step.path.empty()) EXPECT_TRUE(keys.insert(PathTextKey(step.path)).second) << step.path;
        EXPECT_FALSE(SamePathText(step.path, kShared + L"\\Materials.sdb")) << step.path;
    }
    EXPECT_EQ(files, 3000u);
    EXPECT_EQ(folders, 2u);
    // The last spelling of each comes first: the log is planned from its end.
    EXPECT_EQ(plan.steps.front(), (Step{StepKind::File, kInstall + L"/DATA/F2998.TXT"}));
    EXPECT_EQ(plan.kept, std::vector<std::wstring>{kShared + L"\\Materials.sdb"});
}

// Leading blanks are skipped. A quoted program ends at its closing quote, and what follows is
// dropped. An unquoted command is taken whole, blanks included. An unclosed quote runs to the end,
// and blanks alone give an empty program.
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

namespace {

// The shell folders of Machine() by CSIDL, as the setup program asks for them.
std::wstring MachineShellFolder(int csidl) {
    // Maps CSIDL numbers to the matching folders of Machine(). A number not listed gives an empty
    // string.
    static const std::map<int, std::wstring> folders = {
        {0x26, L"C:\\Program Files"},          {0x2B, L"C:\\Program Files\\Common Files"},
        {0x23, L"C:\\ProgramData"},            {0x1A, L"C:\\users\\me\\AppData\\Roaming"},
        {0x2E, L"C:\\users\\Public\\Documents"}, {0x05, L"C:\\users\\me\\Documents"},
        {0x19, kPublicDesktop},               {0x10, kUserDesktop},
        {0x24, L"C:\\windows"},                {0x25, L"C:\\windows\\system32"},
    };
    const auto found = folders.find(csidl);
    return found == folders.end() ? std::wstring() : found->second;
}

// The log entries of a first installation of one file: every folder from
// the deepest folder of the machine that holds it down to the file's folder
// is created, then the file is placed.
std::list<LogEntry> FirstInstallation(const std::wstring& file, std::int32_t kind) {
    // Collects every folder the machine defines, so the deepest one holding the file can be found.
    const MachineFolders machine = Machine();
    std::vector<std::wstring> known = machine.systemFolders;
    for (const auto* list : {&machine.programs, &machine.desktops, &machine.dataRoots})
        known.insert(known.end(), list->begin(), list->end());
    // Index 3 is just past a drive root such as C:\, so a file under no known folder has folders
    // created from the drive's first level.
    std::size_t start = 3;  // below the drive root when no folder holds it
    for (const std::wstring& folder : known)
        if (formats::IsAtOrBelow(file, folder)) start = std::max(start, folder.size() + 1);
    std::list<LogEntry> entries;
    // Each later backslash ends one more folder, so the entries run from the shallowest created
    // folder to the file's own folder.
    for (std::size_t end = file.find(L'\\', start); end != std::wstring::npos; end = file.find(L'\\', end + 1))
        entries.emplace_back(K::CreatedFolder, file.substr(0, end), true, -1);
    entries.emplace_back(K::InstalledFile, file, true, kind);
    return entries;
}

}  // namespace

// Makers' manifests with shared data and samples in different places: what
// the setup program places and logs, the uninstaller cleans (removes, or
// keeps as shared data), and the next setup run carries in its log; the
// packer warns about exactly the lines left behind.
TEST(MakersPlaces, WhatTheSetupProgramPlacesTheUninstallerCleans) {
    // The kind numbers the log gives shared data and samples.
    constexpr std::int32_t kShared = 3, kSample = 4;
    const struct {
        const char16_t* destination;
        std::int32_t kind;
        bool cleaned;
    } cases[] = {
        {u"<CommonData>\\Quillon & Ferris\\Sawline", kShared, true},  // the demo's
        {u"<UserData>\\Quillon & Ferris\\Sawline", kShared, true},
        {u"<SamplePath>", kSample, true},
        {u"<CommonData>\\Fugenwerk", kShared, true},
        {u"<UserData>\\Fugenwerk\\Planer\\Profiles", kShared, true},
        {u"<CommonDocuments>\\Fugenwerk Projects", kSample, true},
        {u"<Documents>\\Fugenwerk", kShared, true},
        {u"<SamplePath>\\Advanced", kSample, true},
        {u"<CommonDesktop>\\Fugenwerk Samples", kSample, true},
        {u"<Desktop>\\Fugenwerk", kSample, true},
        {u"<ProgramFiles>\\Fugenwerk\\Data", kShared, true},
        {u"<ProgramCommon>\\Fugenwerk", kShared, true},
        {u"<InstallPath>\\Data", kShared, true},
        {u"<InstallPath>", kSample, true},
        // The system's folders themselves, and folders that are not the
        // product's to clean.
        {u"<CommonData>", kShared, false},
        {u"<Documents>", kSample, false},
        {u"<CommonDesktop>\\", kSample, false},
        {u"<WinDir>\\Fugenwerk", kShared, false},
        {u"<System>", kShared, false},
        {u"<Temporary>", kSample, false},
        {u"D:\\Fugenwerk\\Data", kShared, false},
    };
    for (const auto& c : cases) {
        // Copies each char16_t unit into a wchar_t to get the text the resolver takes.
        const std::wstring destination(c.destination, c.destination + std::char_traits<char16_t>::length(c.destination));
        SCOPED_TRACE(testing::PrintToString(destination));
        // The check works on the manifest's destination text before it is resolved.
        EXPECT_EQ(formats::IsCleanedDataDestination(c.destination), c.cleaned);

        // The resolver gets the installation folder, the samples folder name, a temporary folder,
        // the shell folders of Machine(), and place facts left at their defaults for every path.
        engine::DestinationResolver resolver(kInstall, L"Kerfline Examples", L"C:\\users\\me\\Temp\\quillon_{1}",
                                             MachineShellFolder, {},
                                             [](const std::wstring&) { return engine::PlaceFacts{}; });
        // The file lies directly in the resolved destination, so its folder is the destination
        // itself.
        const std::wstring file = resolver.ResolveDestination(destination) + L"\\Data.bin";
        const std::list<LogEntry> entries = FirstInstallation(file, c.kind);

        // The uninstaller, from the log alone.
        const Plan plan = PlanOf(entries);
        // Only the file entry is looked for. A destination that is not cleaned must have that
        // entry refused.
        const bool fileRefused = std::any_of(plan.refused.begin(), plan.refused.end(),
                                             [&](const LogEntry& e) { return e.path == file; });
        EXPECT_EQ(fileRefused, !c.cleaned);
        if (c.cleaned) {
            EXPECT_TRUE(plan.refused.empty());
            // Shared data must be kept and a sample removed as a file step. Either way, every
            // folder the installation created must get a folder step.
            if (c.kind == kShared) {
                EXPECT_EQ(plan.kept, std::vector<std::wstring>{file});
            } else {
                EXPECT_NE(std::find(plan.steps.begin(), plan.steps.end(), Step{StepKind::File, file}), plan.steps.end());
            }
            for (const LogEntry& entry : entries)
                if (entry.kind == K::CreatedFolder)
                    EXPECT_NE(std::find(plan.steps.begin(), plan.steps.end(), Step{StepKind::Folder, entry.path}),
                              plan.steps.end())
                        << testing::PrintToString(entry.path);
        }

        // The setup program's writer, from the payload's file: the places
        // in which the next run keeps this run's entries.
        records::LogWriter writer;
        // The writer gets the same machine folders and learns the file is payload data. The places
        // it derives must hold the file exactly when the uninstaller cleans it, so the next run
        // carries the entries the uninstaller will act on.
        writer.SetPlaceRoots(Machine());
        writer.AddDataFile(file);
        const formats::ProductPlaces places = writer.PlacesFor(entries, kInstall, kMenu);
        for (const LogEntry& entry : entries)
            if (entry.kind == K::InstalledFile)
                EXPECT_EQ(formats::IsInProductPlaces(places, entry, kKeyText), c.cleaned);
    }
}


namespace {

// A log of an application's shape (64,000 files in folders of 32, three
// levels deep, the folders' entries before their files): every file is
// planned once, under its own path, and every folder after the files.
TEST(RemovalPlan, PlansEveryFileOfALargeLog) {
    // 64000 files in folders of 32 fill 2000 leaf folders. Each leaf number is split into a =
    // leaf/169, b = leaf/13%13 and c = leaf%13, so a runs from a0 to a11.
    std::list<LogEntry> entries{{K::CreatedFolder, kInstall, true, -1}};
    std::vector<std::wstring> files;
    const std::size_t count = 64000, perFolder = 32, branch = 13;
    std::wstring lastFolder;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t leaf = n / perFolder;
        const std::wstring a = kInstall + L"\\a" + std::to_wstring(leaf / (branch * branch));
        const std::wstring b = a + L"\\b" + std::to_wstring(leaf / branch % branch);
        const std::wstring c = b + L"\\c" + std::to_wstring(leaf % branch);
        // All three folder entries are logged each time the leaf changes, so the log names a and b
        // many times. The plan must still give each folder only one step.
        if (c != lastFolder) {
            for (const std::wstring* folder : {&a, &b, &c}) entries.push_back({K::CreatedFolder, *folder, true, -1});
            lastFolder = c;
        }
        // Every third file gets another extension, so the names do not all end alike.
        files.push_back(c + L"\\file" + std::to_wstring(n) + (n % 3 == 2 ? L".bin" : L".txt"));
        entries.push_back({K::InstalledFile, files.back(), true, 0});
    }
    const Plan plan = PlanOf(entries);
    std::vector<std::wstring> planned;
    std::set<std::wstring> folders;
    for (const Step& step : plan.steps) {
        if (step.kind == StepKind::File) planned.push_back(step.path);
        if (step.kind == StepKind::Folder) EXPECT_TRUE(folders.insert(PathTextKey(step.path)).second) << step.path;
    }
    // Last entry first.
    std::reverse(planned.begin(), planned.end());
    EXPECT_EQ(planned, files);
    // kInstall is the shallowest folder, so its step is the very last.
    EXPECT_EQ(plan.steps.back().path, kInstall);
    EXPECT_TRUE(plan.refused.empty());
}

}  // namespace
