/*
 * Tests the payload extractor from start to finish. Each test builds a raw archive from TestFile
 * entries, compresses it and extracts it into a temporary folder. It then checks the files on disk
 * and the notifications a Recorder captured, in order. The Extraction fixture maps the
 * <InstallPath> and <Temporary> tokens to install and work subfolders of one TempFolder. Later
 * groups check the archive against damaged bzip2 streams, the compress category's messages,
 * finding the embedded archive resource, and FileCrc32's read-back with its retry policy when
 * another process holds the file.
 */
#include "engine/archive_resource.h"
#include "engine/payload_extractor.h"

#include "payload_testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using namespace payload_testing;
using engine::compress_category;
using engine::compress_errc;
using testing_support::TempFolder;

// Notification kinds as Recorder events carry them. The cancel test compares these values with
// n.event.index(), so their order must match the order of alternatives in the notification's event
// variant.
enum { kStarted, kFinished, kBegin, kEnd, kProgress, kFailed };

std::string Binary(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Fills the string with bytes computed from the index and the seed, so equal arguments always
    // give equal content. Different seeds give different data, and a large n, such as the 20000
    // used below, spans many extraction chunks.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
    return s;
}

// Three files: a small one, one spanning many chunks, one in a folder that
// does not exist yet.
std::vector<TestFile> ThreeFiles() {
    // The third entry's bytes are built with an explicit length of 6, so its embedded zero bytes
    // are kept.
    return {
        {u"<InstallPath>", u"one.txt", "first file\r\nsecond line\n"},
        {u"<InstallPath>\\Lang", u"two.lng", Binary(20000, 2)},
        {u"<Temporary>\\deep\\er", u"three.bin", std::string("\0\0\x1a\r\n\xff", 6)},
    };
}

// Encodes the table records alone, giving the offset in the raw archive where file data starts.
// The tests expect the first progress report to equal this value.
std::uint64_t HeaderLength(const std::vector<TestFile>& files) {
    std::vector<formats::payload::Record> records;
    for (const auto& f : files) records.push_back(RecordOf(f));
    return formats::payload::EncodeTable(records).size();
}

// Checks for a failure with the given compress code. The failure must also be the last event, and
// no finished event may have been sent.
void ExpectCompressCode(const Recorder& r, compress_errc code) {
    const Event* failure = r.Failure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code, engine::make_error_code(code)) << failure->message;
    EXPECT_EQ(r.events.back().kind, kFailed);
    EXPECT_TRUE(r.Of(kFinished).empty());
}

// Each test gets a fresh TempFolder, with install and work as paths inside it. Neither folder
// exists until extraction or the test creates it.
class Extraction : public ::testing::Test {
protected:
    TempFolder temp;
    std::wstring install = temp / L"install";
    std::wstring work = temp / L"work";

    // Extracts into install, using work for <Temporary>. It returns the extractor's success flag,
    // and r collects every notification.
    bool Run(const std::string& compressed, Recorder& r) { return ExtractBytes(compressed, install, r, {}, work); }

    // Where a test file lands: <InstallPath> is install, <Temporary> work.
    std::wstring PathOf(const TestFile& f) const {
        // Only a leading token is replaced. For example, folder "<InstallPath>\\mid" with name
        // "middle-empty" becomes install + "\\mid\\middle-empty". A folder with no known token is
        // kept as it stands.
        std::wstring folder = Wide(f.folder);
        for (auto [token, base] : {std::pair<std::wstring, std::wstring>{L"<InstallPath>", install}, {L"<Temporary>", work}})
            if (folder.compare(0, token.size(), token) == 0) folder = base + folder.substr(token.size());
        return folder + L"\\" + Wide(f.name);
    }
};

TEST_F(Extraction, WritesEveryFileByteForByteAndReportsEachStep) {
    const auto files = ThreeFiles();
    const std::string raw = RawArchive(files);
    Recorder r;
    // On failure, the streamed message shows the recorded failure text, if there is one, to help
    // diagnose the test.
    ASSERT_TRUE(Run(Compress(raw), r)) << (r.Failure() ? r.Failure()->message : "");

    EXPECT_EQ(ReadAll(install + L"\\one.txt"), files[0].content);
    EXPECT_EQ(ReadAll(install + L"\\Lang\\two.lng"), files[1].content);
    EXPECT_EQ(ReadAll(work + L"\\deep\\er\\three.bin"), files[2].content);

    const std::uint64_t header = HeaderLength(files);
    const std::uint64_t total = raw.size();
    // At least started, one progress and finished are needed before the positional checks below.
    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events.front().kind, kStarted);
    EXPECT_EQ(r.events[1].kind, kProgress);
    EXPECT_EQ(r.events[1].a, header);  // the bar starts just above 0
    EXPECT_EQ(r.events.back().kind, kFinished);
    // Finished reports processed and total both equal to the raw archive size, which is the
    // decompressed byte count.
    EXPECT_EQ(r.events.back().a, total);
    EXPECT_EQ(r.events.back().b, total);
    const auto progress = r.Of(kProgress);
    EXPECT_EQ(progress.back().a, total);
    EXPECT_GT(progress.size(), 5u);  // the large file arrives in several chunks
    // Progress never goes backward, and the total never changes during the run.
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_GE(progress[i].a, progress[i - 1].a);
        EXPECT_EQ(progress[i].b, total);
    }
    // begin, data, end for each file in record order, nothing in between.
    std::vector<std::wstring> expected = {install + L"\\one.txt", install + L"\\Lang\\two.lng",
                                          work + L"\\deep\\er\\three.bin"};
    // Walks the events as a small state machine. A begin must come while no file is open, and an
    // end closes it and moves to the next expected path. This proves the begins and ends pair up
    // in record order.
    std::size_t file = 0;
    bool open = false;
    for (const auto& e : r.events) {
        if (e.kind == kBegin) {
            ASSERT_FALSE(open);
            ASSERT_LT(file, expected.size());
            EXPECT_EQ(e.path, expected[file]);
            open = true;
        } else if (e.kind == kEnd) {
            ASSERT_TRUE(open);
            EXPECT_EQ(e.path, expected[file]);
            open = false;
            ++file;
        }
    }
    // All three files were opened and closed, and no failure was reported along the way.
    EXPECT_EQ(file, 3u);
    EXPECT_EQ(r.Failure(), nullptr);
}

TEST_F(Extraction, EmptyTableSucceedsWithTwelveBytes) {
    Recorder r;
    // An empty table still passes through the whole pipeline. The test expects it to encode to 12
    // bytes, which are reported as both processed and total.
    ASSERT_TRUE(Run(Compress(formats::payload::EncodeTable({})), r));
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[0].kind, kStarted);
    EXPECT_EQ(r.events[1].kind, kProgress);
    EXPECT_EQ(r.events[1].a, 12u);
    EXPECT_EQ(r.events[1].b, 12u);
    EXPECT_EQ(r.events[2].kind, kFinished);
    EXPECT_EQ(r.events[2].a, 12u);
    EXPECT_EQ(r.events[2].b, 12u);
    // No folder is created at all, not even install or work, when there are no entries.
    EXPECT_TRUE(Listing(temp.path()).empty());
}

TEST_F(Extraction, DataStoppingInsideAnEntryKeepWhatArrivedThenFail) {
    const auto files = ThreeFiles();
    const std::string raw = RawArchive(files);
    // The cut falls 5000 bytes into the second file, which is 20000 bytes long. The first file is
    // complete, and the second holds exactly its first 5000 bytes when the stream ends.
    const std::uint64_t cut = HeaderLength(files) + files[0].content.size() + 5000;
    Recorder r;
    EXPECT_FALSE(Run(Compress(raw.substr(0, cut)), r));
    ExpectCompressCode(r, compress_errc::unexpected_error);
    EXPECT_EQ(ReadAll(install + L"\\one.txt"), files[0].content);
    EXPECT_EQ(ReadAll(install + L"\\Lang\\two.lng"), files[1].content.substr(0, 5000));
    // The third entry is never begun, so its deep folder file does not exist, and only the first
    // file got an end.
    EXPECT_FALSE(Exists(work + L"\\deep\\er\\three.bin"));
    EXPECT_EQ(r.Of(kEnd).size(), 1u);
}

TEST_F(Extraction, BytesBeyondTheLastEntryFailAsTheyArrive) {
    const auto files = ThreeFiles();
    Recorder r;
    // The extra bytes follow a complete archive. The expected failure is unexpected_error, raised
    // only after the third file has ended.
    EXPECT_FALSE(Run(Compress(RawArchive(files) + "surplus"), r));
    ExpectCompressCode(r, compress_errc::unexpected_error);
    // Every file was complete and verified before the surplus came.
    EXPECT_EQ(r.Of(kEnd).size(), 3u);
    EXPECT_EQ(ReadAll(work + L"\\deep\\er\\three.bin"), files[2].content);
    // The event before the final failure is the last end, so the surplus is detected right after
    // the last entry is verified.
    EXPECT_EQ(r.events[r.events.size() - 2].kind, kEnd);
}

TEST_F(Extraction, TableWithoutDataFails) {
    const auto files = ThreeFiles();
    const std::string raw = RawArchive(files);
    Recorder r;
    // Only the encoded table is kept, so every record's data is missing.
    EXPECT_FALSE(Run(Compress(raw.substr(0, HeaderLength(files))), r));
    ExpectCompressCode(r, compress_errc::unexpected_error);
    // The failure comes before any file is begun, and the temp folder stays empty.
    EXPECT_TRUE(r.Of(kBegin).empty());
    EXPECT_TRUE(Listing(temp.path()).empty());
}

TEST_F(Extraction, WrongStoredCrcWritesTheFileThenStops) {
    auto files = ThreeFiles();
    std::vector<formats::payload::Record> records;
    for (const auto& f : files) records.push_back(RecordOf(f));
    // Flips one bit of the second record's stored CRC. The data itself is unchanged, so only the
    // check after writing can catch the mismatch.
    records[1].crc ^= 0x00010000u;
    // The raw archive is assembled by hand here, because RawArchive would compute correct CRCs
    // from the content.
    std::string raw = RawTable(records);
    for (const auto& f : files) raw += f.content;
    Recorder r;
    EXPECT_FALSE(Run(Compress(raw), r));
    ExpectCompressCode(r, compress_errc::invalid_checksum);
    EXPECT_EQ(ReadAll(install + L"\\Lang\\two.lng"), files[1].content);  // written whole
    EXPECT_FALSE(Exists(work + L"\\deep\\er\\three.bin"));                 // never begun
    ASSERT_EQ(r.Of(kEnd).size(), 1u);
    // Two begins but one end: the second file was written and then failed its check, so it never
    // ended.
    EXPECT_EQ(r.Of(kBegin).size(), 2u);
}

TEST_F(Extraction, ZeroLengthEntriesAreCreatedWhereverTheyStand) {
    // Empty entries stand first, in the middle, in their own folders, and as two in a row at the
    // end. Each must be created even though no data bytes advance the stream for it.
    const std::vector<TestFile> files = {
        {u"<InstallPath>", u"first-empty", ""},
        {u"<InstallPath>", u"data1", "abc"},
        {u"<InstallPath>\\mid", u"middle-empty", ""},
        {u"<InstallPath>", u"data2", Binary(9000, 5)},
        {u"<InstallPath>\\end", u"last-empty", ""},
        {u"<InstallPath>", u"really-last-empty", ""},
    };
    Recorder r;
    ASSERT_TRUE(Run(Compress(RawArchive(files)), r)) << (r.Failure() ? r.Failure()->message : "");
    for (const auto& f : files) {
        const std::wstring path = PathOf(f);
        EXPECT_TRUE(Exists(path)) << std::string(f.name.begin(), f.name.end());
        EXPECT_EQ(ReadAll(path), f.content);
    }
    // Every entry, empty or not, gets its own end event.
    EXPECT_EQ(r.Of(kEnd).size(), files.size());
    EXPECT_EQ(r.events.back().kind, kFinished);
}

TEST_F(Extraction, EmptyEntryWithNonZeroCrcFails) {
    std::vector<formats::payload::Record> records = {RecordOf({u"<InstallPath>", u"empty", ""})};
    // An empty entry has no data, so a CRC of 1 cannot match the CRC of zero bytes.
    records[0].crc = 1;
    Recorder r;
    EXPECT_FALSE(Run(Compress(RawTable(records)), r));
    ExpectCompressCode(r, compress_errc::invalid_checksum);
}

TEST_F(Extraction, ExistingReadOnlyFileIsReplaced) {
    ASSERT_TRUE(::CreateDirectoryW(install.c_str(), nullptr));
    const std::wstring path = install + L"\\one.txt";
    temp.WriteFile(L"install\\one.txt", "old content of a read-only file");
    // Marks the old file read-only before extraction. Extraction must succeed anyway and leave the
    // new file without that attribute.
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto files = ThreeFiles();
    Recorder r;
    ASSERT_TRUE(Run(Compress(RawArchive(files)), r)) << (r.Failure() ? r.Failure()->message : "");
    EXPECT_EQ(ReadAll(path), files[0].content);
    EXPECT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(Extraction, FileHeldByAnotherProgramFailsWithItsSystemError) {
    ASSERT_TRUE(::CreateDirectoryW(install.c_str(), nullptr));
    const std::wstring path = install + L"\\one.txt";
    temp.WriteFile(L"install\\one.txt", "kept");
    // A second holder keeps one.txt open with writing denied, so the extractor cannot open it for
    // writing.
    FileHolder holder(path, HoldMode::DenyWrite);
    ASSERT_TRUE(holder.WaitHeld());
    Recorder r;
    EXPECT_FALSE(Run(Compress(RawArchive(ThreeFiles())), r));
    const Event* failure = r.Failure();
    ASSERT_NE(failure, nullptr);
    // The failure keeps the system error code itself rather than mapping it into the compress
    // category.
    EXPECT_EQ(failure->code.category(), std::system_category());
    EXPECT_EQ(failure->code.value(), ERROR_SHARING_VIOLATION) << failure->message;
    // The holder is finished and expected to return 0 before the old content is checked.
    EXPECT_EQ(holder.Finish(), 0u);
    EXPECT_EQ(ReadAll(path), "kept");  // nothing lost
    EXPECT_TRUE(r.Of(kEnd).empty());
}

// A scanner that opens each new file as soon as it is written, keeping
// readers out, would make a read-back by name fail or wait: the read-back
// goes through the writing handle, which shares reading only, so such a
// scanner cannot get the file before it is verified, while others may read.
TEST_F(Extraction, ReadBackGoesThroughTheWritingHandle) {
    const auto files = ThreeFiles();
    const std::wstring first = install + L"\\one.txt";
    // The processed count at which every byte of the first file has been written: the table plus
    // the first file's length.
    const std::uint64_t firstDone = HeaderLength(files) + files[0].content.size();
    std::optional<DWORD> scanner, reader;
    // Runs once, at the first progress that reaches firstDone. The `!scanner` guard keeps later
    // progress reports from opening the file again.
    Recorder r([&](const notification& n, Recorder&) {
        auto p = n.get<notification::progress>();
        if (p && p->processed == firstDone && !scanner) {
            // Every byte written, not yet read back.
            winutil::FileHandle held(::CreateFileW(first.c_str(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
            // Records ERROR_SUCCESS if the open worked, otherwise the thread's last error.
            scanner = held ? DWORD(ERROR_SUCCESS) : ::GetLastError();
            // A second process opens the same file for ordinary reading while the writer still
            // holds it. The test expects this to succeed.
            reader = OpenFromAnotherProcess(first);
        }
        return notification::result::proceed;
    });
    const bool ok = Run(Compress(RawArchive(files)), r);
    ASSERT_TRUE(scanner.has_value());
    // An open that asks for read access while sharing no reading is refused, because the
    // extractor's handle is still open.
    EXPECT_EQ(*scanner, DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(*reader, DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(ok) << (r.Failure() ? r.Failure()->message : "");
    EXPECT_EQ(ReadAll(first), files[0].content);
    EXPECT_EQ(r.Of(kEnd).size(), 3u);
}

TEST_F(Extraction, SkippedEntryIsReadButNotWritten) {
    const auto files = ThreeFiles();
    Recorder r([](const notification& n, Recorder&) {
        // Only file_begin can skip an entry. The destination string identifies which entry this
        // begin is for.
        auto b = n.get<notification::file_begin>();
        if (b) {
            const bool two = b->entry->destination.find(L"two.lng") != std::wstring::npos;
            return two ? notification::result::skip : notification::result::proceed;
        }
        // After any other notification skip counts as proceed.
        return notification::result::skip;
    });
    ASSERT_TRUE(Run(Compress(RawArchive(files)), r)) << (r.Failure() ? r.Failure()->message : "");
    EXPECT_FALSE(Exists(install + L"\\Lang\\two.lng"));
    // A skipped entry's data is read from the stream but nothing is written, not even its folder.
    EXPECT_FALSE(Exists(install + L"\\Lang"));
    EXPECT_EQ(ReadAll(install + L"\\one.txt"), files[0].content);
    EXPECT_EQ(ReadAll(work + L"\\deep\\er\\three.bin"), files[2].content);
    // Every file was begun; all but the skipped one ended; the skipped one
    // had a progress for each of its chunks.
    EXPECT_EQ(r.Of(kBegin).size(), 3u);
    const auto ends = r.Of(kEnd);
    ASSERT_EQ(ends.size(), 2u);
    for (const auto& e : ends) EXPECT_EQ(e.path.find(L"two.lng"), std::wstring::npos);
    // Each progress event is assigned to the file named by the most recent begin. The skipped
    // file's chunk reports are counted until the next begin.
    std::wstring current;
    int progressInSkipped = 0;
    for (const auto& e : r.events) {
        if (e.kind == kBegin) current = e.path;
        if (e.kind == kProgress && current.find(L"two.lng") != std::wstring::npos) ++progressInSkipped;
    }
    EXPECT_GT(progressInSkipped, 1);
    EXPECT_EQ(r.events.back().kind, kFinished);
}

// One row of the cancel table. fails says whether cancelling at that point must make the
// extraction fail.
struct CancelCase {
    const char* where;
    int kind;     // the notification answered with cancel
    int nth;      // its occurrence, from 1
    bool fails;
};

TEST_F(Extraction, CancelStopsWithCodeFiveExceptAtStartAndFinish) {
    // Cancel at started or finished is expected to be ignored, so those two runs succeed. Cancel
    // at any point in the middle must fail.
    const CancelCase cases[] = {
        {"first progress", kProgress, 1, true},
        {"second file_begin", kBegin, 2, true},
        {"first file_end", kEnd, 1, true},
        {"a progress in the data", kProgress, 4, true},
        {"started", kStarted, 1, false},
        {"finished", kFinished, 1, false},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so one case's files cannot affect the next.
        TempFolder folder;
        Recorder r([&](const notification& n, Recorder& self) {
            // Cancels when the callback sees a notification of the case's kind and the recorder's
            // count of that kind equals nth.
            if (static_cast<int>(n.event.index()) == c.kind && static_cast<int>(self.Of(c.kind).size()) == c.nth)
                return notification::result::cancel;
            return notification::result::proceed;
        });
        const bool ok = ExtractBytes(Compress(RawArchive(ThreeFiles())), folder / L"i", r, {}, folder / L"w");
        EXPECT_EQ(ok, !c.fails) << c.where;
        if (c.fails) {
            ASSERT_NE(r.Failure(), nullptr) << c.where;
            EXPECT_EQ(r.Failure()->code, engine::make_error_code(compress_errc::interrupted)) << c.where;
            // In every failing case the cancel comes before the third file, so that file must not
            // exist.
            EXPECT_FALSE(Exists(folder / L"w\\deep\\er\\three.bin")) << c.where;
        }
    }
}

TEST_F(Extraction, ErrorRaisedByTheCallbackFailsTheExtraction) {
    Recorder r([](const notification& n, Recorder&) -> notification::result {
        // The callback throws at started. The extractor is expected to report the thrown code as
        // its failure and to write nothing.
        if (n.get<notification::started>()) throw std::system_error(engine::make_error_code(compress_errc::check_failed));
        return notification::result::proceed;
    });
    EXPECT_FALSE(Run(Compress(RawArchive(ThreeFiles())), r));
    ExpectCompressCode(r, compress_errc::check_failed);
    EXPECT_TRUE(Listing(temp.path()).empty());
}

TEST_F(Extraction, MalformedTablesFailBeforeAnyFileIsWritten) {
    using formats::payload::Record;
    auto record = [](std::u16string source, std::u16string destination) {
        // Each record claims four bytes of data whose CRC is that of "data". That is why each case
        // appends "data" once per record.
        return Record{std::move(source), std::move(destination), 0, 4, formats::payload::Crc32::Of("data", 4)};
    };
    std::string lengthFive;
    // A header length of 5, followed by 8 zero bytes, which is below the 12 bytes an empty table
    // takes.
    formats::payload::AppendU64(lengthFive, 5);
    lengthFive += std::string(8, '\0');
    std::string huge;
    // A header length of 2^40, with only 100 bytes following it.
    formats::payload::AppendU64(huge, 1ull << 40);
    huge += std::string(100, 'x');
    std::string overrun = RawTable({record(u"a.txt", u"<InstallPath>"), record(u"b.txt", u"<InstallPath>")});
    // Overwrites the byte at offset 8, just after the 8-byte length, which makes the records run
    // past the table.
    overrun[8] = 3;
    const std::pair<const char*, std::string> cases[] = {
        {"headerLength below 12", lengthFive},
        {"absurd headerLength", huge},
        {"records overrun", overrun + "datadata"},
        {"unknown token", RawTable({record(u"a.txt", u"<InstallPath>"), record(u"b.txt", u"<Nowhere>\\x")}) + "datadata"},
        {"lower-case token", RawTable({record(u"a.txt", u"<installpath>")}) + "data"},
        {"parent file name", RawTable({record(u"a.txt", u"<InstallPath>"), record(u"x\\..", u"<InstallPath>\\sub")}) + "datadata"},
        {"stream in file name", RawTable({record(u"a.txt:evil", u"<InstallPath>")}) + "data"},
        {"climbing folder", RawTable({record(u"a.txt", u"<InstallPath>\\..\\..\\escape")}) + "data"},
    };
    // Every case, whether the error is in the layout or in a path, must be rejected before any
    // begin, and the folder must stay empty.
    for (const auto& [what, raw] : cases) {
        TempFolder folder;
        Recorder r;
        EXPECT_FALSE(ExtractBytes(Compress(raw), folder / L"i", r)) << what;
        ASSERT_NE(r.Failure(), nullptr) << what;
        EXPECT_EQ(r.Failure()->code, engine::make_error_code(compress_errc::unexpected_error)) << what;
        EXPECT_TRUE(r.Of(kBegin).empty()) << what;
        EXPECT_TRUE(Listing(folder.path()).empty()) << what;
    }
    // The cases use their own folders, so the fixture's temp folder must stay untouched.
    EXPECT_TRUE(Listing(temp.path()).empty());
}

TEST(ArchiveCheck, DamagedArchivesFailTheCheckAndTheExtraction) {
    // A well-formed compressed archive, used as the base from which each damaged copy is made.
    const std::string sound = Compress(RawArchive(ThreeFiles()));
    std::string flipped = sound;
    // Flips one bit in the middle byte, which lies inside a compressed block.
    flipped[flipped.size() / 2] ^= 0x10;
    // A stream the decompressor cannot read to its end (cut short, followed
    // by more bytes, not bzip2 at all) is a bzip2 error, and so is a changed
    // byte inside a block: the block's CRC fails before any of its bytes
    // reach the table reader. No data at all is a missing table.
    struct Damaged {
        const char* what;
        std::string bytes;
        compress_errc code;
    };
    const Damaged damaged[] = {
        {"changed byte", flipped, compress_errc::bzip2_error},
        {"cut short", sound.substr(0, sound.size() - 20), compress_errc::bzip2_error},
        {"garbage after the stream", sound + "garbage", compress_errc::bzip2_error},
        {"empty", "", compress_errc::unexpected_error},
        {"not bzip2", "PK\3\4 this is not a bzip2 stream at all", compress_errc::bzip2_error},
    };
    // The undamaged stream must pass the check, so any failure below comes from the damage alone.
    EXPECT_TRUE(VerifyBytes(sound));
    for (const auto& c : damaged) {
        EXPECT_FALSE(VerifyBytes(c.bytes)) << c.what;
        TempFolder folder;
        Recorder r;
        EXPECT_FALSE(ExtractBytes(c.bytes, folder / L"i", r, {}, folder / L"w")) << c.what;
        ASSERT_NE(r.Failure(), nullptr) << c.what;
        // The expected code for each damaged stream is compared, with its message shown if they
        // differ.
        EXPECT_EQ(r.Failure()->code, engine::make_error_code(c.code)) << c.what << ": " << r.Failure()->message;
    }
    // A changed byte in the stream's closing CRC: the data decompress as
    // packed and files are written until the stream fails as a bzip2
    // error. (Hence the check of the whole archive before extraction.)
    std::string badStreamCrc = sound;
    // The second-to-last byte lies in the stream's closing CRC, as the comment above describes.
    badStreamCrc[badStreamCrc.size() - 2] ^= 0x10;
    EXPECT_FALSE(VerifyBytes(badStreamCrc));
    TempFolder folder;
    Recorder r;
    EXPECT_FALSE(ExtractBytes(badStreamCrc, folder / L"i", r, {}, folder / L"w"));
    ASSERT_NE(r.Failure(), nullptr);
    EXPECT_EQ(r.Failure()->code, engine::make_error_code(compress_errc::bzip2_error)) << r.Failure()->message;
    // At least one file was completed before the stream failed. This shows extraction alone writes
    // files from a stream that later proves bad.
    EXPECT_GE(r.Of(kEnd).size(), 1u);
}

TEST(ArchiveCheck, SameBytesExtractAfterTheCheck) {
    const std::string sound = Compress(RawArchive(ThreeFiles()));
    // One span is used for both the check and the extraction, so checking first must leave the
    // same bytes usable.
    const qu::ByteSpan archive(sound);
    ASSERT_TRUE(engine::VerifyArchive(archive));
    TempFolder folder;
    Recorder r;
    EXPECT_TRUE(engine::Extract(archive, folder / L"i", L"", folder / L"w", r.callback()));
    EXPECT_EQ(r.events.back().kind, kFinished);
}

TEST(CompressCategory, NamesAndMessages) {
    EXPECT_STREQ(compress_category().name(), "compress");
    // Codes 3, 5, 6 and 7 have their own messages. Codes 0, 1 and 4 all give "unknown error".
    const std::pair<int, const char*> cases[] = {{3, "invalid checksum"}, {4, "unknown error"}, {5, "interrupted"},
                                                 {6, "bzip2 error"},      {7, "unexpected error"}, {1, "unknown error"},
                                                 {0, "unknown error"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(compress_category().message(code), text) << code;
}

TEST(EmbeddedArchive, FoundInTheProgramAndSound) {
    HMODULE language = nullptr;
    // Passing nullptr as the language module makes the lookup fall back to the program's own
    // module. The call writes that handle back into language.
    const engine::ArchiveBlock block = engine::FindArchiveResource(language);
    EXPECT_EQ(language, ::GetModuleHandleW(nullptr));  // stored for the next lookup
    ASSERT_NE(block.data, nullptr);
    ASSERT_GT(block.size, 0u);
    EXPECT_TRUE(engine::VerifyArchive({block.data, block.size}));

    // A language module without the archive: the program's own is used.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    // kernel32 holds no archive resource, so looking in it directly finds nothing.
    EXPECT_EQ(engine::FindArchiveResourceIn(kernel).data, nullptr);
    HMODULE other = kernel;
    // When the language module lacks the resource, the program's own archive is used, at the same
    // address as before.
    EXPECT_EQ(engine::FindArchiveResource(other).data, block.data);
}

TEST(EmbeddedArchive, MissingResourceIsAnEmptyArchiveThatFails) {
    // The missing resource gives an empty block, which the check and the extraction both reject.
    const engine::ArchiveBlock none = engine::FindArchiveResourceIn(::GetModuleHandleW(L"kernel32.dll"));
    EXPECT_FALSE(engine::VerifyArchive({none.data, none.size}));
    TempFolder folder;
    Recorder r;
    EXPECT_FALSE(engine::Extract({none.data, none.size}, folder / L"i", L"", L"", r.callback()));
    ASSERT_NE(r.Failure(), nullptr);
    // Extracting nothing fails with unexpected_error, as in the "empty" case of the damaged-stream
    // test.
    EXPECT_EQ(r.Failure()->code, engine::make_error_code(compress_errc::unexpected_error));
}

// A read-back by name waits for a file another process holds, as often as
// its policy says; here the waits are events, not time: the holder lets go
// during the wait of a given attempt, or never.
TEST(FileCrc, WaitsForAHeldFileAsItsPolicySays) {
    // waits is the number of wait calls expected. releaseAtWait is the attempt during which the
    // holder lets go.
    struct Case {
        const char* name;
        int retries;
        int releaseAtWait;  // 0: never
        bool succeeds;
        int waits;
    };
    // With retries 0 there is no wait, so the holder is never released and the read fails at once.
    const Case cases[] = {
        {"let go during the first wait", 3, 1, true, 1},
        {"let go during the last wait", 3, 3, true, 3},
        {"held throughout", 3, 0, false, 3},
        {"no retries", 0, 1, false, 0},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string content = Binary(5000, 4);
        const std::wstring path = folder.WriteFile(L"held.bin", content);
        // The holder denies reading, so FileCrc32's open fails with a sharing violation until the
        // holder lets go.
        FileHolder scanner(path, HoldMode::DenyRead);
        ASSERT_TRUE(scanner.WaitHeld()) << c.name;
        int waits = 0;
        engine::ReadBackRetry retry;
        retry.retries = c.retries;
        // Attempts are numbered from 1 and must come in order. Releasing inside the wait means the
        // next open attempt succeeds.
        retry.wait = [&](int attempt) {
            EXPECT_EQ(attempt, waits + 1) << c.name;
            ++waits;
            if (attempt == c.releaseAtWait) EXPECT_EQ(scanner.Finish(), 0u) << c.name;
        };
        // A read that succeeds must match the content's CRC. A failure must be a sharing
        // violation, and only in cases marked as failing.
        try {
            EXPECT_EQ(engine::FileCrc32(path, retry), formats::payload::Crc32::Of(content.data(), content.size()))
                << c.name;
            EXPECT_TRUE(c.succeeds) << c.name;
        } catch (const std::system_error& e) {
            EXPECT_FALSE(c.succeeds) << c.name << ": " << e.what();
            EXPECT_EQ(e.code(), std::error_code(ERROR_SHARING_VIOLATION, std::system_category())) << c.name;
        }
        EXPECT_EQ(waits, c.waits) << c.name;
    }
}

TEST(FileCrc, ReadsBackWhatIsOnDisk) {
    TempFolder folder;
    const std::string content = Binary(100000, 9);
    const std::wstring path = folder.WriteFile(L"f.bin", content);
    EXPECT_EQ(engine::FileCrc32(path), formats::payload::Crc32::Of(content.data(), content.size()));
    // An empty file reads back with CRC 0, which matches the empty-entry rule in
    // EmptyEntryWithNonZeroCrcFails.
    EXPECT_EQ(engine::FileCrc32(folder.WriteFile(L"empty", "")), 0u);
    try {
        // A missing file must throw a system_error carrying ERROR_FILE_NOT_FOUND rather than
        // return a value.
        engine::FileCrc32(folder / L"missing");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
    }
}

}  // namespace
