// The parser on its own, with a sink that keeps the files in memory: no
// file system, the same stream cut into pieces of every size.
#include "engine/payload_parser.h"

#include "payload_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace payload_testing;

// Stores each file's bytes under the path Begin receives. The keys the tests look up show that
// this path is the folder returned by ResolveFolder, then "\", then the file name.
class MemorySink : public engine::PayloadSink {
public:
    std::wstring skip;        // the file name dropped
    bool wrongCrc = false;    // the read-back gives another CRC
    std::map<std::wstring, std::string> files;
    std::vector<std::wstring> ended;
    std::vector<std::uint64_t> progress;
    std::uint64_t total = 0;

    // Adding "M:\" puts every resolved folder on one made-up drive, so the keys can be predicted.
    std::wstring ResolveFolder(const std::wstring& destination) override { return L"M:\\" + destination; }
    void Progress(std::uint64_t processed, std::uint64_t all) override {
        progress.push_back(processed);
        total = all;
    }
    bool Begin(const engine::PayloadEntry& entry) override {
        current_ = entry.destination;
        // Returning false drops the file whose path ends in skip; an empty skip never drops
        // anything.
        if (current_.size() >= skip.size() && !skip.empty() &&
            current_.compare(current_.size() - skip.size(), skip.size(), skip) == 0)
            return false;
        // The entry is created even for an empty file, so the count of files includes the empty
        // ones.
        files[current_].clear();
        return true;
    }
    void Write(const char* data, std::size_t size) override { files[current_].append(data, size); }
    std::uint32_t ReadBack(const engine::PayloadEntry& entry) override {
        const std::string& bytes = files[entry.destination];
        // The CRC is computed again from what was written; with wrongCrc the lowest bit is
        // flipped, so the value can never match the table.
        return formats::payload::Crc32::Of(bytes.data(), bytes.size()) ^ (wrongCrc ? 1u : 0u);
    }
    void End(const engine::PayloadEntry& entry) override { ended.push_back(entry.destination); }

private:
    std::wstring current_;
};

// Two empty files, one of them last, and a file of 10003 bytes that runs across many pieces.
std::vector<TestFile> Files() {
    return {
        {u"<InstallPath>", u"one.txt", "first file\r\n"},
        {u"<InstallPath>\\Lang", u"empty.lng", ""},
        {u"<Temporary>", u"two.bin", std::string(10000, '\x5a') + "end"},
        {u"<InstallPath>", u"last.dat", ""},
    };
}

// Feeds the bytes in pieces of the given size (0: all at once).
void FeedInPieces(engine::PayloadParser& parser, const std::string& raw, std::size_t piece) {
    // 0 means the whole archive in a single Feed call.
    if (piece == 0) piece = raw.size();
    for (std::size_t at = 0; at < raw.size(); at += piece)
        parser.Feed(raw.data() + at, std::min(piece, raw.size() - at));
    // Finish comes after the last Feed call, so the parser can check that nothing is missing.
    parser.Finish();
}

TEST(PayloadParser, HandsEachFileToTheSinkWholeWhateverThePieces) {
    const auto files = Files();
    const std::string raw = RawArchive(files);
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(0)}) {
        MemorySink sink;
        engine::PayloadParser parser(sink);
        FeedInPieces(parser, raw, piece);
        EXPECT_TRUE(parser.Complete()) << "pieces of " << piece;
        EXPECT_EQ(parser.total(), raw.size());
        ASSERT_EQ(sink.files.size(), files.size()) << "pieces of " << piece;
        for (const auto& f : files) {
            const std::wstring folder = Wide(f.folder);
            EXPECT_EQ(sink.files[L"M:\\" + folder + L"\\" + Wide(f.name)], f.content) << "pieces of " << piece;
        }
        // Every file ended, in table order, the empty last one too.
        ASSERT_EQ(sink.ended.size(), files.size());
        EXPECT_EQ(sink.ended.back(), L"M:\\<InstallPath>\\last.dat");
        // Progress starts at the table's end, only grows, ends at the total.
        ASSERT_FALSE(sink.progress.empty());
        // The file contents add up to 12 + 0 + 10003 + 0 bytes ("first file\r\n" is 12 bytes), so
        // subtracting them from raw.size() leaves the table's length, which is where progress
        // begins.
        EXPECT_EQ(sink.progress.front(), raw.size() - 12 - 10003);
        EXPECT_TRUE(std::is_sorted(sink.progress.begin(), sink.progress.end()));
        EXPECT_EQ(sink.progress.back(), raw.size());
    }
}

TEST(PayloadParser, DroppedFilesAreReadButNeitherWrittenNorEnded) {
    MemorySink sink;
    sink.skip = L"two.bin";
    engine::PayloadParser parser(sink);
    FeedInPieces(parser, RawArchive(Files()), 1000);
    EXPECT_TRUE(parser.Complete());
    EXPECT_EQ(sink.files.count(L"M:\\<Temporary>\\two.bin"), 0u);
    // Three of the four files end; the dropped one's bytes are still used but never reach Write or
    // End.
    EXPECT_EQ(sink.ended.size(), 3u);
}

TEST(PayloadParser, AReadBackThatDiffersStopsBeforeTheFileEnds) {
    MemorySink sink;
    sink.wrongCrc = true;
    engine::PayloadParser parser(sink);
    try {
        FeedInPieces(parser, RawArchive(Files()), 0);
        ADD_FAILURE() << "no error for a wrong read-back";
    } catch (const std::system_error& e) {
        // The checksum error is thrown after the first file's read-back and before its End call,
        // so nothing ends and the second file is never begun.
        EXPECT_EQ(e.code(), engine::make_error_code(engine::compress_errc::invalid_checksum));
    }
    EXPECT_TRUE(sink.ended.empty());
    EXPECT_EQ(sink.files.size(), 1u);  // the first file written, nothing after it
}

}  // namespace
