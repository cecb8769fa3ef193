// The archive decoded once: the check keeps the decoded archive (in memory,
// or in a file of the work folder no other program can open) and the
// extraction reads it from there; short of space, the extraction decodes
// again. Every path gives the same files and the same failures.

#include "engine/archive_stage.h"
#include "engine/payload_extractor.h"

#include "payload_testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <optional>

namespace {

using namespace payload_testing;
using engine::ArchiveStage;
using engine::compress_errc;
using engine::StageMode;
using engine::StagingServices;
using testing_support::TempFolder;

constexpr std::uint64_t kMiB = 1u << 20;

TEST(Staging, ChoosesMemoryFileOrDecodingTwice) {
    const std::uint64_t size = 200 * kMiB;
    const std::uint64_t margin = engine::StagingMargin(size);
    struct Row {
        std::uint64_t decoded;
        std::optional<std::uint64_t> free;
        std::uint64_t memoryLimit;
        StageMode expected;
    };
    const Row rows[] = {
        {0, std::nullopt, engine::kMemoryStageLimit, StageMode::Memory},
        {engine::kMemoryStageLimit, 0, engine::kMemoryStageLimit, StageMode::Memory},
        {engine::kMemoryStageLimit + 1, 1ull << 40, engine::kMemoryStageLimit, StageMode::File},
        {size, size + margin, engine::kMemoryStageLimit, StageMode::File},
        {size, size + margin - 1, engine::kMemoryStageLimit, StageMode::None},
        {size, size - 1, engine::kMemoryStageLimit, StageMode::None},
        {size, 0, engine::kMemoryStageLimit, StageMode::None},
        {size, std::nullopt, engine::kMemoryStageLimit, StageMode::None},  // the volume did not answer
        {1, 1ull << 40, 0, StageMode::File},
    };
    for (const auto& r : rows)
        EXPECT_EQ(engine::ChooseStaging(r.decoded, r.free, r.memoryLimit), r.expected)
            << r.decoded << " bytes, free " << (r.free ? std::to_string(*r.free) : "unknown");
    EXPECT_GE(margin, 64 * kMiB);
    EXPECT_GE(engine::StagingMargin(16000 * kMiB), 1000 * kMiB);
}

// The decoded size from the table as it arrives, in pieces of any size,
// without holding it; a table the reader refuses for its layout is refused.
TEST(Staging, ScannerAddsUpTheTableInAnyPieces) {
    namespace fmt = formats::payload;
    const std::vector<TestFile> files = {{u"<InstallPath>", u"a.txt", "alpha"},
                                         {u"<InstallPath>\\Sub", u"empty", ""},
                                         {u"<Temporary>", u"b.bin", std::string(70000, 'b')}};
    const std::string raw = RawArchive(files);
    const std::uint64_t headerLength = fmt::ReadU64(reinterpret_cast<const unsigned char*>(raw.data()));
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(4096), raw.size()}) {
        engine::DecodedSizeScanner scanner;
        std::size_t table = 0;
        for (std::size_t at = 0; at < raw.size() && !scanner.done(); at += piece) {
            const std::size_t n = std::min(piece, raw.size() - at);
            const std::size_t k = scanner.Take(raw.data() + at, n);
            table += k;
            if (k < n) EXPECT_TRUE(scanner.done());
        }
        ASSERT_TRUE(scanner.done()) << piece;
        EXPECT_EQ(table, headerLength) << piece;
        EXPECT_EQ(scanner.total(), raw.size()) << piece;
    }
    fmt::Record record = RecordOf(files[0]);
    fmt::Record huge = record;
    huge.size = fmt::kMaxTotal;
    std::string tooLong = RawTable({record});
    tooLong[0] = static_cast<char>(tooLong[0] + 4);  // four bytes nobody reads
    tooLong += "abcd";
    const std::pair<const char*, std::string> refused[] = {
        {"length below 12", std::string("\x08\0\0\0\0\0\0\0\0\0\0\0", 12)},
        {"length above the limit", std::string("\0\0\0\x7f\0\0\0\0\0\0\0\0", 12)},
        {"more records than fit", RawTable({record}).replace(8, 1, 1, '\x09')},
        {"size beyond any total", RawTable({record, huge})},
        {"bytes after the records", tooLong},
    };
    for (const auto& [what, bytes] : refused) {
        EXPECT_THROW(fmt::ParseTable(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     std::min<std::size_t>(bytes.size(), fmt::ReadU64(reinterpret_cast<const unsigned char*>(bytes.data())))),
                     fmt::TableError)
            << what;
        engine::DecodedSizeScanner scanner;
        EXPECT_THROW(scanner.Take(bytes.data(), bytes.size()), fmt::TableError) << what;
    }
}

// Bytes that do not compress, in blocks of 100 kB: several blocks.
std::string Noise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

std::string CompressSmallBlocks(const std::string& raw) {
    std::string out;
    {
        boost::iostreams::filtering_ostream s;
        s.push(boost::iostreams::bzip2_compressor(boost::iostreams::bzip2_params(1)));
        s.push(boost::iostreams::back_inserter(out));
        s.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    return out;
}

std::vector<TestFile> Files() {
    return {
        {u"<InstallPath>", u"first.bin", Noise(150000, 1)},
        {u"<InstallPath>\\Sub", u"empty.txt", ""},
        {u"<InstallPath>\\Sub", u"second.bin", Noise(130000, 2)},
        {u"<Temporary>", u"third.tmp", Noise(90000, 3)},
    };
}

// How a run stages the checked archive.
struct Way {
    const char* name;
    StagingServices staging;
    StageMode expected;
};

std::vector<Way> Ways() {
    StagingServices inFile;
    inFile.memoryLimit = 0;
    inFile.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(1ull << 40); };
    StagingServices noSpace = inFile;
    noSpace.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(10 * kMiB); };
    StagingServices unknownSpace = inFile;
    unknownSpace.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(); };
    StagingServices off;
    off.enabled = false;
    return {{"memory", {}, StageMode::Memory},
            {"file", inFile, StageMode::File},
            {"no space", noSpace, StageMode::None},
            {"space unknown", unknownSpace, StageMode::None},
            {"staging off", off, StageMode::None}};
}

// One extraction as the installation runs it: the check when it starts,
// into the offered stage; a failed check raises code 4.
struct StagedRun {
    TempFolder temp;
    std::wstring install = temp / L"install";
    std::wstring work = temp / L"work";
    std::optional<StageMode> mode;      // after the check
    std::wstring stagingFile;           // seen during the check
    bool stagingFileSeenWhileWriting = false;
    DWORD otherProcessOpen = ERROR_SUCCESS;  // another process opening it, at the first file
    bool ok = false;
    Recorder recorder;

    StagedRun(const std::string& archive, const StagingServices& staging)
        : recorder([this, &archive](const notification& n, Recorder&) {
              if (auto s = n.get<notification::started>()) {
                  const bool sound = engine::VerifyArchive(archive, s->stage);
                  mode = s->stage ? s->stage->mode() : StageMode::None;
                  if (s->stage) stagingFile = s->stage->filePath();
                  if (!sound) engine::ThrowCompressError(compress_errc::check_failed);
              } else if (n.get<notification::file_begin>() && recorder.Of(2).size() == 1 && !stagingFile.empty()) {
                  stagingFileSeenWhileWriting = Exists(stagingFile);
                  otherProcessOpen = OpenFromAnotherProcess(stagingFile);
              }
              return notification::result::proceed;
          }) {
        engine::ExtractServices services;
        services.staging = staging;
        ok = engine::Extract(archive, install, L"", work, recorder.callback(), services);
    }

    std::wstring PathOf(const TestFile& f) const {
        const std::wstring folder = Wide(f.folder);
        const std::wstring temporary = L"<Temporary>";
        if (folder.compare(0, temporary.size(), temporary) == 0)
            return work + folder.substr(temporary.size()) + L"\\" + Wide(f.name);
        return install + folder.substr(std::wstring(L"<InstallPath>").size()) + L"\\" + Wide(f.name);
    }
    // The events with the run's folders taken out of the paths. Bytes come
    // in pieces of other sizes from the stage than from the decoder: of a
    // run of progress events only the last one counts. A staging file makes
    // the work folder before the first temporary file needs it, so the
    // events of that folder's creation are left out.
    std::vector<std::tuple<int, std::uint64_t, std::uint64_t, std::wstring, std::error_code>> Events() const {
        std::vector<std::tuple<int, std::uint64_t, std::uint64_t, std::wstring, std::error_code>> out;
        const auto& events = recorder.events;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const Event& e = events[i];
            if (e.kind == 4 && i + 1 < events.size() && events[i + 1].kind == 4) continue;
            if ((e.kind == 6 || e.kind == 7) && winutil::SamePath(e.path, work)) continue;
            std::wstring path = e.path;
            if (path.compare(0, temp.path().size(), temp.path()) == 0) path = path.substr(temp.path().size());
            out.emplace_back(e.kind, e.a, e.b, path, e.code);
        }
        return out;
    }
};

TEST(Staging, EveryWayGivesTheSameFilesAndEvents) {
    const auto files = Files();
    const std::string archive = CompressSmallBlocks(RawArchive(files));
    StagedRun reference(archive, Ways().back().staging);  // decoded twice
    ASSERT_TRUE(reference.ok);
    for (const auto& way : Ways()) {
        SCOPED_TRACE(way.name);
        StagedRun run(archive, way.staging);
        ASSERT_TRUE(run.ok) << (run.recorder.Failure() ? run.recorder.Failure()->message : "");
        ASSERT_TRUE(run.mode.has_value());
        EXPECT_EQ(*run.mode, way.expected);
        for (const auto& f : files) EXPECT_EQ(ReadAll(run.PathOf(f)), f.content) << std::string(f.name.begin(), f.name.end());
        EXPECT_EQ(run.Events(), reference.Events());
        // The staging file: in the work folder, held while the files were
        // written, no other process could open it, and gone at the end.
        if (way.expected == StageMode::File) {
            EXPECT_EQ(run.stagingFile, run.work + L"\\" + engine::kStagingFileName);
            EXPECT_TRUE(run.stagingFileSeenWhileWriting);
            EXPECT_EQ(run.otherProcessOpen, DWORD(ERROR_SHARING_VIOLATION));
        } else {
            EXPECT_EQ(run.stagingFile, L"");
        }
        EXPECT_FALSE(Exists(run.work + L"\\" + engine::kStagingFileName));
    }
}

// A damaged block anywhere fails the check: code 4, nothing written, no
// file announced. A sound archive with a wrong record fails the same way
// on every path, and the staging file is gone after each.
TEST(Staging, EveryWayFailsAlikeAndLeavesNoStagingFile) {
    const auto files = Files();
    const std::string raw = RawArchive(files);
    const std::string sound = CompressSmallBlocks(raw);
    ASSERT_GT(sound.size(), 300000u);  // several blocks
    auto flipped = [&](std::size_t at) {
        std::string s = sound;
        s[at] ^= 0x21;
        return s;
    };
    auto recordsOf = [](const std::vector<TestFile>& fs) {
        std::vector<formats::payload::Record> records;
        for (const auto& f : fs) records.push_back(RecordOf(f));
        return records;
    };
    auto badRecords = recordsOf(files);
    badRecords[2].crc ^= 1;
    std::string badCrcRaw = formats::payload::EncodeTable(badRecords);
    for (const auto& f : files) badCrcRaw += f.content;

    struct Damage {
        const char* what;
        std::string archive;
        compress_errc code;
        bool checkFails;
    };
    const Damage damages[] = {
        {"first block", flipped(200), compress_errc::check_failed, true},
        {"middle block", flipped(sound.size() / 2), compress_errc::check_failed, true},
        {"last block", flipped(sound.size() - 200), compress_errc::check_failed, true},
        {"stream CRC", flipped(sound.size() - 2), compress_errc::check_failed, true},
        {"cut short", sound.substr(0, sound.size() - 1000), compress_errc::check_failed, true},
        {"wrong CRC of a record", CompressSmallBlocks(badCrcRaw), compress_errc::invalid_checksum, false},
        {"data after the last file", CompressSmallBlocks(raw + "more"), compress_errc::unexpected_error, false},
        {"data short of the last file", CompressSmallBlocks(raw.substr(0, raw.size() - 10)),
         compress_errc::unexpected_error, false},
    };
    for (const auto& d : damages) {
        std::optional<StagedRun> reference;
        for (const auto& way : Ways()) {
            SCOPED_TRACE(std::string(d.what) + ", " + way.name);
            StagedRun run(d.archive, way.staging);
            EXPECT_FALSE(run.ok);
            const Event* failure = run.recorder.Failure();
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->code, engine::make_error_code(d.code)) << failure->message;
            if (d.checkFails) {
                EXPECT_TRUE(run.recorder.Of(2).empty());
                EXPECT_FALSE(Exists(run.install));
                EXPECT_TRUE(Listing(run.work).empty());
            }
            EXPECT_FALSE(Exists(run.work + L"\\" + engine::kStagingFileName));
            if (reference) EXPECT_EQ(run.Events(), reference->Events());
            else reference.emplace(d.archive, way.staging);
        }
    }
}

// A stage the check never filled (the extraction's caller checks nothing)
// leaves the extraction decoding as before.
TEST(Staging, ExtractionWithoutACheckDecodes) {
    const auto files = Files();
    TempFolder temp;
    Recorder r;
    engine::ExtractServices services;
    services.staging.memoryLimit = 0;
    services.staging.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(1ull << 40); };
    ASSERT_TRUE(ExtractBytes(CompressSmallBlocks(RawArchive(files)), temp / L"i", r, services, temp / L"w"));
    EXPECT_EQ(ReadAll(temp / L"i\\first.bin"), files[0].content);
    EXPECT_FALSE(Exists(temp / L"w\\" + std::wstring(engine::kStagingFileName)));
}

// Once the check has kept the archive, the extraction takes its bytes from
// the stage alone: checked into the stage, another archive is what lands.
TEST(Staging, ExtractionReadsTheKeptBytesNotTheArchiveAgain) {
    const std::vector<TestFile> other = {{u"<InstallPath>", u"other.bin", Noise(200000, 9)}};
    const std::string otherArchive = CompressSmallBlocks(RawArchive(other));
    const std::string archive = CompressSmallBlocks(RawArchive(Files()));
    for (const auto& way : Ways()) {
        SCOPED_TRACE(way.name);
        TempFolder temp;
        Recorder r([&](const notification& n, Recorder&) {
            if (auto s = n.get<notification::started>()) {
                EXPECT_TRUE(engine::VerifyArchive(otherArchive, s->stage));
                EXPECT_EQ(s->stage->ready(), way.expected != StageMode::None);
                EXPECT_EQ(s->stage->mode(), way.expected);
            }
            return notification::result::proceed;
        });
        engine::ExtractServices services;
        services.staging = way.staging;
        ASSERT_TRUE(ExtractBytes(archive, temp / L"i", r, services, temp / L"w"));
        const bool staged = way.expected != StageMode::None;
        EXPECT_EQ(Exists(temp / L"i\\other.bin"), staged);
        EXPECT_EQ(Exists(temp / L"i\\first.bin"), !staged);
    }
}

// A table larger than what memory holds goes to the staging file as it
// arrives; the space is asked once it is whole, and a short answer gives
// the file up. What is read back is what was kept, byte for byte.
TEST(Staging, LargeTableGoesToTheFileBeforeTheSpaceIsKnown) {
    const std::string raw = RawArchive(Files());
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room" : "no room");
        TempFolder temp;
        StagingServices staging;
        staging.memoryLimit = 100;  // below the table's length
        staging.freeSpace = [room](const std::wstring&) {
            return std::optional<std::uint64_t>(room ? 1ull << 40 : 1u << 20);
        };
        ArchiveStage stage(temp / L"work", staging);
        stage.Begin();
        bool fileWhileTable = false;
        for (std::size_t at = 0; at < raw.size(); at += 7) {
            stage.Add(raw.data() + at, std::min<std::size_t>(7, raw.size() - at));
            if (at == 140) fileWhileTable = Exists(temp / L"work\\" + std::wstring(engine::kStagingFileName));
        }
        stage.Seal(true);
        EXPECT_TRUE(fileWhileTable);
        EXPECT_EQ(stage.ready(), room);
        EXPECT_EQ(stage.mode(), room ? StageMode::File : StageMode::None);
        EXPECT_EQ(Exists(temp / L"work\\" + std::wstring(engine::kStagingFileName)), room);
        std::string back(raw.size() + 10, '\0');
        std::size_t got = 0;
        while (const std::size_t k = stage.Read(back.data() + got, 1000)) got += k;
        back.resize(got);
        EXPECT_EQ(back == raw, room);
    }
}

// The stage keeps its file only in a work folder it made itself.
TEST(Staging, ExistingWorkFolderIsNotUsedForTheFile) {
    const std::string archive = CompressSmallBlocks(RawArchive(Files()));
    TempFolder temp;
    const std::wstring work = temp / L"work";
    ASSERT_TRUE(::CreateDirectoryW(work.c_str(), nullptr));
    StagingServices staging;
    staging.memoryLimit = 0;
    staging.freeSpace = [](const std::wstring&) { return std::optional<std::uint64_t>(1ull << 40); };
    ArchiveStage stage(work, staging);
    EXPECT_TRUE(engine::VerifyArchive(archive, &stage));
    EXPECT_EQ(stage.mode(), StageMode::None);
    EXPECT_FALSE(stage.ready());
    EXPECT_TRUE(Listing(work).empty());
}

}  // namespace
