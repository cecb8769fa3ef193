// An installation onto a real small drive: a tmpfs of 20 MiB that
// small_drive_test.sh mounts and maps as a drive letter of the prefix
// (QU_SMALL_DRIVE, "Q:"). Without it these tests skip; the script skips
// itself where mounting is not allowed.
//
// Too little room is told before anything is written, with the figures the
// system gives for the drive. Room at the check, but eaten by another
// program right after: the write fails with the drive full, everything is
// put back, and the drive is named after the rollback.

#include "engine/space_check.h"
#include "install_testing.h"
#include "support/message_box_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace install_testing;

std::wstring SmallDrive() {
    const char* drive = std::getenv("QU_SMALL_DRIVE");
    return drive ? std::wstring(drive, drive + std::strlen(drive)) : std::wstring();
}

std::uint64_t FreeBytes(const std::wstring& root) {
    ULARGE_INTEGER free{};
    return ::GetDiskFreeSpaceExW(root.c_str(), &free, nullptr, nullptr) ? free.QuadPart : 0;
}

// An archive of one file of size bytes into the installation folder (long
// runs: small to carry, full size on the drive).
std::string ArchiveOfSize(std::size_t size) {
    const auto payload = EmbeddedPayload();
    for (const auto& f : payload)
        if (f.record.kind == static_cast<std::uint32_t>(fmt::PayloadKind::PlainFile)) {
            PayloadFile file = WithContent(f, std::string(size, 'k'));
            file.record.destination = u"<InstallPath>";
            return BuildArchive({file});
        }
    return std::string();
}

std::vector<std::wstring> DriveListing(const std::wstring& root) {
    std::vector<std::wstring> names;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        names.push_back(it->path().wstring());
    return names;
}

// Writes a file of the drive until less than keep bytes are free.
void EatSpace(const std::wstring& path, const std::wstring& root, std::uint64_t keep) {
    winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                           nullptr));
    ASSERT_TRUE(file) << ::GetLastError();
    const std::string block(64 * 1024, 'x');
    while (FreeBytes(root) >= keep) {
        DWORD written = 0;
        if (!::WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr)) break;
    }
}

TEST(SmallDrive, TooLittleRoomIsToldBeforeAnythingIsWritten) {
    const std::wstring drive = SmallDrive();
    if (drive.empty()) GTEST_SKIP() << "small_drive_test.sh mounts the drive";
    const std::wstring root = drive + L"\\";
    ASSERT_TRUE(DriveListing(root).empty()) << "the drive holds what a test before left";
    const std::uint64_t free = FreeBytes(root);
    ASSERT_GT(free, 0u);
    ASSERT_LT(free, engine::kSpaceMargin + (8u << 20)) << "not the small drive";
    // The margin and 8 MiB: more than the drive has.
    const std::string archive = ArchiveOfSize(8u << 20);
    ASSERT_FALSE(archive.empty());
    InstallSandbox sandbox;
    PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
    host.context().installFolder = root + L"Kerfline 6";
    ASSERT_TRUE(host.Open());
    testing_support::MessageBoxCapture capture;
    EXPECT_FALSE(host.Install());
    ASSERT_EQ(capture.boxes().size(), 1u);
    const std::wstring& text = capture.boxes()[0].text;
    EXPECT_EQ(text.rfind(L"The drive " + root + L" has too little free space for this installation: it needs ", 0), 0u)
        << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L" and has " + engine::SizeText(free) + L" free."), std::wstring::npos);
    EXPECT_EQ(host.context().installOutcome, engine::InstallOutcome::NotRun);
    EXPECT_TRUE(DriveListing(root).empty());
}

TEST(SmallDrive, ADriveFilledAfterTheCheckIsNamedAfterTheRollback) {
    const std::wstring drive = SmallDrive();
    if (drive.empty()) GTEST_SKIP() << "small_drive_test.sh mounts the drive";
    const std::wstring root = drive + L"\\";
    const std::wstring filler = root + L"another program.dat";
    ASSERT_TRUE(DriveListing(root).empty()) << "the drive holds what a test before left";
    // 2 MiB and the margin: room at the check.
    const std::string archive = ArchiveOfSize(2u << 20);
    ASSERT_FALSE(archive.empty());
    InstallSandbox sandbox;
    bool eaten = false;
    sandbox.afterJournalRecord = [&](std::uint32_t) {
        if (eaten) return;
        eaten = true;
        EatSpace(filler, root, 512u << 10);
    };
    PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
    host.context().installFolder = root + L"Kerfline 6";
    ASSERT_TRUE(host.Open());
    const MachinePicture before = Picture(sandbox);
    {
        testing_support::MessageBoxCapture capture;
        EXPECT_FALSE(host.Install());
        ASSERT_TRUE(eaten);
        const std::wstring told = L"The drive " + root + L" became full during the installation, perhaps because "
                                  L"another program wrote to it meanwhile. Everything has been put back as it was. "
                                  L"Free some space on it, then install again.";
        ASSERT_EQ(capture.boxes().size(), 1u);
        EXPECT_EQ(capture.boxes()[0].text, told);
        const auto lines = host.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), told);
    }
    EXPECT_EQ(host.context().installOutcome, engine::InstallOutcome::Failed);
    EXPECT_EQ(Differences(before, Picture(sandbox)), "");
    EXPECT_EQ(DriveListing(root), std::vector<std::wstring>{filler});
    EXPECT_TRUE(::DeleteFileW(filler.c_str()));
}

}  // namespace
