/*
 * Tests the winutil path helpers. Paths that do not exist are compared by their text alone, while
 * existing files are compared through the file system (hard links, case and separators). A
 * relative path is resolved against the current directory, which one test changes for the whole
 * process and sets back at the end. ParentFolder, FileStem and ModulePath are checked on fixed
 * strings and on this test program.
 */
#include "winutil/paths.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

using testing_support::TempFolder;
using winutil::SamePath;

namespace {

struct LexicalCase {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
};

// None of these paths exist: the answer comes from the paths alone.
TEST(SamePath, PathsOfMissingObjectsCompareByElementsWithoutCase) {
    // Each pair differs only in case, in the kind of separator, or in doubled or trailing
    // separators, unless it is meant to differ. A different drive, server or last element
    // ("File.tx"), or a missing last element, makes the pair different.
    const LexicalCase cases[] = {
        {L"C:\\Nowhere\\Qu\\File.txt", L"C:\\Nowhere\\Qu\\File.txt", true},
        {L"C:\\Nowhere\\Qu\\File.txt", L"c:/nowhere/QU/file.TXT", true},
        {L"C:\\Nowhere\\Qu\\File.txt", L"C:\\Nowhere\\\\Qu\\File.txt\\", true},
        {L"C:\\Nowhere\\Qu\\File.txt", L"C:\\Nowhere\\Qu\\File.tx", false},
        {L"C:\\Nowhere\\Qu\\File.txt", L"C:\\Nowhere\\Qu", false},
        {L"C:\\Nowhere\\Qu\\File.txt", L"D:\\Nowhere\\Qu\\File.txt", false},
        {L"\\\\server\\share\\a", L"//SERVER/share/A", true},
        {L"\\\\server\\share\\a", L"\\\\other\\share\\a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << std::string(c.a, c.a + wcslen(c.a)) << " vs "
                                              << std::string(c.b, c.b + wcslen(c.b));
        // Every pair is also checked the other way round, so the answer must not depend on
        // argument order.
        EXPECT_EQ(SamePath(c.b, c.a), c.same);
    }
}

TEST(SamePath, CaseAndSeparatorsOfAnExistingFile) {
    TempFolder temp;
    std::wstring file = temp.WriteFile(L"Data.bin", "x");
    std::wstring other = file;
    // Each backslash becomes a forward slash and every other character becomes upper case, so only
    // case and separators differ from the real name.
    for (auto& ch : other) {
        if (ch == L'\\') ch = L'/';
        else ch = static_cast<wchar_t>(towupper(ch));
    }
    EXPECT_TRUE(SamePath(file, other));
    EXPECT_TRUE(SamePath(temp.path(), temp.path() + L"\\"));
}

TEST(SamePath, TwoNamesOfOneFileAreTheSameObject) {
    TempFolder temp;
    std::wstring file = temp.WriteFile(L"original.txt", "content");
    std::wstring link = temp / L"second-name.txt";
    // The link and the original are two textual paths to one file, so a true answer must come from
    // the file itself.
    ASSERT_TRUE(::CreateHardLinkW(link.c_str(), file.c_str(), nullptr)) << ::GetLastError();
    EXPECT_TRUE(SamePath(file, link));
}

TEST(SamePath, TwoDifferentFilesNeverMatch) {
    TempFolder temp;
    std::wstring a = temp.WriteFile(L"a.txt", "same bytes");
    std::wstring b = temp.WriteFile(L"b.txt", "same bytes");
    // Equal contents do not make two files the same, and a folder never matches a file inside it.
    EXPECT_FALSE(SamePath(a, b));
    EXPECT_FALSE(SamePath(temp.path(), a));
}

TEST(SamePath, RelativePathAgainstAbsolute) {
    TempFolder temp;
    temp.WriteFile(L"here.txt", "1");
    // The current directory is saved here and set back at the end because the relative paths below
    // resolve against it.
    wchar_t saved[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(::SetCurrentDirectoryW(temp.path().c_str()));
    // Existing: the file system decides; missing: the absolute forms compare.
    EXPECT_TRUE(SamePath(L"here.txt", temp / L"here.txt"));
    // Neither path exists, so "sub\missing.txt" is made absolute against the temp folder and then
    // compared without case.
    EXPECT_TRUE(SamePath(L"sub\\missing.txt", temp / L"SUB\\Missing.TXT"));
    // "missing.txt" resolves to temp\missing.txt, which lacks the "sub" element of the other path.
    EXPECT_FALSE(SamePath(L"missing.txt", temp / L"sub\\missing.txt"));
    ::SetCurrentDirectoryW(saved);
}

TEST(PathHelpers, ParentFolderAndStem) {
    EXPECT_EQ(winutil::ParentFolder(L"C:\\Program Files\\Q\\Uninstall.exe"), L"C:\\Program Files\\Q");
    // A doubled separator before the last element is dropped too, and the input's separator kind
    // is kept. A bare name has no parent, so the result is empty.
    EXPECT_EQ(winutil::ParentFolder(L"C:\\Q\\\\Setup.exe"), L"C:\\Q");
    EXPECT_EQ(winutil::ParentFolder(L"C:/Q/Setup.exe"), L"C:/Q");
    EXPECT_EQ(winutil::ParentFolder(L"Setup.exe"), L"");
    // Only the text after the last dot is removed, so ".05h" stays. A name with no dot comes back
    // whole.
    EXPECT_EQ(winutil::FileStem(L"C:\\x\\InstallSawline6.05h.exe"), L"InstallSawline6.05h");
    EXPECT_EQ(winutil::FileStem(L"C:\\x\\noext"), L"noext");
}

TEST(PathHelpers, ModulePathNamesThisProgram) {
    std::wstring path = winutil::ModulePath();
    EXPECT_TRUE(winutil::IsFullyQualified(path));
    EXPECT_EQ(winutil::FileStem(path), L"winutil_tests");
    EXPECT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
