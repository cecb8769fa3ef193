/*
 * Tests the file helpers: which paths count as an existing file or folder, which error codes mean
 * nothing is there, and how DeleteClearingAttributes removes a read-only, hidden file. It also
 * checks that a file held open, or a folder, is refused and keeps its attributes.
 */
#include "winutil/files.h"
#include "winutil/handles.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

using testing_support::TempFolder;

namespace {

TEST(Files, ExistsAndFolderExistsByKindOfPath) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"a.txt", "x");
    const std::wstring readOnly = temp.WriteFile(L"r.txt", "x");
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::wstring folder = temp / L"sub";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));

    // Exists is true for folders as well as files, while FolderExists is true only for folders. A
    // trailing backslash still names the folder, and a path through a missing folder or through a
    // file is neither.
    struct Case {
        std::wstring path;
        bool exists;
        bool folder;
    } cases[] = {
        {file, true, false},
        {readOnly, true, false},
        {folder, true, true},
        {folder + L"\\", true, true},
        {temp.path(), true, true},
        {temp / L"missing.txt", false, false},
        {temp / L"missing\\below.txt", false, false},  // the folder on the way is missing
        {file + L"\\below.txt", false, false},         // a file on the way
        {temp / L"bad<name>.txt", false, false},       // a name that cannot exist
        {L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(winutil::Exists(c.path), c.exists) << c.path;
        EXPECT_EQ(winutil::FolderExists(c.path), c.folder) << c.path;
    }
}

// ERROR_INVALID_NAME counts as missing, as for the bad<name> path above. Access denied, sharing
// violation and not ready mean something may be there but cannot be reached.
TEST(Files, MissingErrorsAreTheNothingThereOnes) {
    for (DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME})
        EXPECT_TRUE(winutil::IsMissingError(error)) << error;
    for (DWORD error : {ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_NOT_READY})
        EXPECT_FALSE(winutil::IsMissingError(error)) << error;
}

TEST(Files, DeleteClearingAttributesRemovesAReadOnlyFile) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"program.exe", "MZ");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(winutil::DeleteClearingAttributes(file), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);

    // Deleting a file that does not exist gives an error that IsMissingError accepts, not success.
    const DWORD missing = winutil::DeleteClearingAttributes(temp / L"missing.exe");
    EXPECT_TRUE(winutil::IsMissingError(missing)) << missing;
}

// The holder shares reading only, so the deletion fails with an error that is not a missing one.
// The read-only bit must still be set afterwards.
TEST(Files, AFileThatCannotGoKeepsItsAttributes) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"held.dll", "MZ");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        // Open without sharing deletion: the deletion fails.
        winutil::FileHandle held(
            ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        const DWORD error = winutil::DeleteClearingAttributes(file);
        EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_FALSE(winutil::IsMissingError(error)) << error;
        EXPECT_EQ(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY,
                  static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    // A folder is no file: refused, and left as it was.
    const std::wstring folder = temp / L"folder";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Wine keeps no read-only bit on folders: compare with what it kept.
    const DWORD before = ::GetFileAttributesW(folder.c_str());
    EXPECT_NE(winutil::DeleteClearingAttributes(folder), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(winutil::FolderExists(folder));
    EXPECT_EQ(::GetFileAttributesW(folder.c_str()), before);
}

}  // namespace
