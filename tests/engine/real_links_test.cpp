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
//   Place\                 a plain folder, an installation folder of its own
//   Swap                   a link to target, which links_test.sh puts in
//                          Place's stead when a test asks (swap.request)

#include "engine/destination.h"
#include "engine/payload_extractor.h"

#include "payload_testing.h"
#include "winutil/handles.h"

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

// Asks links_test.sh to swap Place and the link Swap (a Windows program
// under Wine cannot move a link: the move follows it) and waits until it did.
bool ShellSwapsPlaceForTheLink(const std::wstring& fixture) {
    winutil::FileHandle request(::CreateFileW((fixture + L"\\swap.request").c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!request) return false;
    request.reset();
    for (int i = 0; i < 1500; ++i) {  // the shell looks every 0.05 s; 30 s at most
        if (Exists(fixture + L"\\swap.done")) return true;
        ::Sleep(20);
    }
    return false;
}

// The installation folder itself swapped for a link after the files before
// were written: its name was checked, not what it leads to now. The file is
// opened by name there, and its handle's final path tells where it went:
// nothing reaches the link's target.
TEST(RealLinks, AFolderSwappedForALinkBeforeItsFileOpensGetsNothing) {
    const std::wstring fixture = Fixture();
    if (fixture.empty()) GTEST_SKIP() << "links_test.sh makes the links";
    const std::wstring place = fixture + L"\\Place";
    const std::vector<TestFile> files = {
        {u"<InstallPath>", u"first.txt", "before the swap"},
        {u"<InstallPath>", u"second.txt", "after the swap"},
    };
    bool swapped = false;
    Recorder r([&](const notification& n, Recorder&) {
        const auto begin = n.get<notification::file_begin>();
        if (begin && begin->entry->destination == place + L"\\second.txt") swapped = ShellSwapsPlaceForTheLink(fixture);
        return notification::result::proceed;
    });
    EXPECT_FALSE(ExtractBytes(Compress(RawArchive(files)), place, r));
    ASSERT_TRUE(swapped) << "links_test.sh did not swap the folder for the link";
    ASSERT_TRUE(engine::ProbePlace(place).reparsePoint);
    ASSERT_NE(r.Failure(), nullptr);
    EXPECT_EQ(r.Failure()->code, engine::make_error_code(engine::destination_refusal::link));
    EXPECT_EQ(ReadAll(fixture + L"\\Place.away\\first.txt"), "before the swap");
    EXPECT_FALSE(Exists(fixture + L"\\target\\second.txt"));
    EXPECT_FALSE(Exists(fixture + L"\\Place.away\\second.txt"));
    EXPECT_EQ(r.Of(8).size(), 1u);  // file_created: the first file alone
}

}  // namespace
