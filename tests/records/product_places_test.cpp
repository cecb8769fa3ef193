#include "records/product_places.h"

#include <gtest/gtest.h>

namespace {

using records::LogEntry;
using K = records::LogEntryKind;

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
    for (const Case& c : cases) EXPECT_EQ(records::IsLocalDrivePath(c.path), c.local) << testing::PrintToString(std::wstring(c.path));
}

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
        EXPECT_EQ(records::IsAtOrBelow(c.path, c.folder), c.below)
            << testing::PrintToString(std::wstring(c.path)) << " in " << testing::PrintToString(std::wstring(c.folder));
}

TEST(ProductPlaces, EntriesByKind) {
    records::ProductPlaces places;
    places.installFolder = L"C:\\Program Files\\Quillon & Ferris\\Kerfline 6";
    places.startMenuFolder = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quillon & Ferris\\Kerfline 6";
    places.shortcutRoots = {L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", L"C:\\users\\Public\\Desktop"};
    places.dataFolders = {L"C:\\ProgramData\\Quillon & Ferris\\Sawline"};
    const std::wstring key = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sawline 6";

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
        EXPECT_EQ(records::IsInProductPlaces(places, entry, key), c.inside)
            << static_cast<int>(c.kind) << " " << testing::PrintToString(std::wstring(c.path));
    }
}

}  // namespace
