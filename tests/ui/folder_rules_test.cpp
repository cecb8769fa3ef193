/*
 * Tests the path rules of the folder picker: matching a sub-folder at a path's end, extending a
 * path with that sub-folder, cleaning sub-folder names, moving between absolute paths and paths
 * relative to a root parent, finding the deepest existing folder, and checking typed text. Most
 * tests are tables of cases, each run through an EXPECT that prints the input when it fails. The
 * tests that touch the disk build folders inside a TempFolder. The CheckTypedPath table makes a
 * scratch folder current and checks after every call that it stayed current. The last test fixes
 * the thread locale so the system's error texts can be compared as strings.
 */
#include "ui/folder_rules.h"

#include "support/temp_folder.h"
#include "winutil/scope_guard.h"
#include "winutil/system_error.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::TempFolder;

namespace {

// Shared inputs: a maker folder, a product folder, the two joined as a two-component sub-folder,
// and a Start menu path used as the root parent.
const std::wstring kQf = L"Quillon & Ferris";
const std::wstring kProduct = L"Sawline 6";
const std::wstring kQfProduct = kQf + L"\\" + kProduct;
const std::wstring kStartMenu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";

// A path of exactly `length` characters ending in "\<tail>".
std::wstring PathOfLength(size_t length, const std::wstring& tail) {
    // Example: length 259 with tail "Sawline 6" gives filler 259 - 3 - 9 - 1 = 246, and 3 + 246 +
    // 1 + 9 = 259 characters. Callers must pass a length of at least tail.size() + 4, since filler
    // is unsigned.
    std::wstring head = L"C:\\";
    const size_t filler = length - head.size() - tail.size() - 1;
    return head + std::wstring(filler, L'x') + L"\\" + tail;
}

// The buffer starts zero-filled, so the returned string ends at the first null character written.
std::wstring CurrentFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, buffer);
    return buffer;
}

// Makes a folder current for one test and restores the previous one.
class CurrentFolderScope {
public:
    // The previous folder is read in the initialiser, before the constructor body changes the
    // current folder.
    explicit CurrentFolderScope(const std::wstring& folder) : previous_(CurrentFolder()) {
        ::SetCurrentDirectoryW(folder.c_str());
    }
    ~CurrentFolderScope() { ::SetCurrentDirectoryW(previous_.c_str()); }

private:
    // Restored in the destructor, so it is also restored when a test ends early on a failed
    // ASSERT.
    std::wstring previous_;
};

// One row for TrailingMatchCount: the backslash-separated components, the path to test, and how
// many components the path must end with.
struct MatchCase {
    std::wstring components;
    std::wstring path;
    int expected;
};

// The count is for whole components, ignoring case, and only when the path has another component
// before them. Example: kQfProduct against "...\Quillon & Ferris\Sawline 6" gives 2.
TEST(TrailingMatchCount, CountsTheSubfolderComponentsThePathEndsWith) {
    const MatchCase cases[] = {
        {kProduct, L"C:\\Program Files (x86)\\Quillon & Ferris\\Sawline 6", 1},
        {kQfProduct, L"C:\\Program Files (x86)\\Quillon & Ferris\\Sawline 6", 2},
        {kProduct, L"D:\\Apps", 0},
        // Only a part of the sub-folder, or the other part, is no match.
        {kQfProduct, L"C:\\Program Files\\Quillon & Ferris", 0},
        {kQfProduct, L"C:\\Program Files\\Sawline 6", 0},
        // Letter case does not count; trailing backslashes are ignored.
        {L"SAWLINE 6", L"c:\\apps\\sawline 6", 1},
        {L"quillon & ferris\\SAWLINE 6\\", L"C:\\Apps\\Quillon & Ferris\\Sawline 6\\", 2},
        // Whole names only.
        {kProduct, L"C:\\Apps\\My Sawline 6", 0},
        {kProduct, L"C:\\Apps\\Sawline 66", 0},
        // The path needs a component before the matched ones.
        {kProduct, L"Sawline 6", 0},
        {kQfProduct, L"Quillon & Ferris\\Sawline 6", 0},
        {kProduct, L"C:\\Sawline 6", 1},
        {kProduct, L"\\\\server\\share\\Sawline 6", 1},
        // Nothing to match.
        {L"", L"C:\\Apps", 0},
        {L"\\", L"C:\\Apps", 0},
        {kProduct, L"", 0},
        {kProduct, L"C:\\", 0},
        // Up to 259 characters take part; longer strings give 0.
        {kProduct, PathOfLength(259, kProduct), 1},
        {kProduct, PathOfLength(260, kProduct), 0},
        {std::wstring(259, L'x'), L"C:\\" + std::wstring(259, L'x'), 0},
        {std::wstring(250, L'y') + L"\\" + kProduct, L"C:\\" + std::wstring(250, L'y') + L"\\" + kProduct, 0},
    };
    // The failure message copies each wchar_t into a char. This reads well for the ASCII names
    // used here.
    for (const auto& c : cases) {
        EXPECT_EQ(ui::TrailingMatchCount(c.components, c.path), c.expected)
            << "components \"" << std::string(c.components.begin(), c.components.end()) << "\", path length "
            << c.path.size();
    }
}

// One row for the path functions. Tests that take no sub-folder leave it empty, and `expected` is
// the wanted result.
struct SuggestCase {
    std::wstring path;
    std::wstring subfolder;
    std::wstring rootParent;
    std::wstring expected;
};

// Suggest appends only the part of the sub-folder that the path does not already end with.
// Example: "E:\A\B" ends in "B", the first component of "B\C\D", so only "C\D" is added.
TEST(Suggest, AppendsWhatThePathDoesNotEndWithYet) {
    // 259 - 9 - 1 = 249 characters, so appending "\Sawline 6" (10 characters) reaches exactly 259.
    // The row with one more "x" would reach 260, so it stays unchanged.
    const std::wstring sawlineAt259 = PathOfLength(259 - kProduct.size() - 1, L"Apps");
    const std::wstring programs = kStartMenu + L"\\Programs";
    const SuggestCase cases[] = {
        // Already there: nothing is appended.
        {L"C:\\Program Files (x86)\\Quillon & Ferris\\Sawline 6", kProduct, L"",
         L"C:\\Program Files (x86)\\Quillon & Ferris\\Sawline 6"},
        {L"D:\\Apps\\Sawline 6", kProduct, L"", L"D:\\Apps\\Sawline 6"},
        {L"D:\\Apps\\sawline 6", kProduct, L"", L"D:\\Apps\\sawline 6"},
        // A folder elsewhere gets the product folder.
        {L"D:\\Apps", kProduct, L"", L"D:\\Apps\\Sawline 6"},
        {L"D:\\Apps\\", kProduct, L"", L"D:\\Apps\\Sawline 6"},
        {L"D:\\", kProduct, L"", L"D:\\Sawline 6"},
        // A path ending in the maker folder gets only the product folder;
        // elsewhere both; a path holding the whole sub-folder nothing.
        {L"C:\\Program Files\\Quillon & Ferris", kQfProduct, L"", L"C:\\Program Files\\Quillon & Ferris\\Sawline 6"},
        {L"C:\\Program Files\\QUILLON & FERRIS\\", kQfProduct, L"",
         L"C:\\Program Files\\QUILLON & FERRIS\\Sawline 6"},
        {L"C:\\Program Files", kQfProduct, L"", L"C:\\Program Files\\Quillon & Ferris\\Sawline 6"},
        {L"C:\\Program Files\\Quillon & Ferris\\Sawline 6", kQfProduct, L"",
         L"C:\\Program Files\\Quillon & Ferris\\Sawline 6"},
        {L"E:\\A\\B", L"B\\C\\D", L"", L"E:\\A\\B\\C\\D"},
        {L"E:\\A\\B\\C", L"B\\C\\D", L"", L"E:\\A\\B\\C\\D"},
        // No suggestion: the path stays, relative or not.
        {L"D:\\Apps", L"", L"", L"D:\\Apps"},
        {kStartMenu + L"\\Programs", L"", kStartMenu, kStartMenu + L"\\Programs"},
        // What does not fit in 259 characters is not appended.
        {sawlineAt259, kProduct, L"", sawlineAt259 + L"\\Sawline 6"},
        {sawlineAt259 + L"x", kProduct, L"", sawlineAt259 + L"x"},
        // Below the root parent the proposal is relative to it.
        {programs, kProduct, kStartMenu, L"Programs\\Sawline 6"},
        {programs + L"\\", kQfProduct, kStartMenu, L"Programs\\Quillon & Ferris\\Sawline 6"},
        {programs + L"\\Quillon & Ferris\\Sawline 6", kProduct, kStartMenu, L"Programs\\Quillon & Ferris\\Sawline 6"},
        {L"c:\\programdata\\microsoft\\windows\\start menu\\Programs", kProduct, kStartMenu, L"Programs\\Sawline 6"},
        {kStartMenu, kProduct, kStartMenu, L"Sawline 6"},
        // Outside it (a sibling with a longer name too) it stays absolute.
        {L"C:\\Elsewhere", kProduct, kStartMenu, L"C:\\Elsewhere\\Sawline 6"},
        {kStartMenu + L" Extra\\Programs", kProduct, kStartMenu, kStartMenu + L" Extra\\Programs\\Sawline 6"},
    };
    // With a root parent given, a result that lies under it is expected relative to it, as with
    // "Programs\Sawline 6".
    for (const auto& c : cases) {
        EXPECT_EQ(ui::Suggest(c.path, c.subfolder, c.rootParent), c.expected)
            << std::string(c.path.begin(), c.path.end()) << " + " << std::string(c.subfolder.begin(), c.subfolder.end());
    }
}

// An empty expected value means the argument was rejected outright. Otherwise extra backslashes
// and trailing dots are removed from each component.
TEST(CleanSubfolder, DropsSuggestionsThatAreNoFolderNames) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {kProduct, kProduct},
        {kQfProduct, kQfProduct},
        {L"Kerfline 6", L"Kerfline 6"},
        {L"Sawline 6...", kProduct},
        {L"\\Quillon & Ferris\\\\Sawline 6\\", kQfProduct},
        {L"Quillon & Ferris.\\Sawline 6", kQfProduct},
        {L"Saw*line", L""},
        {L"Sawline?", L""},
        {L"Saw|line", L""},
        {L"Saw<line>", L""},
        {L"Saw\"line", L""},
        {L"Saw/line", L""},
        {L"Saw\tline", L""},
        {L"C:\\Sawline", L""},
        {L"..", L""},
        {L"..\\Sawline 6", L""},
        {L"Quillon & Ferris\\.\\Sawline 6", L""},
        {L"", L""},
    };
    // Each pair holds the argument and the cleaned sub-folder CleanSubfolder must return for it.
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(ui::CleanSubfolder(argument), expected) << std::string(argument.begin(), argument.end());
    }
}

// The root parent itself gives an empty string. A trailing backslash on either argument does not
// matter, and text containing ".." or an already relative path is returned unchanged.
TEST(RelativeForm, GivesFoldersBelowTheStartMenuRelativeToIt) {
    const std::wstring programs = kStartMenu + L"\\Programs";
    const SuggestCase cases[] = {
        {programs + L"\\Sawline 6", L"", kStartMenu, L"Programs\\Sawline 6"},
        {programs + L"\\Quillon & Ferris\\Sawline 6\\", L"", kStartMenu + L"\\", L"Programs\\Quillon & Ferris\\Sawline 6"},
        {L"C:\\PROGRAMDATA\\Microsoft\\Windows\\Start Menu\\Programs", L"", kStartMenu, L"Programs"},
        {kStartMenu, L"", kStartMenu, L""},
        {kStartMenu + L"\\", L"", kStartMenu, L""},
        // Outside the Start menu, or without a root parent: unchanged.
        {L"C:\\Users\\Public\\Desktop", L"", kStartMenu, L"C:\\Users\\Public\\Desktop"},
        {kStartMenu + L"X\\Programs", L"", kStartMenu, kStartMenu + L"X\\Programs"},
        {programs + L"\\..\\..\\Templates", L"", kStartMenu, programs + L"\\..\\..\\Templates"},
        {programs, L"", L"", programs},
        {L"Programs\\Sawline 6", L"", kStartMenu, L"Programs\\Sawline 6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::RelativeForm(c.path, c.rootParent), c.expected) << std::string(c.path.begin(), c.path.end());
    }
}

// The reverse of RelativeForm: relative text is joined to the root parent, empty text gives the
// root parent, and absolute text or an empty root parent leaves the text as it is.
TEST(StartPath, ReadsRelativeProposalsAgainstTheRootParent) {
    EXPECT_EQ(ui::StartPath(L"Programs\\Sawline 6", kStartMenu), kStartMenu + L"\\Programs\\Sawline 6");
    EXPECT_EQ(ui::StartPath(L"", kStartMenu), kStartMenu);
    EXPECT_EQ(ui::StartPath(L"C:\\Elsewhere\\Sawline 6", kStartMenu), L"C:\\Elsewhere\\Sawline 6");
    EXPECT_EQ(ui::StartPath(L"D:\\Apps\\Sawline 6", L""), L"D:\\Apps\\Sawline 6");
}

// Relative or empty text gives an empty result, or the root parent when one is given. A bare drive
// becomes its root.
TEST(InitialPath, KeepsAbsoluteFoldersOnly) {
    const SuggestCase cases[] = {
        {L"D:\\Apps\\Sawline 6", L"", L"", L"D:\\Apps\\Sawline 6"},
        {L"D:", L"", L"", L"D:\\"},
        {L"Apps\\Sawline 6", L"", L"", L""},
        {L"", L"", L"", L""},
        {L"Apps", L"", kStartMenu + L"\\Programs", kStartMenu + L"\\Programs"},
        {L"", L"", kStartMenu + L"\\Programs", kStartMenu + L"\\Programs"},
        {L"D:\\Apps", L"", kStartMenu + L"\\Programs", L"D:\\Apps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::InitialPath(c.path, c.rootParent), c.expected) << std::string(c.path.begin(), c.path.end());
    }
}

// The walk goes up past missing folders and past file.txt, which exists but is not a folder. A
// relative start or an empty start gives an empty result.
TEST(DeepestExistingFolder, WalksUpToAnExistingFolder) {
    TempFolder temp;
    ::CreateDirectoryW((temp / L"Apps").c_str(), nullptr);
    temp.WriteFile(L"file.txt", "not a folder");
    EXPECT_EQ(ui::DeepestExistingFolder(temp / L"Apps\\Quillon & Ferris\\Sawline 6"), temp / L"Apps");
    EXPECT_EQ(ui::DeepestExistingFolder(temp / L"Apps"), temp / L"Apps");
    EXPECT_EQ(ui::DeepestExistingFolder(temp / L"file.txt\\Sawline 6"), temp.path());
    EXPECT_EQ(ui::DeepestExistingFolder(L"nowhere\\Sawline 6"), L"");
    EXPECT_EQ(ui::DeepestExistingFolder(L""), L"");
    // A start longer than 259 characters selects nothing.
    const std::wstring longStart = temp / std::wstring(260 - temp.path().size(), L'z');
    ASSERT_GE(longStart.size(), 260u);
    EXPECT_EQ(ui::DeepestExistingFolder(longStart), L"");
}

// A default-constructed `error` means the text must be accepted, and only then is `path` compared.
struct TypedCase {
    std::wstring text;
    std::wstring rootParent;
    std::error_code error;
    std::wstring path;  // when accepted
};

// The tests compare std::error_code values, so CheckTypedPath must return both the same category
// and the same value: an HRESULT for over-long text and a Win32 code for a bad path.
const std::error_code kTooLong = winutil::HresultCode(static_cast<HRESULT>(0x800700CE));
const std::error_code kBadPath = winutil::Win32ErrorCode(ERROR_BAD_PATHNAME);  // 161

// The root parent and the scratch current folder are both real folders under the temporary folder.
// Relative text can therefore be resolved, and "outside the root parent" can be tested against
// Work.
TEST(CheckTypedPath, QualifiesOrRefusesWhatWasTyped) {
    TempFolder temp;
    const std::wstring startMenu = temp / L"Start Menu";
    ::CreateDirectoryW(startMenu.c_str(), nullptr);
    ::CreateDirectoryW((startMenu + L"\\Programs").c_str(), nullptr);
    const std::wstring work = temp / L"Work";
    ::CreateDirectoryW(work.c_str(), nullptr);
    CurrentFolderScope current(work);

    // Built by the same rule as in PathOfLength, so "x" appended to it gives exactly 260
    // characters.
    const std::wstring at259 = PathOfLength(259, L"Sawline 6");
    const TypedCase cases[] = {
        // Length: 259 characters fit, 260 do not.
        {at259, L"", {}, at259},
        {at259 + L"x", L"", kTooLong, L""},
        {std::wstring(300, L' '), L"", kTooLong, L""},
        // Blanks and a trailing backslash go; a bare drive is its root.
        {L"  D:\\Apps\\Sawline 6\\  ", L"", {}, L"D:\\Apps\\Sawline 6"},
        {L"D:", L"", {}, L"D:\\"},
        {L"D:\\", L"", {}, L"D:\\"},
        // Empty: the current folder. Relative: read against it.
        {L"", L"", {}, work},
        {L"   ", L"", {}, work},
        {L"New\\Sawline 6", L"", {}, work + L"\\New\\Sawline 6"},
        // Read against the current folder only, never searched for along
        // the program's and the system's folders.
        {L"system32", L"", {}, work + L"\\system32"},
        {L"ui_tests.exe", L"", {}, work + L"\\ui_tests.exe"},
        // Wildcards and characters no name may hold.
        {L"D:\\Apps\\Sawline*", L"", kBadPath, L""},
        {L"D:\\Apps\\Saw?line", L"", kBadPath, L""},
        {L"D:\\Apps\\Saw|line", L"", kBadPath, L""},
        {L"D:\\Apps\\Saw\"line\"", L"", kBadPath, L""},
        {L"D:\\Apps\\Saw:line", L"", kBadPath, L""},
        // With a root parent: relative texts lie below it, and nothing
        // outside it is accepted.
        {L"Programs\\Sawline 6", startMenu, {}, startMenu + L"\\Programs\\Sawline 6"},
        {L"Programs", startMenu, {}, startMenu + L"\\Programs"},
        {L".", startMenu, {}, startMenu},
        {startMenu + L"\\programs\\Quillon & Ferris\\Sawline 6", startMenu, {},
         startMenu + L"\\programs\\Quillon & Ferris\\Sawline 6"},
        {L"..\\Sawline 6", startMenu, kBadPath, L""},
        {work, startMenu, kBadPath, L""},
        {startMenu + L" Extra\\Sawline 6", startMenu, kBadPath, L""},
        {L"", startMenu, kBadPath, L""},  // the current folder is outside
        {L"Programs\\Saw*", startMenu, kBadPath, L""},
    };
    for (const auto& c : cases) {
        const ui::TypedPathCheck check = ui::CheckTypedPath(c.text, c.rootParent);
        EXPECT_EQ(check.error, c.error) << std::string(c.text.begin(), c.text.end());
        // A non-zero error_code is a refusal, so the path is only checked for accepted rows.
        if (!c.error) {
            EXPECT_TRUE(check.accepted());
            EXPECT_EQ(check.path, c.path) << std::string(c.text.begin(), c.text.end());
        }
        // Runs after every case, refused ones too: CheckTypedPath must not leave the process's
        // current folder changed.
        EXPECT_EQ(CurrentFolder(), work) << "current folder restored";
    }
}

// The root parent's own parent does not exist, so resolving the relative text against it must
// fail.
TEST(CheckTypedPath, MissingRootParentIsRefusedWithTheSystemsCode) {
    TempFolder temp;
    const ui::TypedPathCheck check = ui::CheckTypedPath(L"Programs\\Sawline 6", temp / L"missing\\Start Menu");
    EXPECT_FALSE(check.accepted());
    // Either not-found code is accepted, and the message is printed if neither matches.
    EXPECT_TRUE(check.error == winutil::Win32ErrorCode(ERROR_PATH_NOT_FOUND) ||
                check.error == winutil::Win32ErrorCode(ERROR_FILE_NOT_FOUND))
        << check.error.message();
}

TEST(SystemErrorText, SystemTextsOfTheRefusals) {
    // The system's English texts (Wine's wording), whatever the host's
    // language; no line end is left at their end.
    const LCID previous = ::GetThreadLocale();
    // Set up before the locale is changed, so the previous locale is restored when the test leaves
    // this scope.
    winutil::ScopeExit restore([previous] { ::SetThreadLocale(previous); });
    ::SetThreadLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT));
    EXPECT_EQ(winutil::SystemErrorText(kBadPath), L"Path is invalid.");
    EXPECT_EQ(winutil::SystemErrorText(kTooLong), L"File name is too long.");
    // A code without text: the text of E_FAIL; a failure of another kind too.
    EXPECT_EQ(winutil::SystemErrorText(0x2000FFFF), L"Call failed.");
    EXPECT_EQ(winutil::SystemErrorText(std::make_error_code(std::errc::io_error)), L"Call failed.");
}

}  // namespace
