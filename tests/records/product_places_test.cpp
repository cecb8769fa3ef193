/*
 * Checks the rules that decide which paths and log entries belong to a product. IsLocalDrivePath
 * and IsAtOrBelow are the path tests the others rely on. IsInProductPlaces judges one entry
 * against a ProductPlaces and the uninstall key, and IsStillInPlace judges an earlier entry in
 * another language's samples folder through a probe function that plays the file system.
 * KeepProductEntries applies both rules to a list of earlier entries, and DataFolderOf picks a
 * shared file's folder using the data roots and system folders of a PlaceRoots.
 */
#include "formats/product_places.h"

#include "records/log_format.h"

#include <gtest/gtest.h>

#include <list>
#include <map>

namespace {

using formats::LogEntry;
using K = formats::LogEntryKind;

// Only a drive letter, a colon and a separator followed by plain elements are accepted, with
// either slash and with or without a trailing separator. A bare drive, drive-relative, rooted,
// relative, UNC and device paths are refused, as are "." or ".." elements, empty elements, a colon
// after the drive, wildcards, line feeds and the empty path.
TEST(ProductPlaces, LocalDrivePaths) {
    struct Case {
        const wchar_t* path;
        bool local;
    } cases[] = {
        {L"C:\\", true},
        {L"C:\\Program Files\\Quillon & Ferris", true},
        {L"d:/Apps/Kerfline 6/", true},
        {L"C:", false},
        {L"C:relative", false},
        {L"\\Windows", false},
        {L"relative\\dir", false},
        {L"\\\\host\\share\\file", false},
        {L"\\\\?\\C:\\Windows", false},
        {L"\\\\.\\PhysicalDrive0", false},
        {L"C:\\a\\..\\Windows", false},
        {L"C:\\a\\.\\b", false},
        {L"C:\\a\\\\b", false},
        {L"C:\\a\\file.txt:stream", false},
        {L"C:\\a\\*.exe", false},
        {L"C:\\a\nb", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(formats::IsLocalDrivePath(c.path), c.local) << testing::PrintToString(std::wstring(c.path));
}

// Cases cover case-insensitive matching, a trailing separator on the folder, the folder itself
// counting as at, a prefix that ends mid-element (Kerfline 60), a drive root that holds everything
// on its drive, a path that climbs out with "..", and UNC paths, which are refused even when the
// text matches.
TEST(ProductPlaces, AtOrBelowComparesWholeElementsWithoutCase) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        bool below;
    } cases[] = {
        {L"C:\\Apps\\Kerfline 6\\a.exe", L"C:\\Apps\\Kerfline 6", true},
        {L"c:\\apps\\KERFLINE 6", L"C:\\Apps\\Kerfline 6\\", true},
        {L"C:\\Apps\\Kerfline 60\\a.exe", L"C:\\Apps\\Kerfline 6", false},
        {L"C:\\Apps", L"C:\\Apps\\Kerfline 6", false},
        {L"C:\\Apps\\x", L"C:\\", true},
        {L"D:\\Apps\\Kerfline 6\\a.exe", L"C:\\Apps\\Kerfline 6", false},
        {L"C:\\Apps\\Kerfline 6\\..\\..\\Windows\\x", L"C:\\Apps\\Kerfline 6", false},
        {L"\\\\host\\share\\Apps\\Kerfline 6\\a", L"\\\\host\\share\\Apps", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formats::IsAtOrBelow(c.path, c.folder), c.below)
            << testing::PrintToString(std::wstring(c.path)) << " in " << testing::PrintToString(std::wstring(c.folder));
}

TEST(ProductPlaces, EntriesByKind) {
    formats::ProductPlaces places;
    places.installFolder = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
    places.startMenuFolder = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon & Ferris\\Kerfline 6";
    places.shortcutRoots = {L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", L"C:\\users\\Public\\Desktop"};
    places.dataFolders = {L"C:\\ProgramData\\Quillon & Ferris\\Sawline"};
    const std::wstring key = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sawline 6";

    // A folder above the install folder is accepted because it was made on the way, but not the
    // drive root or Windows. Files count inside the install or data folders, the install folder
    // path included; a menu shortcut with no path (one never made) counts; a desktop shortcut
    // needs a .lnk name, in any case, under a shortcut root; the key must be the one given; and
    // file types only the fixed text.
    struct Case {
        K kind;
        const wchar_t* path;
        bool inside;
    } cases[] = {
        {K::CreatedFolder, L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Lang", true},
        {K::CreatedFolder, L"C:\\Program Files\\Quillon & Ferris", true},  // made on the way
        {K::CreatedFolder, L"C:\\", false},
        {K::CreatedFolder, L"C:\\Windows", false},
        {K::CreatedFolder, L"C:\\ProgramData\\Quillon & Ferris\\Sawline\\Machines", true},
        {K::InstalledFile, L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Kerfline.exe", true},
        {K::InstalledFile, L"C:\\ProgramData\\Quillon & Ferris\\Sawline\\Machines.sdb", true},
        {K::InstalledFile, L"C:\\Windows\\System32\\kernel32.dll", false},
        {K::InstalledFile, L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\..\\..\\x.dll", false},
        {K::InstalledFile, L"\\\\host\\share\\x.dll", false},
        {K::InstalledFile, L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6", true},
        {K::MenuShortcut, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon & Ferris\\Kerfline 6\\Kerfline 6.05h.lnk", true},
        {K::MenuShortcut, L"", true},
        {K::DesktopShortcut, L"C:\\users\\Public\\Desktop\\Kerfline 6.05h.LNK", true},
        {K::DesktopShortcut, L"C:\\users\\Public\\Desktop\\evil.exe", false},
        {K::UninstallShortcut, L"C:\\Windows\\x.lnk", false},
        {K::UninstallKey, key.c_str(), true},
        {K::UninstallKey, L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
        {K::FileTypes, L"HKEY_CLASSES_ROOT\\...", true},
        {K::FileTypes, L"HKEY_CLASSES_ROOT\\exefile", false},
    };
    for (const Case& c : cases) {
        const LogEntry entry(c.kind, c.path, true, -1);
        EXPECT_EQ(formats::IsInProductPlaces(places, entry, key), c.inside)
            << static_cast<int>(c.kind) << " " << testing::PrintToString(std::wstring(c.path));
    }
}

// The samples folders of other languages: an earlier entry there is carried
// only while what it names is there, as what it recorded, reached through
// real folders and no link.
TEST(ProductPlaces, EarlierEntriesInAnotherLanguagesSamplesFolder) {
    using formats::PathKind;
    // The second samples folder is a link in the machine map below, so nothing reached through it
    // may be kept.
    const std::wstring desktop = L"C:\\users\\Public\\Desktop";
    const std::wstring english = desktop + L"\\Kerfline Examples";
    const std::vector<std::wstring> folders{english, desktop + L"\\Exemples Sawline"};
    // The file system of the case, by path; anything else is missing.
    const std::map<std::wstring, PathKind> machine{
        {english, PathKind::Folder},
        {english + L"\\Table.saw", PathKind::File},
        {english + L"\\Old", PathKind::Folder},
        {english + L"\\Old\\Chair.saw", PathKind::File},
        {english + L"\\Linked", PathKind::Link},
        {english + L"\\Linked\\hosts", PathKind::File},
        {english + L"\\File.saw", PathKind::File},
        {desktop + L"\\Exemples Sawline", PathKind::Link},
        {desktop + L"\\Exemples Sawline\\Door.saw", PathKind::File},
    };
    // A path missing from the map probes as Missing, so every path the map does not name counts as
    // gone.
    const auto probe = [&machine](const std::wstring& path) {
        const auto found = machine.find(path);
        return found == machine.end() ? PathKind::Missing : found->second;
    };

    // An entry is kept only when the probe shows its path as the kind it recorded, with no link in
    // any folder from the samples folder down to it; trailing separators on files, "..", folders
    // above or beside the samples folders, and shortcut kinds are all refused.
    struct Case {
        const char* what;
        K kind;
        std::wstring path;
        bool kept;
    } cases[] = {
        {"a sample still there", K::InstalledFile, english + L"\\Table.saw", true},
        {"a sample below a subfolder", K::InstalledFile, english + L"\\Old\\Chair.saw", true},
        {"the samples folder itself, created", K::CreatedFolder, english, true},
        {"a created subfolder", K::CreatedFolder, english + L"\\Old\\", true},
        {"a sample the user deleted", K::InstalledFile, english + L"\\Drawer.saw", false},
        {"a folder the user removed", K::CreatedFolder, english + L"\\Gone", false},
        {"a file recorded as a folder", K::CreatedFolder, english + L"\\File.saw", false},
        {"a folder recorded as a file", K::InstalledFile, english + L"\\Old", false},
        {"a file behind a link inside the folder", K::InstalledFile, english + L"\\Linked\\hosts", false},
        {"the link itself", K::CreatedFolder, english + L"\\Linked", false},
        {"a samples folder that is itself a link", K::InstalledFile, desktop + L"\\Exemples Sawline\\Door.saw",
         false},
        {"the desktop above the samples folders", K::CreatedFolder, desktop, false},
        {"a file beside the samples folders", K::InstalledFile, desktop + L"\\Kerfline Examples.saw", false},
        {"a path climbing out", K::InstalledFile, english + L"\\..\\..\\x.dll", false},
        {"a file named with a trailing separator", K::InstalledFile, english + L"\\Table.saw\\", false},
        {"a shortcut kind", K::DesktopShortcut, english + L"\\Table.saw", false},
    };
    for (const Case& c : cases) {
        const LogEntry entry(c.kind, c.path, true, 4);
        EXPECT_EQ(formats::IsStillInPlace(entry, folders, probe), c.kept) << c.what;
    }
    // Without a way to look, nothing is carried from there.
    EXPECT_FALSE(formats::IsStillInPlace(LogEntry(K::InstalledFile, english + L"\\Table.saw", true, 4), folders,
                                         nullptr));
    // Nor from folders that are not the product's.
    EXPECT_FALSE(formats::IsStillInPlace(LogEntry(K::InstalledFile, english + L"\\Table.saw", true, 4), {}, probe));
}

// The carry rule as the writer applies it: this run's places as before, and
// the other languages' samples folders while their content is there.
TEST(ProductPlaces, KeepProductEntriesCarriesOtherLanguagesSamples) {
    // The data folder given is the French samples folder, while English is passed separately as
    // another language's folder, so only English entries depend on the probe.
    formats::ProductPlaces places;
    places.installFolder = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
    places.dataFolders = {L"C:\\users\\Public\\Desktop\\Exemples Sawline"};
    const std::wstring english = L"C:\\users\\Public\\Desktop\\Kerfline Examples";
    const auto probe = [&](const std::wstring& path) {
        return path == english ? formats::PathKind::Folder
               : path == english + L"\\Table.saw" ? formats::PathKind::File
                                                  : formats::PathKind::Missing;
    };
    std::list<LogEntry> previous{
        {K::InstalledFile, places.installFolder + L"\\Gone.dll", true, 0},  // this run's place: kept as it is
        {K::CreatedFolder, english, true, -1},
        {K::InstalledFile, english + L"\\Table.saw", true, 4},
        {K::InstalledFile, english + L"\\Chair.saw", true, 4},
        {K::InstalledFile, L"C:\\Windows\\win.ini", true, 0},
    };
    // The key passed is empty, and the only other-language folder is English.
    formats::KeepProductEntries(previous, places, L"", {english}, probe);
    std::vector<std::wstring> kept;
    for (const LogEntry& entry : previous) kept.push_back(entry.path);
    // Gone.dll is kept without a probe because it lies in this run's install folder, Chair.saw is
    // dropped because the probe reports it missing, and win.ini is dropped as lying outside every
    // place; survivors keep their order.
    EXPECT_EQ(kept, (std::vector<std::wstring>{places.installFolder + L"\\Gone.dll", english,
                                               english + L"\\Table.saw"}));
}

// The folder of a shared data or sample file is one of the product's places
// only inside the installation, or below a data root with no system folder
// between them, and holding none.
TEST(ProductPlaces, DataFolderOfASharedOrSampleFile) {
    // Some data roots are also system folders, so a file right in a root, or below a system folder
    // that lies inside a root, gets no folder.
    formats::PlaceRoots roots;
    roots.dataRoots = {L"C:\\ProgramData", L"C:\\users\\Public\\Desktop", L"C:\\Program Files",
                       L"C:\\Program Files\\Common Files"};
    roots.systemFolders = {L"C:\\ProgramData", L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
                           L"C:\\users", L"C:\\users\\Public\\Desktop", L"C:\\Program Files",
                           L"C:\\Program Files\\Common Files", L"C:\\windows"};
    // The install folder is accepted as a place of its own, regardless of the roots.
    const std::wstring install = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
    const struct {
        const wchar_t* file;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\ProgramData\\Fugenwerk\\Planer\\a.sdb", L"C:\\ProgramData\\Fugenwerk\\Planer"},
        {L"c:/programdata/Fugenwerk/a.sdb", L"c:/programdata/Fugenwerk"},
        {L"C:\\users\\Public\\Desktop\\Kerfline Examples\\Table.saw", L"C:\\users\\Public\\Desktop\\Kerfline Examples"},
        {L"C:\\Program Files\\Common Files\\Fugenwerk\\a.dll", L"C:\\Program Files\\Common Files\\Fugenwerk"},
        {L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Data\\a.sdb",
         L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6\\Data"},
        {L"C:\\ProgramData\\a.sdb", L""},                                   // in the root itself
        {L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\a.lnk", L""},  // below a system folder
        {L"C:\\ProgramData\\Microsoft\\a.sdb", L""},                      // holds a system folder
        {L"C:\\windows\\Fugenwerk\\a.sdb", L""},                          // below no data root
        {L"D:\\Fugenwerk\\a.sdb", L""},
        {L"C:\\ProgramData\\Fugenwerk\\..\\..\\windows\\a.sdb", L""},     // climbs out
        {L"\\\\host\\share\\a.sdb", L""},
        {L"C:\\ProgramData\\Fugenwerk\\", L""},                           // a folder, no file
    };
    // The folder comes back as the file's path text minus its last element, slashes and letter
    // case unchanged, or empty when refused.
    for (const auto& c : cases)
        EXPECT_EQ(formats::DataFolderOf(c.file, install, roots), c.folder) << testing::PrintToString(std::wstring(c.file));
}

}  // namespace
