#include "formats/install_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using formats::IsAcceptableInstallFolder;
using formats::IsAtOrAboveAny;

const std::wstring kWindows = L"C:\\windows";

// A machine's folders as the shell names them.
const std::vector<std::wstring> kSystemFolders = {
    kWindows,
    L"C:\\windows\\system32",
    L"C:\\Program Files",
    L"C:\\Program Files\\Common Files",
    L"C:\\ProgramData",
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    L"C:\\users\\Public\\Desktop",
    L"C:\\users\\me",
    L"C:\\users\\me\\AppData\\Roaming",
    L"C:\\users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
    L"C:\\users\\me\\Desktop",
    L"C:\\users",
    L"C:\\users\\me\\Temp\\",
    L"",  // a folder the shell could not name
};

TEST(InstallFolder, OnlyALocalFolderClearOfTheSystemsFolders) {
    const struct {
        std::wstring folder;
        bool acceptable;
    } cases[] = {
        {L"C:\\Program Files\\Quillon & Ferris\\Sawline 6", true},
        {L"C:\\Program Files\\Quillon & Ferris\\Sawline 6\\", true},
        {L"c:/program files/Quillon & Ferris", true},
        {L"D:\\Apps\\Kerfline", true},
        {L"D:\\Kerfline", true},
        {L"C:\\users\\me\\Temp\\qutest_1\\Kerfline 6", true},
        {L"C:\\users\\me\\Desktop\\Kerfline", true},  // below a system folder, not above
        // Drive roots.
        {L"C:\\", false},
        {L"C:\\\\", false},
        {L"D:/", false},
        {L"C:", false},
        // System folders themselves, whatever the spelling.
        {L"C:\\Program Files", false},
        {L"C:\\PROGRAM FILES\\", false},
        {L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu", false},
        {L"C:\\users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\", false},
        {L"C:\\users\\me", false},
        {L"C:\\users\\me\\Temp", false},
        {L"C:\\windows", false},
        // Above system folders.
        {L"C:\\users", false},
        {L"C:\\users\\me\\AppData", false},
        {L"C:\\ProgramData\\Microsoft", false},
        // Inside the Windows folder, even where no listed folder is.
        {L"C:\\Windows\\Kerfline", false},
        {L"c:/WINDOWS/Fonts/Kerfline", false},
        // Network, device and relative paths, and paths that are not plain.
        {L"\\\\server\\share\\Kerfline", false},
        {L"//server/share/Kerfline", false},
        {L"\\\\?\\C:\\Apps\\Kerfline", false},
        {L"\\\\.\\C:\\Apps\\Kerfline", false},
        {L"\\Apps\\Kerfline", false},
        {L"Kerfline 6", false},
        {L"C:Kerfline", false},
        {L"C:\\Apps\\..\\windows", false},
        {L"C:\\Apps\\.\\Kerfline", false},
        {L"C:\\Apps\\Kerf*line", false},
        {L"C:\\Apps\\Kerfline:stream", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptableInstallFolder(c.folder, kSystemFolders, kWindows), c.acceptable) << c.folder;
}

TEST(InstallFolder, WindowsFolderIsCheckedOnlyWhenKnown) {
    // Without any known folder only the form and the drive root count.
    EXPECT_TRUE(IsAcceptableInstallFolder(L"C:\\windows\\Kerfline", {}, L""));
    EXPECT_TRUE(IsAcceptableInstallFolder(L"C:\\Program Files", {}, L""));
    EXPECT_FALSE(IsAcceptableInstallFolder(L"C:\\", {}, L""));
    // The Windows folder alone refuses itself and everything inside it.
    EXPECT_FALSE(IsAcceptableInstallFolder(L"C:\\windows", {}, kWindows));
    EXPECT_FALSE(IsAcceptableInstallFolder(L"C:\\windows\\Kerfline", {}, kWindows));
    EXPECT_TRUE(IsAcceptableInstallFolder(L"C:\\windows2\\Kerfline", {}, kWindows));
}

TEST(InstallFolder, AtOrAboveComparesWholeElements) {
    const struct {
        std::wstring folder;
        bool atOrAbove;
    } cases[] = {
        {L"C:\\users", true},
        {L"C:\\USERS\\ME\\", true},
        {L"C:\\users\\me\\Desktop\\Kerfline", false},
        {L"C:\\use", false},               // a prefix of a name is no ancestor
        {L"C:\\users\\me\\Temp2", false},  // nor is a longer name
        {L"D:\\users", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAtOrAboveAny(c.folder, kSystemFolders), c.atOrAbove) << c.folder;
}

}  // namespace
