/*
 * Tests the payload table: its CRC-32, the writer and reader of the file table, reading the table
 * as bytes arrive, and the rules for file names and destinations. Parse reads a whole table with
 * ParseTable, and Stream reads the same bytes piece by piece through a TableStream, so tests can
 * check that both give the same records and refuse the same damaged input. Entry, WithLength and
 * RawTable build tables; WithLength can write any header values, including wrong ones. EncodeTable
 * is the writer, and tests check that its output reads back exactly and that it refuses what the
 * reader refuses. The random tests use fixed seeds, so every run sees the same inputs.
 */
#include "formats/payload_table.h"

#include "payload_testing.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <random>

namespace {

namespace fmt = formats::payload;
using payload_testing::RawTable;

// Copies each UTF-16 unit into one char, dropping the high byte, so that failure messages can
// print a name; it is only good for ASCII text.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// Reads a complete table held in memory in one call and throws TableError if the table is refused.
std::vector<fmt::Record> Parse(const std::string& raw) {
    return fmt::ParseTable(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// The records a TableStream reads from an archive's bytes fed in pieces of
// at most piece bytes, and how many bytes it took: the table's, never the
// file data after it.
std::vector<fmt::Record> Stream(const std::string& archive, std::size_t piece, std::size_t* taken = nullptr) {
    // Stops feeding once the stream reports complete, so the bytes after the table are never
    // offered again.
    fmt::TableStream stream;
    std::vector<fmt::Record> records;
    std::size_t at = 0;
    while (at < archive.size() && !stream.complete()) {
        const std::size_t k = std::min(piece, archive.size() - at);
        // Feed returns how many bytes it used and passes each finished record to the callback; the
        // callback copies the record, because it gets only a reference.
        const std::size_t took = stream.Feed(reinterpret_cast<const unsigned char*>(archive.data()) + at, k,
                                             [&records](fmt::Record& r) { records.push_back(r); });
        // A stream that is not yet complete must use every byte it is given; it may use fewer only
        // on the piece where the table ends.
        EXPECT_TRUE(took == k || stream.complete());
        at += took;
        // Fewer bytes used means the table ended inside this piece, so what is left belongs to the
        // file data.
        if (took < k) break;
    }
    // If the input runs out before the table is complete, this throws the reader's own error type,
    // so the malformed cases can expect TableError from both readers.
    if (!stream.complete()) throw fmt::TableError("the table did not end");
    // The number of bytes used is only reported for a table that finished.
    if (taken) *taken = at;
    return records;
}

// Makes a record with kind 0; the size defaults to 3 and the CRC to 7, values that only need to be
// stored and read back.
fmt::Record Entry(std::u16string source, std::u16string destination, std::uint64_t size = 3, std::uint32_t crc = 7) {
    return {std::move(source), std::move(destination), 0, size, crc};
}

TEST(Crc32, MatchesZlib) {
    // The expected values are the standard CRC-32 results: 0 for no bytes and 0xCBF43926 for the
    // nine digits.
    EXPECT_EQ(fmt::Crc32::Of("", 0), 0u);
    EXPECT_EQ(fmt::Crc32::Of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(fmt::Crc32::Of("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
    // Fed in pieces, the same value.
    fmt::Crc32 crc;
    // Two Update calls on one object must carry the running state across the split and give the
    // value for the whole input.
    crc.Update("12345", 5);
    crc.Update("6789", 4);
    EXPECT_EQ(crc.Value(), 0xCBF43926u);
}

// Bit by bit, as the polynomial defines it.
std::uint32_t ReferenceCrc(const std::string& s) {
    // The reflected CRC-32 with polynomial 0xEDB88320: the register starts at all ones, takes
    // eight shifts per byte, and is inverted at the end.
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

TEST(Crc32, AnyLengthAndAnySplitMatchTheBitwiseDefinition) {
    std::string data(1031, '\0');
    // A fixed seed makes the 1031 bytes the same on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& ch : data) ch = static_cast<char>(random());
    // The lengths lie on either side of 8 and 16 and include 0 and the whole buffer, so short
    // inputs, block-sized inputs and leftover bytes are all compared with the bitwise reference.
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 1031u}) {
        const std::string part = data.substr(0, length);
        EXPECT_EQ(fmt::Crc32::Of(part.data(), part.size()), ReferenceCrc(part)) << length;
    }
    const std::uint32_t whole = ReferenceCrc(data);
    // Splits at every offset from 0 to 40 must give the same value as the whole buffer, including
    // an empty first part.
    for (std::size_t split = 0; split <= 40; ++split) {
        fmt::Crc32 crc;
        crc.Update(data.data(), split);
        crc.Update(data.data() + split, data.size() - split);
        EXPECT_EQ(crc.Value(), whole) << split;
    }
    // Unaligned starts.
    for (std::size_t offset = 1; offset < 8; ++offset) {
        // Starts 1 to 7 bytes into the buffer, so the data does not begin on an aligned address.
        const std::string part = data.substr(offset, 100);
        EXPECT_EQ(fmt::Crc32::Of(data.data() + offset, 100), ReferenceCrc(part)) << offset;
    }
}

TEST(PayloadTable, WrittenTableReadsBackExactly) {
    // The second size is 2^32 + 1, which needs all 64 bits. The third record has non-ASCII UTF-16
    // units in its name and a size and CRC of zero.
    std::vector<fmt::Record> records = {
        {u"C:\\build\\Lang\\Sawline_fr.lng", u"<InstallPath>\\Lang", 0, 1164, 0xEAFA1BAAu},
        {u"/home/maker/out/Sawline.exe", u"<InstallPath>", 1, 0x1'0000'0001ull, 0x875B2DCAu},
        {u"x\\\u00e9t\u00e9 \u00e0 Z\u00fcrich.saw", u"<CommonData>\\Quillon & Ferris\\Sawline", 3, 0, 0},
    };
    const std::string raw = fmt::EncodeTable(records);
    // The first 8 bytes of a table hold the length of the whole table, header included.
    EXPECT_EQ(fmt::ReadU64(reinterpret_cast<const unsigned char*>(raw.data())), raw.size());
    // 12 header bytes (an 8-byte length and a 4-byte count) plus each record's size must give the
    // length of the output.
    std::uint64_t expected = 12;
    for (const auto& r : records) expected += fmt::RecordSize(r);
    EXPECT_EQ(raw.size(), expected);

    const auto back = Parse(raw);
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].sourcePath, records[i].sourcePath);
        EXPECT_EQ(back[i].destination, records[i].destination);
        EXPECT_EQ(back[i].kind, records[i].kind);
        EXPECT_EQ(back[i].size, records[i].size);
        EXPECT_EQ(back[i].crc, records[i].crc);
    }
    // The total archive length is the table's length plus every file size: raw.size() + 1164 +
    // 0x100000001 + 0.
    EXPECT_EQ(fmt::TotalLength(raw.size(), back), raw.size() + 1164 + 0x1'0000'0001ull);
    // An empty table is 12 bytes.
    EXPECT_EQ(fmt::EncodeTable({}).size(), 12u);
    EXPECT_TRUE(Parse(fmt::EncodeTable({})).empty());
}

TEST(PayloadTable, LayoutIsLittleEndianUtf16) {
    // A single record whose bytes are compared in full, which fixes the order of the fields, the
    // little-endian integers and the UTF-16 strings, each written with its length in front.
    const std::string raw = fmt::EncodeTable({{u"a\u00e9", u"<Temporary>", 4, 0x0102030405ull, 0xA1B2C3D4u}});
    const std::string expected = std::string("\x3e\0\0\0\0\0\0\0", 8) + std::string("\1\0\0\0", 4) +
                                 std::string("\2\0\0\0a\0\xe9\0", 8) + std::string("\x0b\0\0\0", 4) +
                                 std::string("<\0T\0e\0m\0p\0o\0r\0a\0r\0y\0>\0", 22) + std::string("\4\0\0\0", 4) +
                                 std::string("\5\4\3\2\1\0\0\0", 8) + std::string("\xd4\xc3\xb2\xa1", 4);
    EXPECT_EQ(raw, expected);
}

struct BadTable {
    const char* what;
    std::string raw;
};

// Writes a header with any length and count followed by any body, so the reader can be given
// headers that disagree with the bytes.
std::string WithLength(std::uint64_t length, std::uint32_t count, std::string body) {
    std::string raw;
    fmt::AppendU64(raw, length);
    fmt::AppendU32(raw, count);
    return raw + body;
}

TEST(PayloadTable, MalformedTablesAreRefused) {
    const std::string one = RawTable({Entry(u"a.txt", u"<InstallPath>")});
    std::string overrun = one;
    // Byte 8 is the low byte of the record count, which follows the 8-byte length.
    overrun[8] = 2;  // two records announced, one present
    std::string longName = RawTable({Entry(u"a.txt", u"<InstallPath>")});
    // Byte 12 is the low byte of the first string's unit count, the first field after the header.
    longName[12] = '\xff';  // n = 255 units, far beyond the table
    // A stated length of 16 covers the header and a 4-byte string length and nothing else, so the
    // string that length announces cannot be there.
    std::string hugeName = WithLength(12 + 4, 1, std::string("\xff\xff\xff\x7f", 4));
    std::string trailing = RawTable({Entry(u"a.txt", u"<InstallPath>")}) + "zz";
    // Adds 2 to the low byte of the stated length, so the length matches the buffer and the two
    // extra bytes sit inside the table after its last record.
    trailing[0] = static_cast<char>(trailing[0] + 2);
    // The sizes-overflow case adds up to 0x8000000000000F00, which is above the largest signed
    // 64-bit value. The name cases use Windows names the rules refuse, and the destination cases
    // climb out of the folder or use a wildcard.
    const BadTable cases[] = {
        {"length below 12", WithLength(11, 0, "")},
        {"length not the size given", WithLength(40, 0, "")},
        {"count beyond the table", WithLength(12 + 24, 1000000, std::string(24, '\0'))},
        {"records overrun", overrun},
        {"string overruns", longName},
        {"absurd string length", hugeName},
        {"bytes after the last record", trailing},
        {"sizes overflow",
         RawTable({Entry(u"a", u"<InstallPath>", 0x7FFFFFFFFFFFFF00ull), Entry(u"b", u"<InstallPath>", 0x1000)})},
        {"unknown placeholder", RawTable({Entry(u"a.txt", u"<Programs>\\x")})},
        {"placeholder letter case", RawTable({Entry(u"a.txt", u"<installpath>")})},
        {"empty file name", RawTable({Entry(u"C:\\dir\\", u"<InstallPath>")})},
        {"dot dot file name", RawTable({Entry(u"C:\\dir\\..", u"<InstallPath>")})},
        {"dot file name", RawTable({Entry(u"/.", u"<InstallPath>")})},
        {"colon in file name", RawTable({Entry(u"C:\\a:stream", u"<InstallPath>")})},
        {"device file name", RawTable({Entry(u"aux.txt", u"<InstallPath>")})},
        {"trailing blank", RawTable({Entry(u"a.txt ", u"<InstallPath>")})},
        {"climbing destination", RawTable({Entry(u"a.txt", u"<InstallPath>\\..\\..\\Windows")})},
        {"wildcard destination", RawTable({Entry(u"a.txt", u"<InstallPath>\\*")})},
    };
    for (const auto& c : cases) {
        // Every case must be refused by both readers. The stream is also tried with 64 trailing
        // bytes, fed in pieces of 1 byte, 5 bytes and 1 MiB, the last of which hands over
        // everything at once.
        EXPECT_THROW(Parse(c.raw), fmt::TableError) << c.what;
        // Read as it arrives, with file data after it, in pieces of any size.
        for (const std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(1) << 20})
            EXPECT_THROW(Stream(c.raw + std::string(64, 'x'), piece), fmt::TableError) << c.what << " " << piece;
    }
}

// A table read as its bytes arrive gives the records ParseTable gives,
// whatever the pieces, and stops at its last byte: what follows is the
// first file's data.
TEST(PayloadTable, StreamReadsTheSameRecordsInAnyPieces) {
    // An empty table, one record of size 0, and four records including a name with a surrogate
    // pair and a fixed drive folder instead of a placeholder.
    const std::vector<fmt::Record> tables[] = {
        {},
        {Entry(u"a.txt", u"<InstallPath>", 0, 0)},
        {Entry(u"Sawline_fr.lng", u"<InstallPath>\\Lang", 1164, 1),
         Entry(u"C:\\src\\Blades.sdb", u"<CommonData>\\Quillon & Ferris\\Sawline", 2, 2),
         Entry(u"Caf\u00e9 \U0001F600.txt", u"D:\\Donn\u00e9es", 0x123456789ull, 0xFFFFFFFFu),
         Entry(u"Sawline.exe", u"<InstallPath>", 78, 3)},
    };
    for (const auto& records : tables) {
        const std::string raw = fmt::EncodeTable(records);
        const std::vector<fmt::Record> parsed = Parse(raw);
        ASSERT_EQ(parsed.size(), records.size());
        // Pieces of 1, 2, 3, 7 and 13 bytes cut the integers and the UTF-16 units at every kind of
        // place; raw.size() gives the whole table in one piece.
        for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7),
                                        std::size_t(13), raw.size()}) {
            std::size_t taken = 0;
            // The text added after the table stands for the first file's data; taken must equal
            // raw.size(), which shows the stream never used any of it.
            const std::vector<fmt::Record> streamed = Stream(raw + "file data", piece, &taken);
            EXPECT_EQ(taken, raw.size()) << piece;
            ASSERT_EQ(streamed.size(), records.size()) << piece;
            for (std::size_t i = 0; i < records.size(); ++i) {
                EXPECT_EQ(streamed[i].sourcePath, records[i].sourcePath) << piece;
                EXPECT_EQ(streamed[i].destination, records[i].destination) << piece;
                EXPECT_EQ(streamed[i].kind, records[i].kind) << piece;
                EXPECT_EQ(streamed[i].size, records[i].size) << piece;
                EXPECT_EQ(streamed[i].crc, records[i].crc) << piece;
                EXPECT_EQ(parsed[i].destination, records[i].destination);
            }
        }
    }
}

TEST(PayloadTable, HeaderLengthLimits) {
    // The lower bound is 12, the bare header; kMaxHeaderLength itself is allowed and anything
    // above it, up to all bits set, is refused.
    EXPECT_THROW(fmt::CheckHeaderLength(0), fmt::TableError);
    EXPECT_THROW(fmt::CheckHeaderLength(11), fmt::TableError);
    EXPECT_NO_THROW(fmt::CheckHeaderLength(12));
    EXPECT_NO_THROW(fmt::CheckHeaderLength(fmt::kMaxHeaderLength));
    EXPECT_THROW(fmt::CheckHeaderLength(fmt::kMaxHeaderLength + 1), fmt::TableError);
    EXPECT_THROW(fmt::CheckHeaderLength(~0ull), fmt::TableError);
}

TEST(PayloadTable, WriterRefusesWhatTheReaderRefuses) {
    // A name of "..", an unknown placeholder, the largest 64-bit size and a name of 40000 units
    // are each refused when writing.
    EXPECT_THROW(fmt::EncodeTable({Entry(u"..", u"<InstallPath>")}), fmt::TableError);
    EXPECT_THROW(fmt::EncodeTable({Entry(u"a", u"<Nowhere>")}), fmt::TableError);
    EXPECT_THROW(fmt::EncodeTable({Entry(u"a", u"<InstallPath>", ~0ull)}), fmt::TableError);
    EXPECT_THROW(fmt::EncodeTable({Entry(std::u16string(40000, u'a'), u"<InstallPath>")}), fmt::TableError);
}

// Damaged tables never crash the reader or read past the bytes given: each
// mutation either parses or is refused.
TEST(PayloadTable, MutatedTablesParseOrAreRefused) {
    const std::string base = fmt::EncodeTable({
        Entry(u"Sawline_fr.lng", u"<InstallPath>\\Lang", 1164, 1),
        Entry(u"Blades.sdb", u"<CommonData>\\Quillon & Ferris\\Sawline", 2, 2),
        Entry(u"Sawline.exe", u"<InstallPath>", 78, 3),
    });
    std::mt19937 random(12345);
    int parsed = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string raw = base;
        // Each round overwrites 1 to 4 random bytes with random values.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < changes; ++k) raw[random() % raw.size()] = static_cast<char>(random());
        // Every fifth round also cuts the table to a random length between 0 and one byte less
        // than its size.
        if (round % 5 == 0) raw.resize(random() % raw.size());
        // The reader's own buffer is exactly the bytes it holds.
        std::vector<unsigned char> exact(raw.begin(), raw.end());
        try {
            auto records = fmt::ParseTable(exact.data(), exact.size());
            ++parsed;
            // A mutated table that parses must encode back to exactly as many bytes as it had.
            EXPECT_EQ(fmt::EncodeTable(records).size(), exact.size());
        } catch (const fmt::TableError&) {
            ++refused;
        }
    }
    // Both outcomes must occur over the 20000 rounds, which shows the mutations reach past the
    // header.
    EXPECT_GT(refused, 0);
    EXPECT_GT(parsed, 0);  // changed sizes and CRCs still make a table
}

TEST(PayloadNames, FileNameIsTheLastElement) {
    // The name is the text after the last "\" or "/"; with neither it is the whole string, and
    // after a trailing separator it is empty.
    EXPECT_EQ(Narrow(fmt::FileNameOf(u"C:\\build\\out\\Sawline.exe")), "Sawline.exe");
    EXPECT_EQ(Narrow(fmt::FileNameOf(u"/home/maker/files/a.txt")), "a.txt");
    EXPECT_EQ(Narrow(fmt::FileNameOf(u"mixed/sep\\b.txt")), "b.txt");
    EXPECT_EQ(Narrow(fmt::FileNameOf(u"plain.txt")), "plain.txt");
    EXPECT_EQ(Narrow(fmt::FileNameOf(u"dir\\")), "");
}

TEST(PayloadNames, NamesWindowsCannotHoldExactly) {
    // Refused: empty names, "." and "..", the characters < > : " | ? *, control characters such as
    // tab, a trailing dot or space, and device names in any letter case, with or without an
    // extension and even with a space before the dot. Accepted: COM10 and console, which are not
    // device names, and leading or inner dots.
    const std::pair<std::u16string, bool> cases[] = {
        {u"Sawline.exe", true},  {u"Quillon & Ferris", true}, {u"\u00e9t\u00e9.txt", true},
        {u".hidden", true},      {u"a..b", true},             {u"COM10.txt", true},
        {u"console.txt", true},  {u"", false},                {u".", false},
        {u"..", false},          {u"a<b", false},             {u"a>b", false},
        {u"a:b", false},         {u"a\"b", false},            {u"a|b", false},
        {u"a?b", false},         {u"a*b", false},             {u"a\tb", false},
        {u"name.", false},       {u"name ", false},           {u"CON", false},
        {u"nul.txt", false},     {u"Com1", false},            {u"lpt9.log", false},
        {u"PRN .txt", false},
    };
    // CheckName returns nullptr for an accepted name and something else for a refused one.
    for (const auto& [name, ok] : cases) EXPECT_EQ(fmt::CheckName(name) == nullptr, ok) << Narrow(name);
}

TEST(PayloadNames, Destinations) {
    // An accepted destination is one of the exactly spelled placeholders, alone or followed by a
    // separator and a subfolder, or a drive letter with a colon and a separator. Paths to other
    // machines, device paths, paths without a drive, paths relative to a drive, and "." or ".."
    // elements are all refused.
    const std::pair<std::u16string, bool> cases[] = {
        {u"<InstallPath>", true},
        {u"<InstallPath>\\Lang", true},
        {u"<CommonData>\\Quillon & Ferris\\Sawline", true},
        {u"<Temporary>/sub/", true},
        {u"C:\\Fixed\\Folder", true},
        {u"d:/", true},
        // Resolved against the current folder, a drive's current folder or
        // another machine: refused.
        {u"\\\\server\\share\\x", false},
        {u"//server/share", false},
        {u"\\\\?\\C:\\x", false},
        {u"\\\\.\\pipe\\x", false},
        {u"relative\\folder", false},
        {u"sub", false},
        {u"\\Windows", false},
        {u"C:", false},
        {u"C:relative", false},
        {u"", false},
        {u"<installpath>", false},
        {u"<>", false},
        {u"<Programs>\\x", false},
        {u"<InstallPath", false},
        {u"x\\<InstallPath>", false},
        {u"<InstallPath>\\..", false},
        {u"<InstallPath>\\.\\x", false},
        {u"C:\\a\\..\\b", false},
        {u"C:\\a:b", false},
    };
    for (const auto& [folder, ok] : cases) EXPECT_EQ(fmt::CheckDestination(folder) == nullptr, ok) << Narrow(folder);
}

}  // namespace
