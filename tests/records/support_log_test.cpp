// The support log: its name, its lines, and a file made new beside others.
#include "records/support_log.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

using testing_support::TempFolder;

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD milliseconds) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = milliseconds;
    return time;
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SupportLog, NameSortsByTime) {
    EXPECT_EQ(records::SupportLogName(L"InstallSawline6.05h", Time(2026, 12, 13, 23, 5, 9, 999)),
              L"InstallSawline6.05h_20261213_230509.log");
    EXPECT_EQ(records::SupportLogName(L"Uninstall", Time(2027, 1, 2, 3, 4, 5, 0)), L"Uninstall_20270102_030405.log");
    // The names tried after a taken one: the next seconds, across midnight
    // and the year's end.
    EXPECT_EQ(records::SupportLogNameAfter(L"Setup", Time(2026, 12, 31, 23, 59, 59, 500), 0),
              L"Setup_20261231_235959.log");
    EXPECT_EQ(records::SupportLogNameAfter(L"Setup", Time(2026, 12, 31, 23, 59, 59, 500), 1),
              L"Setup_20270101_000000.log");
    EXPECT_EQ(records::SupportLogNameAfter(L"Setup", Time(2026, 12, 13, 7, 0, 50, 0), 15), L"Setup_20261213_070105.log");
}

TEST(SupportLog, OneLineARecordInUtf8) {
    const SYSTEMTIME time = Time(2026, 12, 13, 7, 8, 9, 42);
    struct Case {
        std::wstring text;
        std::string line;
    };
    const Case cases[] = {
        {L"Preparing Installation...OK", "07:08:09.042  Preparing Installation...OK\r\n"},
        // The page's lines end with CR LF: none at the end, one separator inside.
        {L"Copying File  C:\\K\\a.dll...OK\r\n", "07:08:09.042  Copying File  C:\\K\\a.dll...OK\r\n"},
        {L"first\r\nsecond\nthird\rfourth", "07:08:09.042  first | second | third | fourth\r\n"},
        {L"Échec de l'installation (code d'erreur 1:00000070).",
         "07:08:09.042  \xC3\x89" "chec de l'installation (code d'erreur 1:00000070).\r\n"},
        {L"", "07:08:09.042  \r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(records::SupportLogLine(time, c.text), c.line);
}

TEST(SupportLog, MadeNewAndWrittenThrough) {
    TempFolder folder;
    records::SupportLog log = records::SupportLog::Create(folder.path(), L"Setup");
    ASSERT_TRUE(log);
    EXPECT_EQ(log.path().rfind(folder.path() + L"\\Setup_", 0), 0u);
    log.Write(L"Installation into C:\\K");
    log.Write(L"Exit code 1603");
    // Read while the log is still open, as support would after a crash.
    const std::string text = ReadAll(log.path());
    EXPECT_NE(text.find("  Installation into C:\\K\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Exit code 1603\r\n"), std::string::npos) << text;
    EXPECT_LT(text.find("Installation into"), text.find("Exit code"));
}

// Files already at the names of this second and the next are left as they
// are; the log takes a name of its own.
TEST(SupportLog, NamesAlreadyTakenAreLeftAlone) {
    TempFolder folder;
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    std::set<std::wstring> taken;
    for (unsigned second = 0; second < 3; ++second) {
        const std::wstring path = folder.path() + L"\\" + records::SupportLogNameAfter(L"Setup", now, second);
        std::ofstream(std::filesystem::path(path), std::ios::binary) << "someone else's";
        taken.insert(path);
    }
    records::SupportLog log = records::SupportLog::Create(folder.path(), L"Setup");
    ASSERT_TRUE(log);
    log.Write(L"line");
    EXPECT_EQ(taken.count(log.path()), 0u) << "the log opened a file that was there";
    for (const std::wstring& path : taken) EXPECT_EQ(ReadAll(path), "someone else's");
}

TEST(SupportLog, NoFolderNoLog) {
    records::SupportLog none = records::SupportLog::Create(L"", L"Setup");
    EXPECT_FALSE(none);
    none.Write(L"goes nowhere");
    TempFolder folder;
    records::SupportLog missing = records::SupportLog::Create(folder.path() + L"\\missing", L"Setup");
    EXPECT_FALSE(missing);
    EXPECT_TRUE(missing.path().empty());
}

}  // namespace
