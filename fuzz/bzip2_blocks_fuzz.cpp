// Fuzz entry of the block splitter and the parallel bzip2 source: whatever
// the source accepts must decode byte for byte as libbz2 decodes it in one
// pass (streams in a row read through), whatever libbz2 accepts the source
// must accept too, and what the source hands out before an error must be
// bytes libbz2 decodes there.
//
// The first byte chooses the case:
//   bit 0 clear: the rest is the compressed input as it is;
//   bit 0 set:   the rest (repeated byte 1 times) is compressed with libbz2
//                at level 1 to 9 (byte 2), then one bit (bytes 3 to 5) is
//                flipped or the stream cut there (byte 2, bit 7);
//   bit 1:       decode on three threads instead of the calling thread.
// Outputs beyond kLimit are not compared.
//
// Built and run with the other fuzzers by tools/run-fuzzers.sh.

#include "engine/bzip2_source.h"

#include <bzlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLimit = 32u << 20;

// libbz2 in one pass, a stream after another as long as bytes follow.
// 1: accepted; 0: refused; -1: more than kLimit bytes.
int Reference(const std::string& in, std::string& out) {
    std::size_t at = 0;
    char buffer[1 << 16];
    do {
        bz_stream s{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) std::abort();
        s.next_in = const_cast<char*>(in.data() + at);
        s.avail_in = static_cast<unsigned>(in.size() - at);
        int status = BZ_OK;
        while (status == BZ_OK) {
            s.next_out = buffer;
            s.avail_out = sizeof buffer;
            status = BZ2_bzDecompress(&s);
            out.append(buffer, sizeof buffer - s.avail_out);
            if (out.size() > kLimit) status = -100;
            else if (status == BZ_OK && s.avail_in == 0 && s.avail_out > 0) status = BZ_UNEXPECTED_EOF;
        }
        at = in.size() - s.avail_in;
        BZ2_bzDecompressEnd(&s);
        if (status == -100) return -1;
        if (status != BZ_STREAM_END) return 0;
    } while (at < in.size());
    return 1;
}

// The source. Same codes as Reference.
int Source(const std::string& in, unsigned threads, std::string& out) {
    try {
        qu::bz::ParallelDecoder source(in, threads);
        const char* data = nullptr;
        std::size_t size = 0;
        while (source.Next(data, size)) {
            out.append(data, size);
            if (out.size() > kLimit) return -1;
        }
        return 1;
    } catch (const std::system_error&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

std::string Compressed(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return {};
    const unsigned repeat = data[1] % 8 + 1;
    const int level = data[2] % 9 + 1;
    const bool cut = data[2] & 0x80;
    const std::uint32_t at = data[3] | data[4] << 8 | data[5] << 16;
    std::string plain;
    for (unsigned i = 0; i < repeat; ++i) plain.append(reinterpret_cast<const char*>(data) + 6, size - 6);
    std::string packed(plain.size() + plain.size() / 100 + 600, '\0');
    unsigned packedSize = static_cast<unsigned>(packed.size());
    if (BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, plain.data(), static_cast<unsigned>(plain.size()), level,
                                 0, 0) != BZ_OK)
        std::abort();
    packed.resize(packedSize);
    if (at / 8 < packed.size()) {
        if (cut) packed.resize(at / 8);
        else packed[at / 8] = static_cast<char>(packed[at / 8] ^ (1 << (at % 8)));
    }
    return packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string input = (data[0] & 1) ? Compressed(data, size)
                                            : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (input.empty()) return 0;
    const unsigned threads = (data[0] & 2) ? 3 : 1;
    std::string expected, got;
    const int reference = Reference(input, expected);
    const int source = Source(input, threads, got);
    if (reference < 0 || source < 0) return 0;
    // Refused by both: what the source handed out before its error is a
    // part of what libbz2 decodes (libbz2 also hands out the bytes of the
    // damaged block, the source does not).
    const bool same = reference ? got == expected
                                : got.size() <= expected.size() && expected.compare(0, got.size(), got) == 0;
    if (reference != source || !same) {
        std::fprintf(stderr, "libbz2 %s %zu bytes, the source %s %zu bytes (%u threads)\n",
                     reference ? "accepts" : "refuses", expected.size(), source ? "accepts" : "refuses", got.size(),
                     threads);
        std::abort();
    }
    return 0;
}
