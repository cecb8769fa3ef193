// Which volumes the folder page accepts for an installation: those the
// run's journal can be kept on and found again after a restart.

#include "engine/journal_volume.h"

#include "support/temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(JournalVolume, OnlyAFixedDriveThatKeepsAccessListsHoldsAJournal) {
    struct Row {
        const char* name;
        engine::VolumeFacts volume;
        bool holds;
    };
    const Row rows[] = {
        {"a fixed NTFS disk", {DRIVE_FIXED, true}, true},
        {"a fixed FAT32 or exFAT disk", {DRIVE_FIXED, false}, false},
        {"a removable drive with access lists", {DRIVE_REMOVABLE, true}, false},
        {"a removable stick", {DRIVE_REMOVABLE, false}, false},
        {"a network drive", {DRIVE_REMOTE, true}, false},
        {"an optical drive", {DRIVE_CDROM, false}, false},
        {"a RAM disk", {DRIVE_RAMDISK, true}, false},
        {"no such drive", {DRIVE_NO_ROOT_DIR, false}, false},
        {"an unknown drive", {DRIVE_UNKNOWN, true}, false},
    };
    for (const Row& row : rows) EXPECT_EQ(engine::VolumeHoldsJournal(row.volume), row.holds) << row.name;
}

TEST(JournalVolume, TheTestsOwnDiskHoldsAJournalAMissingDriveDoesNot) {
    testing_support::TempFolder temp;
    std::wstring refused;
    EXPECT_TRUE(engine::FolderVolumesHoldJournal(temp / L"Kerfline 6", refused));
    EXPECT_EQ(refused, L"");
    // The first drive letter nothing is mounted at.
    const DWORD drives = ::GetLogicalDrives();
    wchar_t letter = L'Z';
    while (letter > L'D' && (drives & (1u << (letter - L'A')))) --letter;
    ASSERT_FALSE(drives & (1u << (letter - L'A')));
    const std::wstring missing = std::wstring(1, letter) + L":\\Kerfline 6";
    EXPECT_FALSE(engine::FolderVolumesHoldJournal(missing, refused));
    EXPECT_EQ(refused, std::wstring(1, letter) + L":\\");
    // Not a local drive path: the folder rule refuses it on its own.
    EXPECT_TRUE(engine::FolderVolumesHoldJournal(L"\\\\host\\share\\Kerfline 6", refused));
}

}  // namespace
