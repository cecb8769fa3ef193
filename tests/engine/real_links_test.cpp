// Links made for real. Windows programs under Wine 8 cannot make them
// (CreateSymbolicLinkW reports success and makes nothing; a junction set with
// FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED), so links_test.sh
// makes Unix symbolic links, which Wine shows to programs, in a scratch
// folder and names it in QU_LINK_FIXTURE. Without it these tests skip.
//
// The fixture folder holds:
//   target\file.txt        a plain file
//   Install\               the installation folder of the test
//   Install\Lang           a link to target (a folder link)
//   filelink.txt           a link to target\file.txt (a file link)
//   Install\data.txt       the same, in a plain folder
//
// A test that must move a link asks the host itself (HostLink), in a
// scratch folder of its own.

#include "engine/destination.h"
#include "engine/payload_extractor.h"

#include "payload_testing.h"
#include "support/host_link.h"
#include "support/temp_folder.h"
#include "winutil/file_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace payload_testing;
using engine::compress_errc;

std::wstring Fixture() {
    const char* folder = std::getenv("QU_LINK_FIXTURE");
    return folder ? std::wstring(folder, folder + std::strlen(folder)) : std::wstring();
}

TEST(RealLinks, ProbeSeesLinksToFoldersAndFiles) {
    const std::wstring fixture = Fixture();
    if (fixture.empty()) GTEST_SKIP() << "links_test.sh makes the links";
    EXPECT_TRUE(engine::ProbePlace(fixture + L"\\Install\\Lang").reparsePoint);
    EXPECT_TRUE(engine::ProbePlace(fixture + L"\\filelink.txt").reparsePoint);
    EXPECT_FALSE(engine::ProbePlace(fixture + L"\\Install").reparsePoint);
    EXPECT_FALSE(engine::ProbePlace(fixture + L"\\target\\file.txt").reparsePoint);
    EXPECT_EQ(engine::FirstLinkBelow(fixture, fixture + L"\\Install\\Lang\\fr.dll", engine::ProbePlace),
              fixture + L"\\Install\\Lang");
    // No grant through a link, to a folder or to a file.
    EXPECT_THROW(engine::GrantUsersAccessSafely(fixture + L"\\Install\\Lang", 0x1F01FF, 3), std::system_error);
    EXPECT_THROW(engine::GrantUsersAccessSafely(fixture + L"\\filelink.txt", 0x13019F, 0), std::system_error);
}

// Where a handle landed is all that tells a followed link under Wine: a
// file opened through a folder link, or a file link, is not at its path.
TEST(RealLinks, AHandleOpenedThroughALinkIsNotAtItsPath) {
    const std::wstring fixture = Fixture();
    if (fixture.empty()) GTEST_SKIP() << "links_test.sh makes the links";
    struct Row {
        std::wstring path;
        bool at;
    };
    const Row rows[] = {
        {fixture + L"\\target\\file.txt", true},
        {fixture + L"\\Install\\Lang\\file.txt", false},
        {fixture + L"\\filelink.txt", false},
    };
    for (const Row& row : rows) {
        winutil::FileHandle file(winutil::OpenNoFollow(row.path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ));
        ASSERT_TRUE(file) << testing::PrintToString(row.path);
        EXPECT_EQ(winutil::IsAt(file.get(), row.path), row.at) << testing::PrintToString(row.path);
    }
}

TEST(RealLinks, ExtractionThroughALinkFailsBeforeWritingAnything) {
    const std::wstring fixture = Fixture();
    if (fixture.empty()) GTEST_SKIP() << "links_test.sh makes the links";
    const std::vector<TestFile> files = {
        {u"<InstallPath>", u"Sawline.exe", "program", 1},
        {u"<InstallPath>\\Lang", u"fr.dll", "through the link", 0},
    };
    Recorder r;
    EXPECT_FALSE(ExtractBytes(Compress(RawArchive(files)), fixture + L"\\Install", r));
    ASSERT_NE(r.Failure(), nullptr);
    EXPECT_EQ(r.Failure()->code, engine::make_error_code(engine::destination_refusal::link));
    EXPECT_FALSE(Exists(fixture + L"\\Install\\Sawline.exe"));
    EXPECT_FALSE(Exists(fixture + L"\\target\\fr.dll"));
}

// The file itself a link, in a folder already checked and held: the file is
// looked at each time, and nothing is written through it.
TEST(RealLinks, AFileThatIsALinkInAHeldFolderIsRefused) {
    const std::wstring fixture = Fixture();
    if (fixture.empty()) GTEST_SKIP() << "links_test.sh makes the links";
    const std::vector<TestFile> files = {
        {u"<InstallPath>\\Install", u"new.txt", "a plain file first"},
        {u"<InstallPath>\\Install", u"data.txt", "through the link"},
    };
    Recorder r;
    EXPECT_FALSE(ExtractBytes(Compress(RawArchive(files)), fixture, r));
    ASSERT_NE(r.Failure(), nullptr);
    EXPECT_EQ(r.Failure()->code, engine::make_error_code(engine::destination_refusal::link));
    EXPECT_EQ(ReadAll(fixture + L"\\Install\\new.txt"), "a plain file first");
    EXPECT_EQ(ReadAll(fixture + L"\\target\\file.txt"), "data\n");
    EXPECT_EQ(r.Of(2).size(), 1u);  // no file_begin for the link
}

// Runs mv on the host (a Windows program under Wine cannot move a link: the
// move follows it) and waits until the link stands at to.
bool HostMoves(const std::wstring& from, const std::wstring& to) {
    using testing_support::HostLink;
    return HostLink::RunOnHost("Z:\\bin\\mv \"" + HostLink::UnixName(from) + "\" \"" + HostLink::UnixName(to) + "\"",
                               [&] { return ::GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES &&
                                            ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// The installation folder itself swapped for a link after the files before
// were written: its name was checked, not what it leads to now. The file is
// opened by name there, and its handle's final path tells where it went:
// nothing reaches the link's target.
TEST(RealLinks, AFolderSwappedForALinkBeforeItsFileOpensGetsNothing) {
    if (!testing_support::HostLink::Available()) GTEST_SKIP() << "links are made by the host under Wine";
    testing_support::TempFolder scratch;
    const std::wstring place = scratch.path() + L"\\Place", away = scratch.path() + L"\\Place.away",
                       target = scratch.path() + L"\\target", swap = scratch.path() + L"\\Swap";
    ASSERT_TRUE(::CreateDirectoryW(place.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    testing_support::HostLink link(swap, target);
    ASSERT_TRUE(link.made());
    const std::vector<TestFile> files = {
        {u"<InstallPath>", u"first.txt", "before the swap"},
        {u"<InstallPath>", u"second.txt", "after the swap"},
    };
    bool swapped = false;
    Recorder r([&](const notification& n, Recorder&) {
        const auto begin = n.get<notification::file_begin>();
        if (begin && begin->entry->destination == place + L"\\second.txt")
            swapped = HostMoves(place, away) && HostMoves(swap, place);
        return notification::result::proceed;
    });
    EXPECT_FALSE(ExtractBytes(Compress(RawArchive(files)), place, r));
    ASSERT_TRUE(swapped) << "the host did not swap the folder for the link";
    ASSERT_TRUE(engine::ProbePlace(place).reparsePoint);
    ASSERT_NE(r.Failure(), nullptr);
    EXPECT_EQ(r.Failure()->code, engine::make_error_code(engine::destination_refusal::link));
    EXPECT_EQ(ReadAll(away + L"\\first.txt"), "before the swap");
    EXPECT_FALSE(Exists(target + L"\\second.txt"));
    EXPECT_FALSE(Exists(away + L"\\second.txt"));
    EXPECT_EQ(r.Of(8).size(), 1u);  // file_created: the first file alone
    HostMoves(place, swap);  // the link goes with its owner
}

}  // namespace
