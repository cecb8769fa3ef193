/*
 * Tests the journal's byte format through EncodeHeader, EncodeRecord and DecodeJournal.
 * DecodeJournal turns a whole buffer into Contents: the records read, plus tornTail and damaged
 * flags. The Encode helper builds a journal and remembers where each record ends, so tests can cut
 * or corrupt it at known places. A torn tail means only the final record is incomplete or bad, and
 * the records before it are kept. Damage means bad bytes sit earlier, or the file is not a journal
 * of this format, and then no records are returned.
 */
#include "formats/journal_records.h"

#include "formats/little_endian.h"
#include "formats/payload_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using formats::journal::Contents;
using formats::journal::DecodeJournal;
using formats::journal::EncodeHeader;
using formats::journal::EncodeRecord;
using formats::journal::Record;
using formats::journal::RecordType;

// A mix of record types: a Begin with a run id, a FileCreated with a volume and file index, and a
// path with umlauts and a CJK character, so UTF-16 text beyond ASCII is round-tripped.
std::vector<Record> SampleRecords() {
    return {
        {RecordType::Begin, 1, 1, u"C:\\Program Files\\Kerfline 6", u"", u"6F1C0A9E2B7D4C3A8E5F1029384756AB"},
        {RecordType::FolderCreated, 2, 0, u"C:\\Program Files\\Quillon & Ferris", u""},
        {RecordType::FilePlaced, 3, 0x21, u"C:\\Program Files\\Quillon & Ferris\\Sawline.exe", u"b0003.bak"},
        {RecordType::FileCreated, 3, 0, u"", u"", u"", 0x8877665544332211ull, 0x0123456789ABCDEFull},
        {RecordType::Outcome, 3, 1, u"", u""},
        {RecordType::Shortcut, 4, 2, u"C:\\Users\\Public\\Desktop\\Sawline 6.lnk", u"b0004.bak"},
        {RecordType::UninstallKey, 5, 0, u"", u"key.snapshot"},
        {RecordType::FilePlaced, 6, 0, u"C:\\Daten\\Schnittlisten \u00e4\u00f6\u00fc \u6f22", u""},
        {RecordType::Committed, 7, 0, u"", u""},
    };
}

// A whole journal and where each record ends in it.
struct Journal {
    std::string bytes;
    // ends[i] is the offset just past record i, so ends[i - 1] is where record i starts, and the
    // header size is where record 0 starts.
    std::vector<std::size_t> ends;
};

Journal Encode(const std::vector<Record>& records) {
    Journal j{EncodeHeader(), {}};
    for (const Record& r : records) {
        j.bytes += EncodeRecord(r);
        j.ends.push_back(j.bytes.size());
    }
    return j;
}

// The run id belongs to a Begin record alone, a file's identity to a
// FileCreated record alone; a journal of an earlier format (no run id, no
// identities) does not read as one of this format.
TEST(JournalRecords, OnlyABeginRecordCarriesARunIdOnlyAFileCreatedAnIdentity) {
    // A run id on a FilePlaced record is refused at encode time with invalid_argument.
    Record stray{RecordType::FilePlaced, 1, 0, u"C:\\x", u"", u"6F1C0A9E2B7D4C3A8E5F1029384756AB"};
    EXPECT_THROW(EncodeRecord(stray), std::invalid_argument);
    // The last two fields are the volume and the file index; an Outcome record with them set is
    // refused the same way.
    Record strayIdentity{RecordType::Outcome, 1, 1, u"", u"", u"", 7, 9};
    EXPECT_THROW(EncodeRecord(strayIdentity), std::invalid_argument);
    for (const char version : {'1', '2'}) {
        std::string earlier = EncodeHeader();
        // Writing '1' or '2' into the header's fourth byte gives an earlier format's header, which
        // must read as damaged rather than as an empty journal.
        earlier[3] = version;
        EXPECT_TRUE(DecodeJournal(earlier).damaged) << version;
    }
    // An empty run id is still written, and read back.
    const Record begin{RecordType::Begin, 0, 1, u"C:\\a", u""};
    const std::string encoded = EncodeRecord(begin);
    // Equality with the original record shows that the empty run id survives the round trip.
    EXPECT_EQ(DecodeJournal(EncodeHeader() + encoded).records, std::vector<Record>{begin});
}

TEST(JournalRecords, RoundTrip) {
    const auto records = SampleRecords();
    const Contents read = DecodeJournal(Encode(records).bytes);
    EXPECT_FALSE(read.tornTail);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.records, records);
    // An empty journal: only the header.
    const Contents empty = DecodeJournal(EncodeHeader());
    EXPECT_TRUE(empty.records.empty());
    EXPECT_FALSE(empty.tornTail || empty.damaged);
}

// A power cut during any append: every cut of the file gives the records
// complete before it, and a torn tail exactly when it falls inside one.
TEST(JournalRecords, EveryCutGivesTheCompleteRecordsBeforeIt) {
    const auto records = SampleRecords();
    const Journal j = Encode(records);
    // Cuts run from 0 to the full size inclusive, so cuts inside the header and inside each record
    // are all covered.
    for (std::size_t cut = 0; cut <= j.bytes.size(); ++cut) {
        const Contents read = DecodeJournal(std::string_view(j.bytes).substr(0, cut));
        std::size_t complete = 0;
        while (complete < j.ends.size() && j.ends[complete] <= cut) ++complete;
        // A cut is clean only at the header's end or at a record's end. A cut at header size plus
        // one yields no records and a torn tail, and a cut at 0 counts as torn too.
        const bool atBoundary = cut == EncodeHeader().size() || (complete > 0 && j.ends[complete - 1] == cut);
        EXPECT_FALSE(read.damaged) << cut;
        EXPECT_EQ(read.tornTail, !atBoundary) << cut;
        EXPECT_EQ(read.records, std::vector<Record>(records.begin(), records.begin() + complete)) << cut;
    }
}

TEST(JournalRecords, BadBytesAreATornTailOnlyAtTheEnd) {
    const auto records = SampleRecords();
    const Journal j = Encode(records);
    const std::size_t lastStart = j.ends[j.ends.size() - 2];
    // ends[2] ends the third record, so six bytes further on lies inside the fourth.
    const std::size_t middle = j.ends[2] + 6;  // inside the fourth record
    struct Case {
        const char* what;
        std::string bytes;
        bool torn;
        bool damaged;
        std::size_t kept;  // records read
    };
    std::string lastFlipped = j.bytes;
    // A flipped bit in the final record is only a torn tail; the eight records before it are kept.
    lastFlipped[lastStart + 9] ^= 0x40;
    std::string middleFlipped = j.bytes;
    // The same kind of flip before the end is damage, and the decoder then returns no records at
    // all.
    middleFlipped[middle] ^= 0x01;
    std::string grown = j.bytes.substr(0, lastStart) + std::string(60, '\0');
    std::string lengthOnly = j.bytes.substr(0, lastStart + 4) + std::string(40, '\0');
    std::string foreignHeader = j.bytes;
    foreignHeader[0] = 'X';
    // A length no record could have, followed by bytes that are not zeros, is damage rather than
    // an append cut short.
    std::string hugeLength = j.bytes.substr(0, lastStart);
    formats::le::AppendU32(hugeLength, 0x7FFFFFFFu);
    hugeLength += "tail bytes that are not zeros";
    // The expectations treat "QU" as a header cut short and "MZ" as the start of some other file.
    const Case cases[] = {
        {"last record flipped", lastFlipped, true, false, records.size() - 1},
        {"a middle record flipped", middleFlipped, false, true, 0},
        {"grown with zeros", grown, true, false, records.size() - 1},
        {"length written, body zeros", lengthOnly, true, false, records.size() - 1},
        {"foreign header", foreignHeader, false, true, 0},
        {"impossible length before bytes", hugeLength, false, true, 0},
        {"header cut short", "QU", true, false, 0},
        {"nothing at all", "", true, false, 0},
        {"another file's start", "MZ", false, true, 0},
    };
    for (const Case& c : cases) {
        const Contents read = DecodeJournal(c.bytes);
        EXPECT_EQ(read.tornTail, c.torn) << c.what;
        EXPECT_EQ(read.damaged, c.damaged) << c.what;
        EXPECT_EQ(read.records.size(), c.kept) << c.what;
    }
}

TEST(JournalRecords, WrittenBytesThatDoNotReadAsARecordAreDamage) {
    // The CRC matches, the content does not: an unknown type, a text count
    // past the body, bytes after the texts.
    const auto withBody = [](const std::string& body) {
        std::string out;
        formats::le::AppendU32(out, static_cast<std::uint32_t>(body.size()));
        out += body;
        formats::le::AppendU32(out, formats::payload::Crc32::Of(out.data(), out.size()));
        return out;
    };
    std::string unknownType, countPastEnd, trailing, identityCutShort;
    for (std::uint32_t v : {99u, 1u, 0u, 0u, 0u}) formats::le::AppendU32(unknownType, v);
    // The fourth word, 50 here, claims more text than the body holds.
    for (std::uint32_t v : {3u, 1u, 0u, 50u, 0u}) formats::le::AppendU32(countPastEnd, v);
    for (std::uint32_t v : {3u, 1u, 0u, 0u, 0u}) formats::le::AppendU32(trailing, v);
    trailing += "xy";
    // A type word of 13 followed by a single 64-bit value, which the test names an identity cut
    // short.
    for (std::uint32_t v : {13u, 1u, 0u, 0u, 0u}) formats::le::AppendU32(identityCutShort, v);
    formats::le::AppendU64(identityCutShort, 5);
    for (const std::string& body : {unknownType, countPastEnd, trailing, identityCutShort}) {
        // A good Begin record comes before each bad one, and the records must still come back
        // empty: damage discards every record.
        const Contents read = DecodeJournal(EncodeHeader() + EncodeRecord(SampleRecords()[0]) + withBody(body));
        EXPECT_TRUE(read.damaged);
        EXPECT_TRUE(read.records.empty());
    }
}

TEST(JournalRecords, TooLongATextIsNeverWritten) {
    // A path of exactly kMaxRecordText units is written and read back, so the limit is inclusive;
    // one unit more throws length_error.
    Record r{RecordType::FilePlaced, 1, 0, std::u16string(formats::journal::kMaxRecordText, u'a'), u""};
    EXPECT_EQ(DecodeJournal(EncodeHeader() + EncodeRecord(r)).records.at(0), r);
    r.path.push_back(u'b');
    EXPECT_THROW(EncodeRecord(r), std::length_error);
}

}  // namespace
