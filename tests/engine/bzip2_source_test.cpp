// The parallel bzip2 source against libbz2's own one-pass result: archives
// of every writer at hand, blocks whose compressed bits hold a magic
// number, edge streams, and damage that must stop the bytes of the damaged
// block from leaving the source.

#include "engine/bzip2_source.h"
#include "engine/compress_error.h"
#include "payload_testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace io = boost::iostreams;
using engine::compress_errc;
using namespace payload_testing;
using testing_support::TempFolder;

// libbz2 through the Boost filter, in one pass: the reader the source
// replaces.
std::string Libbz2Decode(const std::string& compressed) {
    qu::imemstream in(compressed.data(), compressed.size());
    io::filtering_streambuf<io::input> decompressed;
    decompressed.push(io::bzip2_decompressor());
    decompressed.push(in);
    std::string out;
    io::back_insert_device<std::string> sink(out);
    io::copy(decompressed, sink);
    return out;
}

std::string CompressAt(const std::string& raw, int level) {
    std::string out;
    {
        io::filtering_ostream s;
        s.push(io::bzip2_compressor(io::bzip2_params(level)));
        s.push(io::back_inserter(out));
        s.write(raw.data(), static_cast<std::streamsize>(raw.size()));
    }
    return out;
}

// What the source hands out, and the error that stopped it.
struct Decoded {
    std::string bytes;
    std::error_code error;
    std::size_t largestPiece = 0;
};

Decoded SourceDecode(const std::string& compressed, unsigned threads) {
    Decoded d;
    try {
        qu::bz::ParallelDecoder source(compressed, threads);
        const char* data = nullptr;
        std::size_t size = 0;
        while (source.Next(data, size)) {
            d.bytes.append(data, size);
            d.largestPiece = std::max(d.largestPiece, size);
        }
    } catch (const std::system_error& e) {
        d.error = e.code();
    }
    return d;
}

const unsigned kThreadCounts[] = {1, 2, 3};

// The small generator of the test data.
void XorShift(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
}

// Bytes from a small generator, never four equal bytes in a row, so that
// a level-L block holds exactly L * 100000 - 19 of them.
std::string RunFree(std::size_t n, const std::vector<unsigned char>& alphabet, std::uint32_t seed) {
    std::string out;
    out.reserve(n);
    std::uint32_t state = seed * 2654435761u + 7;
    while (out.size() < n) {
        XorShift(state);
        const char c = static_cast<char>(alphabet[(state >> 8) % alphabet.size()]);
        const std::size_t k = out.size();
        if (k >= 3 && out[k - 1] == c && out[k - 2] == c && out[k - 3] == c) continue;
        out.push_back(c);
    }
    return out;
}

std::vector<unsigned char> AllBytes() {
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    return all;
}

constexpr std::size_t kLevel1Block = 100000 - 19;

std::vector<qu::bz::Magic> MagicsOf(const std::string& compressed) {
    std::string padded = compressed + std::string(8, '\0');
    std::vector<qu::bz::Magic> found;
    qu::bz::FindMagics(reinterpret_cast<const std::uint8_t*>(padded.data()), compressed.size(), 0, found);
    return found;
}

std::string FlipBit(std::string s, std::uint64_t bit) {
    s[bit / 8] = static_cast<char>(s[bit / 8] ^ (0x80 >> (bit % 8)));
    return s;
}

// ---------------------------------------------------------------------------

TEST(Bzip2Writers, EveryArchiveDecodesAsLibbz2Does) {
    const std::wstring folder = ProgramFolder() + L"\\payload_fixtures\\bzip2";
    const std::string raw = ReadAll(folder + L"\\payload.raw");
    ASSERT_GT(raw.size(), 3000000u) << "missing fixture payload.raw";
    for (const wchar_t* name : {L"packer-1", L"packer-9", L"bzip2-1", L"bzip2-9", L"pbzip2-1", L"pbzip2-9",
                                L"lbzip2-1", L"lbzip2-9"}) {
        SCOPED_TRACE(::testing::Message() << std::string(name, name + wcslen(name)));
        const std::string archive = ReadAll(folder + L"\\" + name + L".bz2");
        ASSERT_FALSE(archive.empty());
        const std::string expected = Libbz2Decode(archive);
        ASSERT_EQ(expected, raw);
        for (unsigned threads : kThreadCounts) {
            const Decoded d = SourceDecode(archive, threads);
            EXPECT_FALSE(d.error) << threads << " threads: " << d.error.message();
            EXPECT_TRUE(d.bytes == expected) << threads << " threads: " << d.bytes.size() << " bytes";
            // Blocks that decode to megabytes come out in pieces.
            EXPECT_LE(d.largestPiece, 1u << 20);
        }
        EXPECT_TRUE(engine::VerifyArchive(archive, 2));
    }
}

TEST(Bzip2Writers, ParallelStreamsExtractToTheOriginalFiles) {
    const std::wstring folder = ProgramFolder() + L"\\payload_fixtures\\bzip2";
    const std::string archive = ReadAll(folder + L"\\pbzip2-9.bz2");
    ASSERT_FALSE(archive.empty());
    TempFolder temp;
    Recorder r;
    engine::ExtractServices services;
    services.decoderThreads = 2;
    ASSERT_TRUE(ExtractBytes(archive, temp / L"app", r, services)) << (r.Failure() ? r.Failure()->message : "");
    for (const auto& [installed, source] : {std::pair<std::wstring, std::wstring>{L"numbers.txt", L"numbers.txt"},
                                            {L"Data\\noise.bin", L"noise.bin"},
                                            {L"Data\\runs.bin", L"runs.bin"},
                                            {L"reversed.txt", L"reversed.txt"}}) {
        EXPECT_TRUE(ReadAll(temp / (L"app\\" + installed)) == ReadAll(folder + L"\\files\\" + source))
            << std::string(installed.begin(), installed.end());
    }
}

// A block's symbol map lists which groups of 16 byte values occur, then
// which values of each group: data using exactly the right values put a
// magic number into the compressed bits of every block, 121 bits after the
// block's own magic.
std::vector<unsigned char> AlphabetSpelling(std::uint64_t magic) {
    std::vector<unsigned char> alphabet;
    for (int group = 0; group < 3; ++group) {
        const unsigned map = static_cast<unsigned>(magic >> (32 - 16 * group)) & 0xFFFF;
        for (int j = 0; j < 16; ++j)
            if (map & (0x8000u >> j)) alphabet.push_back(static_cast<unsigned char>(16 * group + j));
    }
    return alphabet;
}

TEST(Bzip2Blocks, MagicNumberInsideCompressedBitsIsJoinedBack) {
    for (const auto magic : {qu::bz::kBlockMagic, qu::bz::kStreamEndMagic}) {
        SCOPED_TRACE(magic == qu::bz::kBlockMagic ? "block magic" : "end-of-stream magic");
        const std::string raw = RunFree(3 * kLevel1Block - 5000, AlphabetSpelling(magic), 11);
        const std::string compressed = CompressAt(raw, 1);
        // Three real blocks, the end of the stream, and one false magic in
        // each block.
        const auto magics = MagicsOf(compressed);
        std::vector<std::uint64_t> real, inside;
        for (const auto& m : magics) {
            const bool isFalse = std::any_of(magics.begin(), magics.end(), [&](const qu::bz::Magic& r) {
                return !r.streamEnd && r.bit + 121 == m.bit;
            });
            (isFalse ? inside : real).push_back(m.bit);
        }
        ASSERT_EQ(real.size(), 4u);
        ASSERT_EQ(inside.size(), 3u);
        for (unsigned threads : kThreadCounts) {
            const Decoded d = SourceDecode(compressed, threads);
            EXPECT_FALSE(d.error) << threads << " threads: " << d.error.message();
            EXPECT_TRUE(d.bytes == raw) << threads << " threads";
        }
    }
}

struct EdgeCase {
    const char* name;
    std::string compressed;
};

TEST(Bzip2Blocks, EdgeStreamsDecodeAsLibbz2Does) {
    const std::string random = RunFree(899981, AllBytes(), 3);
    const std::string text = "one short block of text\r\n";
    const EdgeCase cases[] = {
        {"empty payload", CompressAt("", 9)},
        {"one block", CompressAt(text, 9)},
        {"largest block of compressed bits", CompressAt(random, 9)},
        // 45.9 MB of zeros fill one block of level 9 to its end.
        {"largest block of decoded bytes", CompressAt(std::string(46000000, '\0'), 9)},
        {"streams of different levels in a row, one empty",
         CompressAt(random.substr(0, 250000), 1) + CompressAt("", 5) + CompressAt(random.substr(250000), 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = Libbz2Decode(c.compressed);
        for (unsigned threads : kThreadCounts) {
            const Decoded d = SourceDecode(c.compressed, threads);
            EXPECT_FALSE(d.error) << threads << " threads: " << d.error.message();
            EXPECT_EQ(d.bytes.size(), expected.size()) << threads << " threads";
            EXPECT_TRUE(d.bytes == expected) << threads << " threads";
            EXPECT_LE(d.largestPiece, 1u << 20);
        }
    }
}

// Five blocks of level 1, each holding exactly kLevel1Block bytes.
struct FiveBlocks {
    std::string raw = RunFree(5 * kLevel1Block - 1000, AllBytes(), 5);
    std::string compressed = CompressAt(raw, 1);
    std::vector<std::uint64_t> starts;  // the blocks' magics, then the end of stream
    FiveBlocks() {
        for (const auto& m : MagicsOf(compressed)) starts.push_back(m.bit);
    }
    // A bit in the middle of block k.
    std::uint64_t Middle(int k) const { return (starts[k] + starts[k + 1]) / 2; }
};

// The source reads its span and not one byte beyond it: the bytes around
// the span in memory must change nothing.
TEST(Bzip2Source, ReadsItsSpanAndNothingBeyond) {
    const FiveBlocks f;  // several read steps of compressed bytes
    const std::string held = "lead" + f.compressed + f.compressed;
    const qu::ByteSpan all(held);
    const std::size_t n = f.compressed.size();
    struct SpanCase {
        const char* name;
        qu::ByteSpan span;
        std::string expected;  // empty: refused with bzip2_error
    };
    const SpanCase cases[] = {
        {"the first stream, a sound one after it in memory", {held.data() + 4, n}, f.raw},
        {"the first stream cut by one byte, its last byte in memory", {held.data() + 4, n - 1}, ""},
        {"the first stream and one byte of the next", {held.data() + 4, n + 1}, ""},
        {"both streams", all.from(4), f.raw + f.raw},
        {"the second stream, to the end of the bytes", all.from(4 + n), f.raw},
        {"bytes before the stream", all, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned threads : kThreadCounts) {
            Decoded d;
            try {
                qu::bz::ParallelDecoder source(c.span, threads);
                const char* data = nullptr;
                std::size_t size = 0;
                while (source.Next(data, size)) d.bytes.append(data, size);
                EXPECT_EQ(source.compressedBytes(), c.span.size()) << threads << " threads";
            } catch (const std::system_error& e) {
                d.error = e.code();
            }
            if (c.expected.empty()) {
                EXPECT_EQ(d.error, engine::make_error_code(compress_errc::bzip2_error)) << threads << " threads";
            } else {
                EXPECT_FALSE(d.error) << threads << " threads: " << d.error.message();
                EXPECT_TRUE(d.bytes == c.expected) << threads << " threads: " << d.bytes.size() << " bytes";
            }
        }
        EXPECT_EQ(engine::VerifyArchive(c.span, 2), !c.expected.empty());
    }
}

TEST(ByteSpan, EmptyAndTailSpans) {
    const char bytes[] = "abcdef";
    const qu::ByteSpan six(bytes, 6);
    struct TailCase {
        qu::ByteSpan span;
        const char* data;
        std::size_t size;
    };
    const TailCase cases[] = {
        {qu::ByteSpan(static_cast<const char*>(nullptr), 5), nullptr, 0},  // no bytes, whatever size is said
        {six.from(0), bytes, 6},
        {six.from(2), bytes + 2, 4},
        {six.from(6), bytes + 6, 0},
        {six.from(7), bytes + 6, 0},  // beyond the end: empty, never past it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.span.data(), c.data);
        EXPECT_EQ(c.span.size(), c.size);
        EXPECT_EQ(c.span.empty(), c.size == 0);
    }
}

struct DamageCase {
    const char* name;
    std::string compressed;
    std::size_t delivered;  // bytes that must leave the source, no more
};

TEST(Bzip2Damage, NotOneByteOfTheDamagedBlockLeaves) {
    const FiveBlocks f;
    ASSERT_EQ(f.starts.size(), 6u);
    const std::uint64_t eos = f.starts[5];
    const DamageCase cases[] = {
        {"first block", FlipBit(f.compressed, f.Middle(0)), 0},
        {"middle block", FlipBit(f.compressed, f.Middle(2)), 2 * kLevel1Block},
        {"last block", FlipBit(f.compressed, f.Middle(4)), 4 * kLevel1Block},
        {"stated CRC of a block", FlipBit(f.compressed, f.starts[1] + 60), kLevel1Block},
        {"magic of a block", FlipBit(f.compressed, f.starts[3] + 5), 2 * kLevel1Block},
        {"stream cut inside the last block", f.compressed.substr(0, f.Middle(4) / 8), 4 * kLevel1Block},
        {"stream cut inside the end marker", f.compressed.substr(0, eos / 8 + 3), 4 * kLevel1Block},
        {"stream cut inside the stream CRC", f.compressed.substr(0, eos / 8 + 8), f.raw.size()},
        {"stream CRC", FlipBit(f.compressed, eos + 70), f.raw.size()},
        {"bytes after the stream", f.compressed + "garbage", f.raw.size()},
        {"a stream header alone after the stream", f.compressed + "BZh9", f.raw.size()},
        {"not bzip2 data", "this is plain text, not a compressed stream", 0},
        {"empty input", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.compressed.empty()) ASSERT_THROW(Libbz2Decode(c.compressed), std::exception);  // refused before too
        for (unsigned threads : kThreadCounts) {
            const Decoded d = SourceDecode(c.compressed, threads);
            EXPECT_EQ(d.error, engine::make_error_code(compress_errc::bzip2_error)) << threads << " threads";
            EXPECT_EQ(d.bytes.size(), c.delivered) << threads << " threads";
            EXPECT_TRUE(f.raw.compare(0, d.bytes.size(), d.bytes) == 0) << threads << " threads";
        }
        EXPECT_FALSE(engine::VerifyArchive(c.compressed));
    }
}

// Runs of one byte, 100 to 255 long: a level-1 block of them decodes to
// about 4 MB, far more than the source keeps of a block in memory, so it is
// checked whole before it is decoded again to be handed out.
std::string LongRuns(std::size_t n, std::uint32_t seed) {
    std::string out;
    out.reserve(n);
    std::uint32_t state = seed * 2654435761u + 11;
    while (out.size() < n) {
        XorShift(state);
        const std::size_t run = 100 + (state >> 4) % 156;
        out.append(std::min(run, n - out.size()), static_cast<char>(state >> 20));
    }
    return out;
}

TEST(Bzip2Damage, ABlockTooLargeToKeepLeavesNothingBeforeItsCrcMatched) {
    const std::string raw = LongRuns(12u << 20, 3);
    const std::string compressed = CompressAt(raw, 1);
    std::vector<std::uint64_t> starts;
    for (const auto& m : MagicsOf(compressed)) starts.push_back(m.bit);
    ASSERT_GE(starts.size(), 3u);  // two blocks or more, then the end of stream
    ASSERT_GT(raw.size() / (starts.size() - 1), std::size_t{2} << 20) << "blocks too small to show the fault";
    ASSERT_EQ(SourceDecode(compressed, 1).bytes, raw);
    const std::uint64_t first = starts[0], length = starts[1] - starts[0];
    const DamageCase cases[] = {
        {"a bit a third into the first block", FlipBit(compressed, first + length / 3), 0},
        {"a bit halfway into the first block", FlipBit(compressed, first + length / 2), 0},
        {"a bit two thirds into the first block", FlipBit(compressed, first + 2 * length / 3), 0},
        {"the stated CRC of the first block", FlipBit(compressed, first + 60), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned threads : kThreadCounts) {
            const Decoded d = SourceDecode(c.compressed, threads);
            EXPECT_EQ(d.error, engine::make_error_code(compress_errc::bzip2_error)) << threads << " threads";
            EXPECT_EQ(d.bytes.size(), c.delivered) << threads << " threads";
        }
        EXPECT_FALSE(engine::VerifyArchive(c.compressed));
    }
}

TEST(Bzip2Damage, ExtractionWritesNothingOfTheDamagedBlock) {
    // The table in a stream of its own, so that the file's bytes fill the
    // blocks of the second stream exactly.
    const std::string content = RunFree(5 * kLevel1Block, AllBytes(), 9);
    const std::vector<TestFile> files = {{u"<InstallPath>", u"big.bin", content}};
    const std::string raw = RawArchive(files);
    const std::string table = CompressAt(raw.substr(0, raw.size() - content.size()), 1);
    const std::string data = CompressAt(content, 1);
    std::vector<std::uint64_t> starts;
    for (const auto& m : MagicsOf(data)) starts.push_back(m.bit);
    ASSERT_EQ(starts.size(), 6u);
    const std::string damaged = table + FlipBit(data, (starts[2] + starts[3]) / 2);

    for (unsigned threads : kThreadCounts) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        TempFolder temp;
        Recorder r;
        engine::ExtractServices services;
        services.decoderThreads = threads;
        EXPECT_FALSE(ExtractBytes(damaged, temp / L"app", r, services));
        ASSERT_NE(r.Failure(), nullptr);
        EXPECT_EQ(r.Failure()->code, engine::make_error_code(compress_errc::bzip2_error));
        // The file holds the bytes of the two sound blocks before, no more.
        const std::string written = ReadAll(temp / L"app\\big.bin");
        EXPECT_EQ(written.size(), 2 * kLevel1Block);
        EXPECT_TRUE(content.compare(0, written.size(), written) == 0);
        EXPECT_TRUE(r.Of(3).empty());  // no file_end
    }
}

}  // namespace
