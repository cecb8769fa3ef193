// Decisions of the installation sequence, as tables of cases.

#include "engine/install_rules.h"
#include "engine/work_folder.h"
#include "winutil/system_error.h"

#include <gtest/gtest.h>

#include <cmath>

#include <map>

#include <future>
#include <regex>

namespace {

using engine::Placement;

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Kind is held as a raw number and cast, so a value with no named kind, such as 9, can be fed in;
// that row shows it is treated as a plain file. For kind 3 with NotInstalled, only whether the
// file exists decides between Write and KeepShared, whatever the old log lists.
TEST(Placement, KindAndInstalledStateDecideWhatHappensToAFile) {
    struct Row {
        std::uint32_t kind;  // as the table stores it
        engine::InstalledState state;
        bool listedBefore;
        bool exists;
        Placement expected;
    };
    using S = engine::InstalledState;
    const Row rows[] = {
        // Plain files and the two programs: always written, whatever is there.
        {0, S::NotInstalled, false, false, Placement::Write},
        {0, S::SameVersion, true, true, Placement::Write},
        {1, S::OlderVersion, true, true, Placement::Write},
        {2, S::NotInstalled, false, true, Placement::Write},
        {9, S::OlderVersion, false, true, Placement::Write},  // an unknown kind is a plain file
        // Shared data: never overwritten.
        {3, S::NotInstalled, false, false, Placement::Write},
        {3, S::NotInstalled, false, true, Placement::KeepShared},
        {3, S::NotInstalled, true, true, Placement::KeepShared},  // a first installation ignores any old log
        {3, S::SameVersion, true, true, Placement::LeaveShared},
        {3, S::OlderVersion, true, true, Placement::LeaveShared},
        {3, S::OlderVersion, false, true, Placement::KeepShared},  // there, but not ours
        {3, S::OlderVersion, false, false, Placement::Write},      // new in this version
        {3, S::OlderVersion, true, false, Placement::Write},       // ours, but deleted since
        {3, S::SameVersion, true, false, Placement::Write},
        // Samples: not on an update.
        {4, S::NotInstalled, false, false, Placement::Write},
        {4, S::SameVersion, true, true, Placement::Write},
        {4, S::OlderVersion, true, true, Placement::Skip},
        {4, S::OlderVersion, false, false, Placement::Skip},
        // Temporary files: written, never recorded.
        {5, S::NotInstalled, false, false, Placement::WriteTemporary},
        {5, S::OlderVersion, true, true, Placement::WriteTemporary},
    };
    // The message names every field of the row, so the failing case can be found in the table.
    for (const auto& r : rows) {
        EXPECT_EQ(engine::DecidePlacement(static_cast<engine::PayloadKind>(r.kind), r.state, r.listedBefore, r.exists),
                  r.expected)
            << "kind " << r.kind << " state " << r.state << " listed " << r.listedBefore << " exists " << r.exists;
    }
}

// System codes read "1:" and eight uppercase hex digits (32 gives 00000020), generic ones "2:".
// 0x80070005 is stored as a negative int yet prints as its unsigned bits. Each compress_errc value
// has its own digit from 3 to 6, with unexpected_error at 7; every other category, engine or
// standard, also falls to 7.
TEST(ErrorCodeText, CategoryDecidesTheForm) {
    struct Row {
        std::error_code code;
        const wchar_t* expected;
    };
    const Row rows[] = {
        {std::error_code(32, std::system_category()), L"1:00000020"},
        {std::error_code(static_cast<int>(0x80070005), std::system_category()), L"1:80070005"},
        {std::error_code(0xABCDEF, std::system_category()), L"1:00ABCDEF"},
        {std::error_code(28, std::generic_category()), L"2:0000001C"},
        {engine::make_error_code(engine::compress_errc::invalid_checksum), L"3"},
        {engine::make_error_code(engine::compress_errc::check_failed), L"4"},
        {engine::make_error_code(engine::compress_errc::interrupted), L"5"},
        {engine::make_error_code(engine::compress_errc::bzip2_error), L"6"},
        {engine::make_error_code(engine::compress_errc::unexpected_error), L"7"},
        {engine::make_error_code(engine::destination_refusal::link), L"7"},
        {engine::make_error_code(engine::destination_refusal::unknown_placeholder), L"7"},
        {std::make_error_code(std::future_errc::broken_promise), L"7"},
    };
    for (const auto& r : rows) EXPECT_EQ(engine::ErrorCodeText(r.code), r.expected) << r.code.message();
    // TempPathErrorText uses lowercase hex with no category prefix and names the failing call.
    EXPECT_EQ(engine::TempPathErrorText(0x6F), L"0000006f (GetTempPath)");
    EXPECT_EQ(engine::TempPathErrorText(0xC000000D), L"c000000d (GetTempPath)");
}

// The percentage rounds to nearest, but 100 appears only when processed equals total: 995/1000 is
// 99.5 and would round up, yet gives 99. 2/3 gives 67. The 0xFFFFFFFFFFF row checks that scaling a
// large count does not overflow. An empty total counts as finished.
TEST(ProgressPercent, RoundsButReachesTheEndOnlyWithTheLastByte) {
    struct Row {
        std::uint64_t processed, total;
        int expected;
    };
    const Row rows[] = {
        {0, 1000, 0},     {4, 1000, 0},      {5, 1000, 1},     {333, 1000, 33},  {994, 1000, 99},
        {995, 1000, 99},  {999, 1000, 99},   {1000, 1000, 100}, {1, 3, 33},      {2, 3, 67},
        {0xFFFFFFFFFFFull - 1, 0xFFFFFFFFFFFull, 99},             {7, 7, 100},
        {0, 0, 100},  // nothing to copy
    };
    for (const auto& r : rows)
        EXPECT_EQ(engine::ProgressPercent(r.processed, r.total), r.expected) << r.processed << "/" << r.total;
}

// The wait is nine times the append time, rounded to a whole millisecond and held between
// kCopyLogPeriodMs and kLongestCopyLogWaitMs. So 50 gives 450, 80.5 gives 724.5 and then 725, and
// 11.2 gives 100.8 and then 101. Negative and NaN times fall back to the period.
TEST(CopyLogWaitMs, GrowsWithTheAppendSoThatTheLogTakesATenthAtMost) {
    struct Row {
        double appendMs;
        unsigned expected;
    };
    const Row rows[] = {
        {0, engine::kCopyLogPeriodMs},   {2, engine::kCopyLogPeriodMs},    {11.1, engine::kCopyLogPeriodMs},
        {11.2, 101},                     {50, 450},                        {80.5, 725},
        {333.3, 3000},                   {1e6, engine::kLongestCopyLogWaitMs},
        {-1, engine::kCopyLogPeriodMs},  // a clock that went back
        {std::nan(""), engine::kCopyLogPeriodMs},
    };
    for (const auto& r : rows) EXPECT_EQ(engine::CopyLogWaitMs(r.appendMs), r.expected) << r.appendMs;
    // Below the longest wait the log's share of append and wait stays at a
    // tenth, however long the log has grown.
    for (double append = 0.5; append * 9 < engine::kLongestCopyLogWaitMs; append *= 1.7) {
        const unsigned wait = engine::CopyLogWaitMs(append);
        // With the wait at nine times the append, the share is exactly a tenth. The period floor
        // and any rounding up only lower it; 1e-9 absorbs floating-point error.
        EXPECT_LE(append / (append + wait), 0.1 + 1e-9) << append;
        EXPECT_GE(wait, engine::kCopyLogPeriodMs);
    }
}

// The path is quoted only when it needs it; the space-free D:\Apps path stays bare. Version 0 adds
// no /update switch. Any other version is written as 16 lowercase hex digits with leading zeros.
TEST(RegistrationCommandLine, QuotesThePathAndNamesTheOlderVersionOnAnUpdate) {
    struct Row {
        const wchar_t* path;
        std::uint64_t version;
        const wchar_t* expected;
    };
    const Row rows[] = {
        {L"C:\\Program Files\\Kerfline 6\\Sawline.exe", 0,
         L"\"C:\\Program Files\\Kerfline 6\\Sawline.exe\" /Register /Background"},
        {L"D:\\Apps\\Sawline.exe", 0, L"D:\\Apps\\Sawline.exe /Register /Background"},
        {L"D:\\Apps\\Sawline.exe", 0x0006000500070000ull,
         L"D:\\Apps\\Sawline.exe /Register /Background /update=0006000500070000"},
        {L"C:\\A B\\Sawline.exe", 0xFFFE000A00BC0DEFull,
         L"\"C:\\A B\\Sawline.exe\" /Register /Background /update=fffe000a00bc0def"},
    };
    for (const auto& r : rows) EXPECT_EQ(engine::RegistrationCommandLine(r.path, r.version), r.expected);

    // Long paths are quoted whole, at 258 characters and beyond; nothing is cut.
    for (std::size_t length : {257u, 258u, 259u, 300u, 1000u}) {
        std::wstring path = L"D:\\My Apps\\";
        // The prefix is 11 characters. Adding length - 15 x's plus ".exe" gives exactly length
        // characters, which the next line asserts.
        path += std::wstring(length - path.size() - 4, L'x') + L".exe";
        ASSERT_EQ(path.size(), length);
        EXPECT_EQ(engine::RegistrationCommandLine(path, 0), L"\"" + path + L"\" /Register /Background") << length;
    }
}

// Each row describes the machine as a map from path to PlaceFacts. The install folder's problem is
// reported before the maker folder's. The out folder names the refused place, or is empty when
// nothing is refused.
TEST(RefuseInstallPlaces, WritableInstallFolderAndForeignMakerFolder) {
    const std::wstring install = L"D:\\Apps\\Kerfline 6", maker = L"C:\\ProgramData\\Quillon & Ferris";
    // plain sets only exists and directory; the other fields keep their defaults. foreign and link
    // each change one fact, and both lead to ForeignMakerFolder.
    engine::PlaceFacts plain;
    plain.exists = true;
    plain.directory = true;
    engine::PlaceFacts foreign = plain;
    foreign.trustedOwner = false;
    engine::PlaceFacts link = plain;
    link.reparsePoint = true;
    struct Row {
        const char* name;
        std::map<std::wstring, engine::PlaceFacts> machine;
        bool installWritable;
        engine::PlaceRefusal expected;
        std::wstring folder;
    };
    using R = engine::PlaceRefusal;
    const Row rows[] = {
        {"first installation", {}, false, R::None, L""},
        {"a folder that is not there yet is not asked about", {}, true, R::None, L""},
        {"earlier installation", {{install, plain}, {maker, plain}}, false, R::None, L""},
        {"installation folder others may write", {{install, plain}}, true, R::InstallFolderOthersMayWrite, install},
        {"maker folder made by another user", {{maker, foreign}}, false, R::ForeignMakerFolder, maker},
        {"maker folder made a link", {{maker, link}}, false, R::ForeignMakerFolder, maker},
        {"both: the installation folder first", {{install, plain}, {maker, foreign}}, true,
         R::InstallFolderOthersMayWrite, install},
    };
    for (const Row& r : rows) {
        // A path missing from the map gets default-constructed facts, which stand for a place that
        // is not there.
        const engine::PlaceProbe probe = [&](const std::wstring& path) {
            const auto found = r.machine.find(path);
            return found == r.machine.end() ? engine::PlaceFacts{} : found->second;
        };
        // Starting from "stale" proves the call overwrites folder, clearing it on None.
        std::wstring folder = L"stale";
        // The writability callback says yes only for the install folder, and only in rows that
        // want it. Row two shows the callback is not consulted for a folder that does not exist.
        EXPECT_EQ(engine::RefuseInstallPlaces(install, maker, probe,
                                              [&](const std::wstring& f) { return f == install && r.installWritable; },
                                              folder),
                  r.expected)
            << r.name;
        EXPECT_EQ(folder, r.folder) << r.name;
    }
}

// The Programs list reads the date as yyyymmdd and the size in whole KB.
TEST(UninstallEntryValues, DateAndSizeAsTheProgramsListReadsThem) {
    // The year is padded to four digits (999 becomes 0999), and month and day to two.
    struct DateCase {
        std::uint16_t year, month, day;
        const wchar_t* text;
    };
    for (const DateCase& c : {DateCase{2026, 12, 13, L"20261213"}, DateCase{2027, 1, 2, L"20270102"},
                              DateCase{999, 9, 9, L"09990909"}})
        EXPECT_EQ(engine::InstallDateText(c.year, c.month, c.day), c.text);
    struct SizeCase {
        std::uint64_t bytes;
        std::uint32_t kb;
    };
    // Sizes round up to whole KB, so 1025 bytes give 2. Anything of 0xFFFFFFFF KB or more is
    // clamped to a full DWORD. The ~0ull row checks that rounding up does not wrap around.
    for (const SizeCase& c : {SizeCase{0, 0}, SizeCase{1, 1}, SizeCase{1024, 1}, SizeCase{1025, 2},
                              SizeCase{200ull * 1024 * 1024, 200 * 1024},
                              SizeCase{0x3FFFFFFFFFFull, 0xFFFFFFFFu},  // a full DWORD of KB and more
                              SizeCase{~0ull, 0xFFFFFFFFu}})
        EXPECT_EQ(engine::EstimatedSizeKb(c.bytes), c.kb) << c.bytes;
}

TEST(UninstallEntryValues, FifteenValuesInOrderWithTheUninstallerQuoted) {
    // 3 MiB plus one byte rounds up to 3073 KB in EstimatedSize.
    const engine::InstallationFacts facts{L"C:\\Program Files\\K 6", 3 * 1024 * 1024 + 1, L"20261213"};
    const auto values = engine::UninstallEntryValues(L"Kerfline 6.05h", L"C:\\Program Files\\K 6\\Uninstall.exe",
                                                     L"C:\\Program Files\\K 6\\Sawline.exe", 1, facts);
    struct Row {
        const wchar_t* name;
        DWORD type;
        std::wstring text;
        std::uint32_t number;
    };
    const Row expected[] = {
        {L"DisplayName", REG_SZ, L"Kerfline 6.05h", 0},
        {L"UninstallString", REG_SZ, L"\"C:\\Program Files\\K 6\\Uninstall.exe\"", 0},
        {L"DisplayIcon", REG_SZ, L"C:\\Program Files\\K 6\\Sawline.exe,0", 0},
        {L"DisplayVersion", REG_SZ, L"6.5.8.1", 0},
        {L"Publisher", REG_SZ, L"Quillon & Ferris", 0},
        {L"URLInfoAbout", REG_SZ, engine::kMakerWebAddress, 0},
        {L"HelpLink", REG_SZ, engine::kMakerWebAddress, 0},
        {L"URLUpdateInfo", REG_SZ, engine::kMakerWebAddress, 0},
        {L"HelpTelephone", REG_SZ, engine::kMakerTelephone, 0},
        {L"NoModify", REG_DWORD, L"", 1},
        {L"NoRepair", REG_DWORD, L"", 1},
        {L"QuLanguage", REG_DWORD, L"", 1},
        {L"InstallLocation", REG_SZ, L"C:\\Program Files\\K 6", 0},
        {L"InstallDate", REG_SZ, L"20261213", 0},
        {L"EstimatedSize", REG_DWORD, L"", 3 * 1024 + 1},
    };
    // Values are compared by position, so both order and count matter. Asserting the count first
    // keeps the loop within both arrays.
    ASSERT_EQ(values.size(), std::size(expected));
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(Narrow(expected[i].name));
        EXPECT_EQ(values[i].name, expected[i].name);
        EXPECT_EQ(values[i].type, expected[i].type);
        // Only the field that matches the value's type is compared; the other is ignored.
        if (expected[i].type == REG_SZ) EXPECT_EQ(values[i].text, expected[i].text);
        else EXPECT_EQ(values[i].number, expected[i].number);
    }
}

// The text is padded with a space on each side and measured as a whole. The dash count is the
// leftover width divided by the dash width, rounded down. It is split evenly, and an odd dash goes
// to the right.
TEST(HeadingLine, CentresTheTextBetweenDashesMeasuredInTheFont) {
    // Dashes 3 pixels wide, every other character 7.
    const auto measure = [](const std::wstring& s) {
        int width = 0;
        for (wchar_t c : s) width += c == L'-' ? 3 : 7;
        return width;
    };
    struct Row {
        const wchar_t* text;
        int width;
        std::wstring expected;
    };
    const Row rows[] = {
        // " Ab " is 28 pixels: (100 - 28) / 3 = 24 dashes, 12 either side.
        {L"Ab", 100, std::wstring(12, L'-') + L" Ab " + std::wstring(12, L'-')},
        // (101 - 28) / 3 = 24 as well; (103 - 28) / 3 = 25: the odd one goes right.
        {L"Ab", 101, std::wstring(12, L'-') + L" Ab " + std::wstring(12, L'-')},
        {L"Ab", 103, std::wstring(12, L'-') + L" Ab " + std::wstring(13, L'-')},
        // Too narrow: the text alone.
        {L"Ab", 20, L" Ab "},
        // No text: as many dashes as fit.
        {L"", 100, std::wstring(33, L'-')},
        {L"", 2, L""},
    };
    for (const auto& r : rows) EXPECT_EQ(engine::HeadingLine(r.text, r.width, measure), r.expected) << r.width;
}

// GetTempPathW returns the folder with a trailing backslash. The name checked after it must be
// quillon_ plus a braced GUID with version nibble 4 and variant 8 to b.
TEST(WorkFolder, RandomVersion4NameBelowTheTemporaryFolder) {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring first = engine::MakeWorkFolder();
    const std::wstring second = engine::MakeWorkFolder();
    EXPECT_NE(first, second);
    // Lowercase hex only: a GUID printed in uppercase would fail.
    const std::wregex name(L"quillon_\\{[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\}");
    for (const auto& folder : {first, second}) {
        EXPECT_EQ(folder.rfind(temp, 0), 0u) << Narrow(folder);
        EXPECT_TRUE(std::regex_match(folder.substr(wcslen(temp)), name)) << Narrow(folder);
        // Made by placing a file below it, not here.
        EXPECT_EQ(::GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

// TMP is pointed at a 253-character path, too long for GetTempPath's MAX_PATH + 1 buffer.
// MakeWorkFolder must then throw ERROR_BUFFER_OVERFLOW instead of building a folder name from a
// cut path.
TEST(WorkFolder, TemporaryFolderTooLongGivesTheCodeText) {
    // 32768 characters holds the largest value an environment variable can have.
    wchar_t saved[32768] = {};
    const DWORD had = ::GetEnvironmentVariableW(L"TMP", saved, 32768);
    const std::wstring longFolder = L"C:\\" + std::wstring(250, L'x');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", longFolder.c_str()));
    std::error_code error;
    try {
        engine::MakeWorkFolder();
    } catch (const std::system_error& e) {
        error = e.code();
    }
    ::SetEnvironmentVariableW(L"TMP", had ? saved : nullptr);
    EXPECT_EQ(error, std::error_code(ERROR_BUFFER_OVERFLOW, std::system_category()));
    // Win32Code takes back the bare code, 0x6F, which prints in the GetTempPath form shown.
    EXPECT_EQ(engine::TempPathErrorText(winutil::Win32Code(error)), L"0000006f (GetTempPath)");
}

}  // namespace
