/*
 * Checks the uninstall log's text format from both ends. FormatHeaderLines and FormatEntryLine
 * build the lines, and ParseEntryLine must accept and split entry lines exactly as a wide string
 * stream in the classic locale would. MergeEntries, the writer's EntriesNotRedoneByText plus
 * KeepEntriesNotRedone, WriteLogFile and EncodeLogFile must all agree on what a rerun keeps.
 * LogReader is driven through ReadBytes, which feeds the bytes in pieces of a chosen size and then
 * calls Finish, so each reading test also checks that cutting the bytes anywhere, even inside a
 * UTF-16 code unit, changes nothing. The reader's folder check is the kExistingFolders set, and
 * its decoder for logs without a byte-order mark is Latin1.
 */
#include "records/log_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <locale>
#include <optional>
#include <set>
#include <sstream>

using formats::FormatEntryLine;
using formats::FormatHeaderLines;
using formats::LogEntry;
using formats::LogEntryKind;
using formats::LogReader;
using formats::MergeEntries;

namespace {

using K = LogEntryKind;

// Cuts each wide unit to its low byte, which is enough for the ASCII texts here; it serves both
// for failure messages and for building ANSI logs.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// UTF-16LE bytes, with the byte-order mark when asked.
std::string Utf16(const std::wstring& text, bool mark = true) {
    std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
    for (wchar_t c : text) {
        // Low byte first, as UTF-16LE wants: L'A' (0x0041) becomes the bytes 41 00.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    return bytes;
}

// One byte, one character: enough for the ASCII logs of these tests.
std::wstring Latin1(std::string_view bytes) {
    std::wstring text;
    // Going through unsigned char keeps bytes 0x80..0xFF as U+0080..U+00FF instead of letting them
    // turn negative.
    for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return text;
}

// These are the only folders the reader's existence check accepts; a header folder naming anything
// else is dropped, as the "missing folder" row of HeaderLineChecks shows.
const std::set<std::wstring> kExistingFolders = {L"C:\\Program Files\\Q", L"C:\\Menu\\Q"};

LogReader MakeReader() {
    // The reader gets a folder-existence predicate and the decoder it applies to logs that carry
    // no byte-order mark.
    return LogReader([](const std::wstring& p) { return kExistingFolders.count(p) != 0; }, Latin1);
}

// Feeds the bytes in pieces of the given size, then ends the file.
LogReader ReadBytes(const std::string& bytes, std::size_t piece = 4096) {
    LogReader reader = MakeReader();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // A false return means the reader has stopped, so the remaining pieces are skipped; Finish
        // still runs, and it is what takes a last line that has no line end.
        if (!reader.Feed(std::string_view(bytes).substr(at, piece))) break;
    }
    reader.Finish();
    return reader;
}

const std::wstring kHeader =
    L"// Uninstall Log File v1\r\n"
    L"// ############ WARNING: Do not delete or modify this file. ############\r\n"
    L"// Install Sawline 6.05h -- Update (Sawline 6.05g)\r\n"
    L"// Install Path : C:\\Program Files\\Q\r\n"
    L"// Shortcut Path : C:\\Menu\\Q\r\n"
    L"// --------------------------\r\n";

TEST(LogFormat, HeaderLines) {
    // The header fields go in this order: install text, previous install text, install folder,
    // shortcut folder; an empty previous text leaves out the whole " -- Update (...)" part.
    auto lines = FormatHeaderLines({L"Sawline 6.05h", L"", L"C:\\Program Files\\Q", L""});
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], L"// Uninstall Log File v1\r\n");
    EXPECT_EQ(lines[1], L"// ############ WARNING: Do not delete or modify this file. ############\r\n");
    EXPECT_EQ(lines[2], L"// Install Sawline 6.05h\r\n");
    EXPECT_EQ(lines[3], L"// Install Path : C:\\Program Files\\Q\r\n");
    EXPECT_EQ(lines[4], L"// Shortcut Path : \r\n");
    // The rule under a first install is 16 dashes; the update header at 138 gets 25, so the rule's
    // length follows the header's texts.
    EXPECT_EQ(lines[5], L"// " + std::wstring(16, L'-') + L"\r\n");

    lines = FormatHeaderLines({L"Kerfline 6.05h", L"Kerfline 6.05g", L"D:\\Q", L"C:\\Menu\\Q"});
    EXPECT_EQ(lines[2], L"// Install Kerfline 6.05h -- Update (Kerfline 6.05g)\r\n");
    EXPECT_EQ(lines[5], L"// " + std::wstring(16 + 9, L'-') + L"\r\n");
}

TEST(LogFormat, EntryLines) {
    struct Case {
        std::size_t index;
        LogEntry entry;
        std::wstring line;
    };
    // The field is the kind in the high byte and the tag in the low byte, written as four hex
    // digits, with tag -1 written as ff. The index is padded to at least four decimal digits, and
    // wider indexes are written in full. For example InstalledFile with tag 1 gives 0101, which
    // also shows that InstalledFile is kind 1.
    const Case cases[] = {
        {0, {K::CreatedFolder, L"C:\\Q", true, -1}, L"0000:00ff:1 -- C:\\Q\r\n"},
        {2, {K::InstalledFile, L"C:\\Q\\app.exe", true, 1}, L"0002:0101:1 -- C:\\Q\\app.exe\r\n"},
        {7, {K::InstalledFile, L"C:\\Q\\lang.dll", false, 0}, L"0007:0100:0 -- C:\\Q\\lang.dll\r\n"},
        {12, {K::DesktopShortcut, L"", false, -1}, L"0012:04ff:0 -- \r\n"},
        {12345, {K::FileTypes, L"HKEY_CLASSES_ROOT\\...", true, -1}, L"12345:06ff:1 -- HKEY_CLASSES_ROOT\\...\r\n"},
        // Only the low byte of the tag is written.
        {3, {K::InstalledFile, L"x", true, 0x1234}, L"0003:0134:1 -- x\r\n"},
        {0xFFFFFFFFull, {K::UninstallShortcut, L"C:\\u.lnk", true, 0xAB}, L"4294967295:03ab:1 -- C:\\u.lnk\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatEntryLine(c.index, c.entry), c.line);
}

// How the reader took entry lines apart with wide string streams in the
// classic locale: the reference the plain parser must agree with.
std::optional<LogEntry> ParsedByStreams(const std::wstring& line) {
    // The classic locale fixes which characters count as blanks and digits, so the reference does
    // not depend on the machine's locale.
    std::wistringstream in(line);
    in.imbue(std::locale::classic());
    int index = -1, field = -1;
    wchar_t colon1 = 0, colon2 = 0, done = 0;
    std::wstring dashes, rest;
    // Extracting into an int skips leading blanks, takes a sign and fails on overflow; "-0" reads
    // as 0 and passes, while "-1" is refused by the check.
    if (!(in >> index) || index < 0) return std::nullopt;
    if (!(in >> colon1) || colon1 != L':') return std::nullopt;
    // In hex mode an optional 0x prefix is accepted. A kind above kLastLogEntryKind is refused, so
    // field 0701 fails just as the StopTable "kind 7" row expects.
    if (!(in >> std::hex >> field) || field < 0 || (field >> 8) > formats::kLastLogEntryKind) return std::nullopt;
    if (!(in >> colon2) || colon2 != L':') return std::nullopt;
    // The done flag is read as one character after skipping blanks, so "2" or a missing flag
    // fails.
    if (!(in >> done) || (done != L'0' && done != L'1')) return std::nullopt;
    // The dashes are read as a whole blank-delimited word, so "--C:\x" and "----" both fail.
    if (!(in >> dashes) || dashes != L"--") return std::nullopt;
    // getline keeps the rest with its leading blanks and any trailing ones; only the left side is
    // trimmed below.
    if (!in.eof()) std::getline(in, rest);
    LogEntry entry;
    entry.kind = static_cast<K>(field >> 8);
    // A low byte of 0xFF becomes tag -1, so tags range over -1..254.
    entry.tag = (field & 0xFF) == 0xFF ? -1 : (field & 0xFF);
    entry.done = done == L'1';
    // Key and file-types entries keep no path at all, whatever text follows their dashes.
    if (entry.kind != K::UninstallKey && entry.kind != K::FileTypes) {
        const std::locale classic = std::locale::classic();
        const auto start =
            std::find_if(rest.begin(), rest.end(), [&](wchar_t c) { return !std::isspace(c, classic); });
        entry.path.assign(start, rest.end());
    }
    return entry;
}

TEST(LogFormat, EntryLineParsingAgreesWithStreamExtraction) {
    // These lines probe blanks in odd places, signs, hex prefixes, int overflow, a field above 31
    // bits, a missing path, wrong dashes, embedded line feeds, Unicode blanks and a full-width
    // digit; only agreement with the reference is asserted, never a fixed outcome.
    const std::wstring lines[] = {
        L"0000:00ff:1 -- C:\\Q",
        L"0002:0101:0 -- C:\\Q\\a b.exe",
        L"  7 : 0x101 : 1   --   C:\\Q\\a.exe",
        L"7:0X0101:1 -- C:\\x",
        L"7:0x:1 -- C:\\x",
        L"7:00x101:1 -- C:\\x",
        L"+7:+0101:1 -- C:\\x",
        L"-0:-0:1 -- C:\\x",
        L"-1:0101:1 -- C:\\x",
        L"0002:-101:1 -- C:\\x",
        L"0x10:0101:1 -- C:\\x",
        L"2147483647:0101:1 -- C:\\x",
        L"2147483648:0101:1 -- C:\\x",
        L"99999999999999999999:0101:1 -- C:\\x",
        L"1:7fffffff:1 -- C:\\x",
        L"1:80000000:1 -- C:\\x",
        L"1:0601:1 -- HKEY_CLASSES_ROOT\\...",
        L"1:0501:1 --",
        L"1:06ff:1",
        L"1:0701:1 -- C:\\x",
        L"1:0101:2 -- C:\\x",
        L"1:0101:1 --C:\\x",
        L"1:0101:1 C:\\x",
        L"1:0101:1 ---- C:\\x",
        L"1:0101:1 --\tC:\\tab",
        L"1 0101:1 -- C:\\x",
        L"1:0101 1 -- C:\\x",
        L"1:g101:1 -- C:\\x",
        L"1.5:0101:1 -- C:\\x",
        L"1:01AbCd:1 -- C:\\x",
        L"1:0101:1 -- C:\\x\nsecond",
        L"\u3000" L"1:0101:1\u00A0--\u2003C:\\wide blanks",
        L"1:0101:1 --\u200BC:\\x",
        L"\uFF11:0101:1 -- C:\\fullwidth digit",
        L"",
        L"   ",
        L":",
        L"1:",
        L"1::1 -- x",
    };
    for (const auto& line : lines) {
        const auto expected = ParsedByStreams(line);
        LogEntry entry;
        // Seeding the path with "untouched" shows whether the parser overwrites it even for kinds
        // whose expected path is empty.
        entry.path = L"untouched";
        const bool parsed = formats::ParseEntryLine(line, entry);
        // ASSERT ends the test at the first line where the two disagree on accepting at all,
        // before any field is compared.
        ASSERT_EQ(parsed, expected.has_value()) << Narrow(line);
        if (!parsed) continue;
        EXPECT_EQ(entry.kind, expected->kind) << Narrow(line);
        EXPECT_EQ(entry.tag, expected->tag) << Narrow(line);
        EXPECT_EQ(entry.done, expected->done) << Narrow(line);
        EXPECT_EQ(entry.path, expected->path) << Narrow(line);
    }
}

TEST(LogFormat, TrimmingStripsWhatTheClassicLocaleCallsSpace) {
    const std::locale classic = std::locale::classic();
    // The candidates are ASCII blanks, Unicode blanks, a zero-width space, the byte-order-mark
    // character, a letter and NUL. The expected result is computed from the classic locale's own
    // isspace, so trimming must match whatever that locale reports for each one.
    for (wchar_t c : {L' ', L'\t', L'\r', L'\n', L'\v', L'\f', L'\u0085', L'\u00A0', L'\u1680', L'\u2000',
                      L'\u2003', L'\u200B', L'\u2028', L'\u3000', L'\uFEFF', L'x', L'\0'}) {
        const std::wstring blanks(2, c);
        const bool space = std::isspace(c, classic);
        EXPECT_EQ(formats::TrimRight(L"a" + blanks), space ? L"a" : L"a" + blanks) << static_cast<int>(c);
        EXPECT_EQ(formats::TrimLeft(blanks + L"a"), space ? L"a" : blanks + L"a") << static_cast<int>(c);
    }
}

TEST(LogFormat, PathsThatWouldBreakALineAreRefused) {
    // A " -- " inside a path is fine, because the reader splits only at the first dashes word, as
    // "a -- b.exe" shows in ReadsHeaderAndEntries.
    EXPECT_TRUE(formats::IsWritablePath(L"C:\\a -- b\\c.txt"));
    EXPECT_TRUE(formats::IsWritablePath(L""));
    // A CR LF inside a path would let it write a second, forged entry line; line feeds and NUL are
    // refused for the same reason.
    EXPECT_FALSE(formats::IsWritablePath(L"C:\\a\r\n0000:00ff:1 -- C:\\Windows"));
    EXPECT_FALSE(formats::IsWritablePath(L"C:\\a\nb"));
    EXPECT_FALSE(formats::IsWritablePath(std::wstring(L"C:\\a\0b", 6)));
}

// Paths compared as an existing file would be: without regard to case.
bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // Sizes are compared first, then each unit after towlower, so "C:\q\A.DLL" matches
    // "C:\Q\a.dll".
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::towlower(a[k]) != std::towlower(b[k])) return false;
    return true;
}

// Kind, path and tag are the parts the tables compare; the done flag is left out and checked
// separately where needed.
struct Brief {
    K kind;
    std::wstring path;
    int tag;
    bool operator==(const Brief& o) const { return kind == o.kind && path == o.path && tag == o.tag; }
};

std::list<LogEntry> Entries(const std::vector<Brief>& briefs) {
    std::list<LogEntry> list;
    // Every entry is built with its done flag set.
    for (const auto& b : briefs) list.emplace_back(b.kind, b.path, true, b.tag);
    return list;
}

// Of a list, or of the log's compact list as read.
template <class Entries>
std::vector<Brief> Briefs(const Entries& list) {
    std::vector<Brief> briefs;
    for (const auto& e : list) briefs.push_back({e.kind, e.path, e.tag});
    return briefs;
}

// MergeEntries moves the earlier entries that this run did not redo to the front of current,
// keeping their order, and empties previous. Files and folders are matched by kind plus a path
// that compares equal, so a folder never redoes a file; shortcut, key and file-types entries are
// matched by kind alone. Among earlier duplicates only the later one survives.
TEST(LogFormat, MergeTable) {
    struct Case {
        const char* name;
        std::vector<Brief> previous, current, merged;
    };
    // Tags tell earlier (10+) from current (0..5) entries apart.
    const Case cases[] = {
        {"same file redone: earlier dropped",
         {{K::InstalledFile, L"C:\\Q\\a.dll", 10}},
         {{K::InstalledFile, L"C:\\Q\\a.dll", 0}},
         {{K::InstalledFile, L"C:\\Q\\a.dll", 0}}},
        {"same file in other letter case: earlier dropped",
         {{K::InstalledFile, L"C:\\q\\A.DLL", 10}},
         {{K::InstalledFile, L"C:\\Q\\a.dll", 0}},
         {{K::InstalledFile, L"C:\\Q\\a.dll", 0}}},
        {"untouched earlier entries kept ahead, in order",
         {{K::CreatedFolder, L"C:\\Q", 10}, {K::InstalledFile, L"C:\\Q\\old.dll", 11},
          {K::InstalledFile, L"C:\\Q\\a.dll", 12}},
         {{K::InstalledFile, L"C:\\Q\\a.dll", 0}, {K::InstalledFile, L"C:\\Q\\b.dll", 1}},
         {{K::CreatedFolder, L"C:\\Q", 10}, {K::InstalledFile, L"C:\\Q\\old.dll", 11},
          {K::InstalledFile, L"C:\\Q\\a.dll", 0}, {K::InstalledFile, L"C:\\Q\\b.dll", 1}}},
        {"a folder entry does not redo a file of that path",
         {{K::InstalledFile, L"C:\\Q", 10}},
         {{K::CreatedFolder, L"C:\\Q", 0}},
         {{K::InstalledFile, L"C:\\Q", 10}, {K::CreatedFolder, L"C:\\Q", 0}}},
        {"shortcut of the same kind, even failed without path, drops the earlier one",
         {{K::MenuShortcut, L"C:\\Menu\\Q\\Q.lnk", 10}, {K::DesktopShortcut, L"C:\\Desk\\Q.lnk", 11}},
         {{K::MenuShortcut, L"", 0}},
         {{K::DesktopShortcut, L"C:\\Desk\\Q.lnk", 11}, {K::MenuShortcut, L"", 0}}},
        {"key and file types match by kind alone",
         {{K::UninstallKey, L"", 10}, {K::FileTypes, L"", 11}, {K::UninstallShortcut, L"C:\\u.lnk", 12}},
         {{K::FileTypes, L"", 0}, {K::UninstallKey, L"", 1}},
         {{K::UninstallShortcut, L"C:\\u.lnk", 12}, {K::FileTypes, L"", 0}, {K::UninstallKey, L"", 1}}},
        {"of two matching earlier entries only the later survives",
         {{K::InstalledFile, L"C:\\Q\\a.dll", 10}, {K::UninstallKey, L"", 11}, {K::InstalledFile, L"C:\\Q\\A.dll", 12},
          {K::UninstallKey, L"", 13}},
         {},
         {{K::InstalledFile, L"C:\\Q\\A.dll", 12}, {K::UninstallKey, L"", 13}}},
        {"an earlier entry repeated under the same path: only the later survives",
         {{K::CreatedFolder, L"C:\\Q", 10}, {K::InstalledFile, L"C:\\Q\\a.dll", 11}, {K::CreatedFolder, L"C:\\Q", 12},
          {K::InstalledFile, L"C:\\Q\\a.dll", 13}},
         {{K::InstalledFile, L"C:\\Q\\b.dll", 0}},
         {{K::CreatedFolder, L"C:\\Q", 12}, {K::InstalledFile, L"C:\\Q\\a.dll", 13},
          {K::InstalledFile, L"C:\\Q\\b.dll", 0}}},
        {"nothing earlier", {}, {{K::CreatedFolder, L"C:\\Q", 0}}, {{K::CreatedFolder, L"C:\\Q", 0}}},
    };
    for (const auto& c : cases) {
        auto previous = Entries(c.previous);
        auto current = Entries(c.current);
        MergeEntries(previous, current, SameIgnoringCase);
        // MergeEntries must leave previous empty, with everything kept now held in current.
        EXPECT_TRUE(previous.empty()) << c.name;
        EXPECT_TRUE(Briefs(current) == c.merged) << c.name;

        // The writer's way: the earlier entries kept, then this run's, each
        // list written as it is, gives the bytes of the merged list with
        // the key's and the file types' fixed texts.
        const auto entries = Entries(c.current);
        // The writer reaches the same merge by another route: entries dropped by their text first,
        // then by the comparator, and then the kept list and this run's list are written one after
        // the other.
        auto kept = formats::EntriesNotRedoneByText(Entries(c.previous), entries);
        formats::KeepEntriesNotRedone(kept, entries, SameIgnoringCase);
        const std::wstring keyText = L"HKEY_LOCAL_MACHINE\\Software\\Q";
        // The writer puts keyText into key entries and kFileTypesLogPath into file-types entries,
        // so the merged list gets the same texts before it is encoded for comparison.
        for (auto& entry : current) {
            if (entry.kind == K::UninstallKey) entry.path = keyText;
            if (entry.kind == K::FileTypes) entry.path = formats::kFileTypesLogPath;
        }
        const formats::LogHeader header{L"Q 1.0", L"", L"C:\\Q", L"C:\\Menu\\Q"};
        std::string written;
        // The sink collects each piece and returns true so the writing goes on.
        EXPECT_TRUE(formats::WriteLogFile(header, kept, entries, keyText, [&written](const std::string& piece) {
            written += piece;
            return true;
        })) << c.name;
        EXPECT_EQ(written, formats::EncodeLogFile(header, current)) << c.name;
    }
}

// A large log is handed over in pieces that together are the whole file.
TEST(LogWriter, WritesALargeLogInPieces) {
    std::list<LogEntry> earlier, entries;
    // Enough entries, 2401 in all, that the output needs more than one piece.
    for (int i = 0; i < 400; ++i) earlier.emplace_back(K::InstalledFile, L"C:\\Q\\old" + std::to_wstring(i) + L".dll", true, 0);
    for (int i = 0; i < 2000; ++i) entries.emplace_back(K::InstalledFile, L"C:\\Q\\new" + std::to_wstring(i) + L".dll", true, 0);
    entries.emplace_back(K::UninstallKey, L"", true, -1);
    const formats::LogHeader header{L"Q 1.0", L"", L"C:\\Q", L"C:\\Menu\\Q"};
    std::string written;
    int pieces = 0;
    ASSERT_TRUE(formats::WriteLogFile(header, earlier, entries, L"HKEY_LOCAL_MACHINE\\Q",
                                      [&](const std::string& piece) {
                                          ++pieces;
                                          written += piece;
                                          return true;
                                      }));
    EXPECT_GT(pieces, 1);
    std::list<LogEntry> whole = earlier;
    whole.insert(whole.end(), entries.begin(), entries.end());
    // The last entry is the key entry, whose empty path the writer replaces with the key text.
    whole.back().path = L"HKEY_LOCAL_MACHINE\\Q";
    // The old and new file names never match, so every earlier entry is kept ahead of this run's.
    EXPECT_EQ(written, formats::EncodeLogFile(header, whole));
    // A writer that fails stops the writing.
    int calls = 0;
    // A sink that refuses the first piece gets no second call, and the writer reports failure.
    EXPECT_FALSE(formats::WriteLogFile(header, earlier, entries, L"HKEY_LOCAL_MACHINE\\Q", [&](const std::string&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

TEST(LogReader, ReadsHeaderAndEntries) {
    // The lines test a path that holds " -- ", blanks trimmed on both sides of a path, an empty
    // shortcut path, key and file-types texts that are not kept, and a last line with no line end.
    const std::wstring text = kHeader +
                              L"0000:00ff:1 -- C:\\Program Files\\Q\r\n"
                              L"0001:0101:1 -- C:\\Program Files\\Q\\a -- b.exe\r\n"
                              L"0002:0100:0 --    C:\\lead.txt   \r\n"
                              L"0003:02ff:0 -- \r\n"
                              L"0004:05ff:1 -- HKEY_LOCAL_MACHINE\\Software\\x\r\n"
                              L"0005:06ff:1 -- HKEY_CLASSES_ROOT\\...\r\n"
                              L"0006:0104:1 -- C:\\last";  // no line end at the end of the file
    // Pieces of 1 and 3 bytes cut UTF-16 units between Feed calls, and 3 being odd cuts every
    // second unit in half.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
        LogReader reader = ReadBytes(Utf16(text), piece);
        EXPECT_EQ(reader.installPath, L"C:\\Program Files\\Q");
        EXPECT_EQ(reader.shortcutPath, L"C:\\Menu\\Q");
        EXPECT_TRUE(reader.hasInstallText);
        EXPECT_EQ(reader.previousInstallText, L"Sawline 6.05h");
        const std::vector<Brief> expected = {
            {K::CreatedFolder, L"C:\\Program Files\\Q", -1}, {K::InstalledFile, L"C:\\Program Files\\Q\\a -- b.exe", 1},
            {K::InstalledFile, L"C:\\lead.txt", 0},          {K::MenuShortcut, L"", -1},
            {K::UninstallKey, L"", -1},                      {K::FileTypes, L"", -1},
            {K::InstalledFile, L"C:\\last", 4},
        };
        EXPECT_TRUE(Briefs(reader.entries) == expected) << "piece " << piece;
        std::vector<bool> done;
        for (const auto& e : reader.entries) done.push_back(e.done);
        // Each done flag comes from the third field: 1 is true and 0 is false.
        EXPECT_EQ(done, (std::vector<bool>{true, true, false, false, true, true, true}));
    }
}

// A line ends at the code unit U+000A, not at any unit whose low byte is
// 0x0A: U+4E0A and U+010A inside a path keep the line whole.
TEST(LogReader, UnitsWhoseLowByteIsALineFeedStayInTheirLine) {
    // U+4E0A and U+010A both have 0x0A as their low byte, which comes first in UTF-16LE, so a
    // reader scanning bytes for line feeds would split these paths.
    const std::wstring first = L"C:\\Program Files\\Q\\\u4E0A\u010A.txt";
    const std::wstring second = L"C:\\Program Files\\Q\\\u010A\\b\u4E0A";
    const std::wstring text = kHeader + L"0000:0101:1 -- " + first + L"\r\n0001:0101:0 -- " + second + L"\r\n";
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
        const LogReader reader = ReadBytes(Utf16(text), piece);
        const std::vector<Brief> expected = {{K::InstalledFile, first, 1}, {K::InstalledFile, second, 1}};
        EXPECT_TRUE(Briefs(reader.entries) == expected) << "piece " << piece;
    }
}

TEST(LogReader, StopTable) {
    // Each case puts its body between two good entries and the line "after"; "after" counts only
    // while the reader has not stopped, so 3 means nothing stopped it and 2 means it stopped at
    // the body, keeping what came before.
    const std::wstring two = L"0000:00ff:1 -- C:\\Program Files\\Q\r\n0001:0101:1 -- C:\\Program Files\\Q\\a.exe\r\n";
    const std::wstring after = L"0003:0100:1 -- C:\\after.txt\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t entries;
        bool folders;  // the header's folders were taken
    };
    const auto log = [&](const std::wstring& body) { return Utf16(kHeader + two + body + after); };
    // Builds a log whose first header line is replaced, followed by the two entries.
    const auto header = [&](const std::wstring& first) {
        std::wstring h = kHeader;
        // h.find(L"\r\n") is the length of the first line without its line end, so only the line's
        // text is replaced.
        h.replace(0, h.find(L"\r\n"), first);
        return Utf16(h + two);
    };
    const Case cases[] = {
        {"well formed", log(L""), 3, true},
        {"shortcut never made", log(L"0002:02ff:0 --\r\n"), 4, true},
        {"version 2 header", header(L"// Uninstall Log File v2"), 0, false},
        {"version not a number", header(L"// Uninstall Log File vX"), 0, false},
        {"no version line", header(L"// Something else"), 0, false},
        {"entries without header", Utf16(two), 0, false},
        {"kind 7", log(L"0002:0701:1 -- C:\\x\r\n"), 2, true},
        {"negative kind", log(L"0002:-101:1 -- C:\\x\r\n"), 2, true},
        {"done flag 2", log(L"0002:0101:2 -- C:\\x\r\n"), 2, true},
        {"missing dashes", log(L"0002:0101:1 C:\\x\r\n"), 2, true},
        {"dashes glued to the path", log(L"0002:0101:1 --C:\\x\r\n"), 2, true},
        {"negative index", log(L"-002:0101:1 -- C:\\x\r\n"), 2, true},
        {"missing colon", log(L"0002 0101:1 -- C:\\x\r\n"), 2, true},
        {"blank line", log(L"   \t\r\n"), 2, true},
        {"empty line", log(L"\r\n"), 2, true},
        {"NUL inside a line", log(std::wstring(L"0002:0101:1 -- C:\\x\0y\r\n", 24)), 2, true},
        {"line longer than the buffer", log(L"0002:0101:1 -- C:\\" + std::wstring(600, L'x') + L"\r\n"), 2, true},
        // Only local drive paths: anything else would make the elevated
        // setup program open a remote host, a device or the current folder.
        {"UNC file", log(L"0002:0101:1 -- \\\\host\\share\\a.dll\r\n"), 2, true},
        {"UNC folder", log(L"0002:00ff:1 -- \\\\host\\share\r\n"), 2, true},
        {"UNC shortcut", log(L"0002:02ff:1 -- //host/share/x.lnk\r\n"), 2, true},
        {"device path", log(L"0002:0101:1 -- \\\\?\\C:\\Windows\\a.dll\r\n"), 2, true},
        {"device namespace", log(L"0002:0101:1 -- \\\\.\\PhysicalDrive0\r\n"), 2, true},
        {"relative path", log(L"0002:0101:1 -- sub\\a.dll\r\n"), 2, true},
        {"rooted path", log(L"0002:0101:1 -- \\Windows\\a.dll\r\n"), 2, true},
        {"drive-relative path", log(L"0002:0101:1 -- C:a.dll\r\n"), 2, true},
        {"parent element", log(L"0002:0101:1 -- C:\\Q\\..\\Windows\\a.dll\r\n"), 2, true},
        {"stream name", log(L"0002:0101:1 -- C:\\Q\\a.dll:evil\r\n"), 2, true},
        {"empty file path", log(L"0002:0101:1 --\r\n"), 2, true},
        {"UNC installation folder", Utf16(std::wstring(kHeader).replace(kHeader.find(L"C:\\Program Files\\Q"), 18,
                                                                         L"\\\\host\\share") + two), 0, false},
    };
    // Each row expects stopped() to be true after Finish, the well formed ones included.
    for (const auto& c : cases) {
        LogReader reader = ReadBytes(c.bytes);
        EXPECT_EQ(reader.entries.size(), c.entries) << c.name;
        // An empty installPath means the header's folders were not taken.
        EXPECT_EQ(!reader.installPath.empty(), c.folders) << c.name;
        EXPECT_TRUE(reader.stopped()) << c.name;
    }
}

TEST(LogReader, HeaderLineChecks) {
    const std::wstring entry = L"0000:0101:1 -- C:\\Program Files\\Q\\a.exe\r\n";
    struct Case {
        const char* name;
        int line;  // header line replaced, from 1
        std::wstring text;
        std::size_t entries;
        std::wstring installPath, shortcutPath, installText;
    };
    const Case cases[] = {
        {"line 3 without Install", 3, L"// Setup of Sawline", 0, L"", L"", L""},
        {"line 3 of a first install", 3, L"// Install Sawline 6.05h", 1, L"C:\\Program Files\\Q", L"C:\\Menu\\Q",
         L"Sawline 6.05h"},
        {"line 4 without its label", 4, L"// Path : C:\\Program Files\\Q", 0, L"", L"", L"Sawline 6.05h"},
        {"line 4 names a missing folder", 4, L"// Install Path : C:\\Gone", 1, L"", L"C:\\Menu\\Q", L"Sawline 6.05h"},
        {"line 4 empty folder", 4, L"// Install Path : ", 1, L"", L"C:\\Menu\\Q", L"Sawline 6.05h"},
        {"line 5 empty folder", 5, L"// Shortcut Path : ", 1, L"C:\\Program Files\\Q", L"", L"Sawline 6.05h"},
        {"line 5 without its label", 5, L"// Shortcut C:\\Menu\\Q", 0, L"C:\\Program Files\\Q", L"", L"Sawline 6.05h"},
        {"several slashes and blanks", 4, L"//// \t Install Path :   C:\\Program Files\\Q   ", 1, L"C:\\Program Files\\Q",
         L"C:\\Menu\\Q", L"Sawline 6.05h"},
        {"line 6 anything", 6, L"// whatever", 1, L"C:\\Program Files\\Q", L"C:\\Menu\\Q", L"Sawline 6.05h"},
        {"line 2 not a comment", 2, L"hello", 0, L"", L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring text;
        std::size_t start = 0;
        // Rebuilds the header one line at a time, each line with its CR LF, putting the case's
        // text in place of line c.line.
        for (int line = 1; line <= 6; ++line) {
            std::size_t end = kHeader.find(L"\r\n", start) + 2;
            text += line == c.line ? c.text + L"\r\n" : kHeader.substr(start, end - start);
            start = end;
        }
        LogReader reader = ReadBytes(Utf16(text + entry));
        EXPECT_EQ(reader.entries.size(), c.entries) << c.name;
        EXPECT_EQ(reader.installPath, c.installPath) << c.name;
        EXPECT_EQ(reader.shortcutPath, c.shortcutPath) << c.name;
        EXPECT_EQ(reader.previousInstallText, c.installText) << c.name;
    }
}

TEST(LogReader, LineLengthLimits) {
    // 511 code units with CR LF fit the buffer (and its NUL); 512 do not.
    const std::wstring prefix = L"0000:0101:1 -- C:\\";
    const auto utf16Line = [&](std::size_t units) {
        return prefix + std::wstring(units - prefix.size() - 2, L'y') + L"\r\n";
    };
    EXPECT_EQ(ReadBytes(Utf16(kHeader + utf16Line(511))).entries.size(), 1u);
    EXPECT_EQ(ReadBytes(Utf16(kHeader + utf16Line(512))).entries.size(), 0u);
    // A last line without line end: the same limit.
    EXPECT_EQ(ReadBytes(Utf16(kHeader + prefix + std::wstring(511 - prefix.size(), L'y'))).entries.size(), 1u);
    EXPECT_EQ(ReadBytes(Utf16(kHeader + prefix + std::wstring(512 - prefix.size(), L'y'))).entries.size(), 0u);

    // ANSI: 1023 bytes with CR LF fit, 1024 do not.
    const std::string ansiHeader = Narrow(kHeader);
    const auto ansiLine = [&](std::size_t bytes) {
        return Narrow(prefix) + std::string(bytes - prefix.size() - 2, 'y') + "\r\n";
    };
    // Pieces of 1 and 1000 bytes cut the long ANSI lines across Feed calls, and the limit must
    // hold all the same.
    for (std::size_t piece : {std::size_t(1), std::size_t(1000), std::size_t(4096)}) {
        EXPECT_EQ(ReadBytes(ansiHeader + ansiLine(1023), piece).entries.size(), 1u) << piece;
        // The reader stops at the 1024-byte line, so the short good line after it is not read,
        // while the folders from the header stay.
        LogReader reader = ReadBytes(ansiHeader + ansiLine(1024) + ansiLine(20), piece);
        EXPECT_EQ(reader.entries.size(), 0u) << piece;
        EXPECT_EQ(reader.installPath, L"C:\\Program Files\\Q");
    }
}

TEST(LogReader, Encodings) {
    const std::wstring body = kHeader + L"0000:0101:1 -- C:\\Program Files\\Q\\a.exe\r\n";
    // A log without byte-order mark is read in the ANSI code page.
    LogReader ansi = ReadBytes(Narrow(body));
    EXPECT_EQ(ansi.entries.size(), 1u);
    EXPECT_EQ(ansi.installPath, L"C:\\Program Files\\Q");
    // A UTF-8 mark spoils the first line: nothing is taken.
    LogReader utf8 = ReadBytes("\xEF\xBB\xBF" + Narrow(body));
    EXPECT_EQ(utf8.entries.size(), 0u);
    EXPECT_TRUE(utf8.installPath.empty());
    // UTF-16 without a mark reads as ANSI bytes with NULs: nothing is taken.
    EXPECT_EQ(ReadBytes(Utf16(body, false)).entries.size(), 0u);
    // A dangling odd byte at the end of a UTF-16 file is no character.
    EXPECT_EQ(ReadBytes(Utf16(body) + "x").entries.size(), 1u);
    // Empty files and a lone mark.
    EXPECT_EQ(ReadBytes("").entries.size(), 0u);
    // A byte-order mark alone reads as an empty UTF-16 file, and a single 0xFF byte is too short
    // to be a mark.
    EXPECT_EQ(ReadBytes("\xFF\xFE").entries.size(), 0u);
    EXPECT_EQ(ReadBytes("\xFF").entries.size(), 0u);
}

TEST(LogReader, ArbitraryBytesNeverBreakIt) {
    // A cheap fuzz: damaged variants of a good log must end cleanly, with
    // every accepted entry of a valid kind.
    std::string good = Utf16(kHeader + L"0000:00ff:1 -- C:\\Q\r\n0001:0101:1 -- C:\\Q\\a.exe\r\n");
    // A fixed seed keeps the fuzz the same on every run, so a failing round can be repeated.
    unsigned seed = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes = good;
        // Rounds damage from 1 to 7 bytes, and the piece size cycles from 1 to 13.
        for (int k = 0; k < 1 + round % 7; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The middle bits of the linear congruential state choose the byte to damage, and the
            // top byte gives its new value.
            std::size_t at = (seed >> 8) % bytes.size();
            bytes[at] = static_cast<char>(seed >> 24);
        }
        LogReader reader = ReadBytes(bytes, 1 + round % 13);
        // Only entries that were accepted are checked: a kind within range and a tag from -1 to
        // 254.
        for (const auto& e : reader.entries) {
            EXPECT_GE(static_cast<int>(e.kind), 0);
            EXPECT_LE(static_cast<int>(e.kind), formats::kLastLogEntryKind);
            EXPECT_GE(e.tag, -1);
            EXPECT_LE(e.tag, 254);
        }
    }
}

}  // namespace
