// Deleting a file by the identity taken while it was open: only that very
// file, wherever its name leads later.

#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>

using testing_support::TempFolder;

namespace {

// Read returns at most the first 64 bytes at the path, or "(missing)" when the path cannot be
// opened for reading. Each row compares this with what the path should hold after the deletion.
std::string Read(const std::wstring& path) {
    winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return "(missing)";
    char buffer[64] = {};
    DWORD got = 0;
    ::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr);
    return std::string(buffer, got);
}

// The two ways an identity is taken: all from the handle, or with the path
// the caller checked and the volume of another file of the folder.
enum class Taken { FromTheHandle, WithKnownPathAndVolume };

// With FromTheHandle everything comes from the open handle. Otherwise the volume is read from the
// neighbour, another file in the same folder, and joined with the path the caller passes. A failed
// VolumeOf fails the test but still returns an identity built with volume 0.
winutil::FileIdentity Take(Taken how, HANDLE file, const std::wstring& path, HANDLE neighbour) {
    if (how == Taken::FromTheHandle) return winutil::IdentityOf(file);
    ULONGLONG volume = 0;
    EXPECT_TRUE(winutil::VolumeOf(neighbour, volume));
    return winutil::IdentityOf(file, path, volume);
}

// Each row changes the path between taking the identity and deleting by it. DeleteIdentified must
// remove only the file the identity was taken from. Where another file now stands at the name, it
// gives ERROR_CANT_ACCESS_FILE and leaves that file in place.
TEST(FileIdentity, DeletesOnlyTheFileItWasTakenFrom) {
    struct Row {
        const char* name;
        // What happens at the path after the identity was taken.
        std::function<void(TempFolder&, const std::wstring& path)> meanwhile;
        DWORD result;
        std::string left;  // what the path holds afterwards
    };
    // The read-only row expects success: the attribute set after the identity was taken does not
    // stop the deletion.
    const Row rows[] = {
        {"the same file", [](TempFolder&, const std::wstring&) {}, ERROR_SUCCESS, "(missing)"},
        {"the same file, made read-only",
         [](TempFolder&, const std::wstring& path) { ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY); },
         ERROR_SUCCESS, "(missing)"},
        // Moved away rather than deleted: a Linux file system under Wine
        // hands a deleted file's number to the next new file at once.
        {"another file put in its place",
         [](TempFolder& temp, const std::wstring& path) {
             ::MoveFileW(path.c_str(), (temp / L"moved.txt").c_str());
             temp.WriteFile(L"made.txt", "someone else's");
         },
         ERROR_CANT_ACCESS_FILE, "someone else's"},
        {"a file of the folder moved over it",
         [](TempFolder& temp, const std::wstring& path) {
             ::MoveFileExW((temp / L"other.txt").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
         },
         ERROR_CANT_ACCESS_FILE, "other"},
        {"gone", [](TempFolder&, const std::wstring& path) { ::DeleteFileW(path.c_str()); }, ERROR_FILE_NOT_FOUND,
         "(missing)"},
    };
    // Every row runs once for each way of taking the identity, so 2 ways times 5 rows gives 10
    // runs. Each run uses a fresh folder, so no run sees another's files.
    for (Taken how : {Taken::FromTheHandle, Taken::WithKnownPathAndVolume}) {
        for (const Row& row : rows) {
            TempFolder temp;
            const std::wstring other = temp.WriteFile(L"other.txt", "other");
            const std::wstring path = temp / L"made.txt";
            winutil::FileIdentity identity;
            {
                // CREATE_NEW makes a file that is surely new. The block closes both handles before
                // the row's step runs, so neither handle blocks that step's rename, move or
                // delete.
                winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ,
                                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                ASSERT_TRUE(file) << ::GetLastError();
                winutil::FileHandle neighbour(::CreateFileW(other.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                            OPEN_EXISTING, 0, nullptr));
                identity = Take(how, file.get(), path, neighbour.get());
                // "mine" is written after the identity was taken. Afterwards the path should read
                // back "(missing)", "someone else's" or "other", never "mine".
                DWORD written = 0;
                ::WriteFile(file.get(), "mine", 4, &written, nullptr);
            }
            ASSERT_TRUE(identity.known) << row.name;
            row.meanwhile(temp, path);
            const DWORD result = winutil::DeleteIdentified(identity);
            // A file that is gone may be reported with a missing-file code other than
            // ERROR_FILE_NOT_FOUND, so that row accepts any code IsMissingError counts.
            if (row.result == ERROR_FILE_NOT_FOUND)
                EXPECT_TRUE(winutil::IsMissingError(result)) << row.name << ": " << result;
            else
                EXPECT_EQ(result, row.result) << row.name;
            EXPECT_EQ(Read(path), row.left) << row.name;
        }
    }
}

// Both ways must give the same volume and index for one file. The neighbour's different index
// shows that the index tells files of the same folder apart.
TEST(FileIdentity, TwoWaysOfTakingItAgree) {
    TempFolder temp;
    const std::wstring a = temp.WriteFile(L"a.txt", "a");
    const std::wstring b = temp.WriteFile(L"b.txt", "b");
    winutil::FileHandle fa(::CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    winutil::FileHandle fb(::CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    const winutil::FileIdentity full = winutil::IdentityOf(fa.get());
    const winutil::FileIdentity quick = Take(Taken::WithKnownPathAndVolume, fa.get(), a, fb.get());
    const winutil::FileIdentity neighbour = winutil::IdentityOf(fb.get());
    ASSERT_TRUE(full.known && quick.known && neighbour.known);
    EXPECT_EQ(full.volume, quick.volume);
    EXPECT_EQ(full.index, quick.index);
    EXPECT_NE(full.index, neighbour.index);
}

}  // namespace
