#pragma once
// The pieces of a bzip2 stream that can be decoded apart: the splitter finds
// the 48-bit block and end-of-stream magic numbers at any bit position, and
// each block is re-wrapped as a stream of its own (header of the original
// level, the block's bits, end marker with the block's CRC) so that libbz2
// decodes it alone and checks its CRC.
//
// Plain C++ over standard types: it builds for the setup program, the
// packer and the fuzz targets alike.

#include "engine/byte_span.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace qu::bz {

constexpr std::uint64_t kBlockMagic = 0x314159265359ULL;
constexpr std::uint64_t kStreamEndMagic = 0x177245385090ULL;

// The longest stretch of compressed bits one block of a stream of the given
// level (1 to 9) can take: every symbol of a full block coded with the
// longest code libbz2 accepts, plus the tables.
std::uint64_t MaxBlockBits(int level);

// Up to 57 bits read at a bit position (most significant bit first); the
// bytes from the position's byte to 8 bytes beyond must be readable.
std::uint64_t PeekBits(const std::uint8_t* data, std::uint64_t bit, unsigned count);

// A place where one of the magic numbers begins.
struct Magic {
    std::uint64_t bit;
    bool streamEnd;
};

// Finds the magic numbers that begin at or after fromBit and end within
// the first size bytes of data, in order. Reads 8 bytes beyond size at most
// as padding: the caller provides them (their values do not matter).
void FindMagics(const std::uint8_t* data, std::size_t size, std::uint64_t fromBit, std::vector<Magic>& found);

// Appends bits [fromBit, fromBit + count) of src to a stream being written
// bit by bit.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(std::uint64_t value, unsigned count);  // count <= 57
    void Copy(const std::uint8_t* src, std::uint64_t fromBit, std::uint64_t count);
    // Pads the last byte with zero bits.
    void Flush();

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    unsigned held_ = 0;
};

// "BZh" and the level digit.
void PutStreamHeader(std::vector<std::uint8_t>& out, int level);

// A one-block stream: "BZh" and the level, the block's bits [startBit,
// endBit) of data (magic, CRC, body), the end marker and the block's CRC.
// data must be readable 8 bytes beyond endBit's byte.
void WrapBlock(const std::uint8_t* data, std::uint64_t startBit, std::uint64_t endBit, int level,
               std::vector<std::uint8_t>& out);

// The CRC a block states, stored after its magic (startBit is the magic).
std::uint32_t StatedBlockCrc(const std::uint8_t* data, std::uint64_t startBit);

// libbz2's decompressor for one-block streams, one at a time. Keeps its
// large allocations between blocks.
class BlockDecoder {
public:
    enum class Status { more, finished, damaged };

    BlockDecoder();
    ~BlockDecoder();
    BlockDecoder(const BlockDecoder&) = delete;
    BlockDecoder& operator=(const BlockDecoder&) = delete;

    // Starts decoding a stream; the bytes must stay until it is done.
    void Start(const std::uint8_t* stream, std::size_t size);
    // Decodes up to capacity bytes into out and says how many came. more:
    // call again; finished: the stream ended where it should, its CRCs
    // match; damaged: the stream is not one sound bzip2 stream. Raises
    // std::bad_alloc when libbz2 lacks memory.
    Status Step(char* out, std::size_t capacity, std::size_t& produced);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A piece of the compressed stream between two magic numbers, in input
// order. Pieces follow each other without gaps inside a stream.
struct Piece {
    enum class Kind { block, streamEnd, failure };
    // After an end of stream: what follows it.
    enum class After { inputEnds, nextStream, garbage, truncated };

    Kind kind = Kind::block;
    std::uint64_t startBit = 0;  // in the whole input
    std::uint64_t endBit = 0;
    int level = 9;  // of the stream the piece is in
    // block: the piece as a one-block stream, and its stated CRC. The
    // bits of every piece but a failure sit at bit 32 of wrapped.
    std::vector<std::uint8_t> wrapped;
    std::uint32_t blockCrc = 0;
    bool lastInInput = false;  // the input ended at its end, no magic followed
    // streamEnd: the stream's stated CRC and what follows.
    std::uint32_t streamCrc = 0;
    // With a next stream, the piece ends where its first magic must begin.
    After after = After::inputEnds;
    // failure: the reading or splitting error, raised in its turn.
    std::exception_ptr error;
};

// Cuts the compressed input into pieces at every magic number, taking the
// bytes forward in fixed steps. The pieces of blocks are whole one-block
// streams, ready to decode on any thread.
class BlockSplitter {
public:
    // The bytes must stay until the splitter is done.
    explicit BlockSplitter(ByteSpan in);

    // The next piece; false after the last. A piece of kind failure ends
    // the pieces.
    bool Next(Piece& piece);

    std::uint64_t bytesRead() const { return bytesRead_; }

private:
    bool Fill();                      // reads one more step; false at the end
    std::uint64_t EndBit() const { return 8 * (base_ + size_); }
    const std::uint8_t* At(std::uint64_t byte) const { return buffer_.data() + (byte - base_); }
    std::uint64_t Rel(std::uint64_t bit) const { return bit - 8 * base_; }
    bool EnsureBits(std::uint64_t endBit);  // reads until endBit is held
    void Drop(std::uint64_t beforeByte);    // forgets bytes below
    bool NextMagic(std::uint64_t from, Magic& magic);
    bool StartStream(std::uint64_t byte);   // "BZh" and a level at byte?
    Piece Fail(std::exception_ptr error);

    ByteSpan in_;
    std::vector<std::uint8_t> buffer_;  // bytes [base_, base_ + size_), then padding
    std::uint64_t base_ = 0;
    std::size_t size_ = 0;
    bool inputEnded_ = false;
    std::uint64_t bytesRead_ = 0;

    bool started_ = false;
    bool done_ = false;
    int level_ = 9;
    bool haveMagic_ = false;
    Magic magic_{};                 // the magic that begins the next piece
    std::uint64_t scanFrom_ = 0;    // the next bit to look for magics at
    std::vector<Magic> found_;      // magics found ahead, in order
    std::size_t foundNext_ = 0;
};

}  // namespace qu::bz
