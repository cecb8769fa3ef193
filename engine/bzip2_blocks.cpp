/*
 * Splits bzip2 data into its blocks without decoding them, then decodes one block at a time.
 * BlockSplitter copies the input in steps into a zero-padded buffer and finds block and stream-end
 * magics at any bit offset. For each piece it uses WrapBlock and BitWriter to build a small bzip2
 * stream of its own: a header, the piece's bits, an end magic and a CRC. BlockDecoder runs libbz2
 * over one such stream and reuses the memory freed for the previous block. Pieces follow each
 * other without gaps, and an error ends them with a failure piece.
 */
#include "engine/bzip2_blocks.h"

#include "engine/compress_error.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace qu::bz {
namespace {

using engine::compress_errc;

constexpr std::size_t kReadStep = 256 * 1024;
// Zero bytes are kept after the data, so PeekBits and the shifted copy may read a few bytes past
// the last data byte.
constexpr std::size_t kPadding = 8;

// For each bit offset s of a magic within its first byte, the two whole
// bytes that follow that first byte: a cheap test before the full compare.
struct MagicPattern {
    std::uint16_t pair;
    unsigned shift;
    std::uint64_t magic;
};

struct MagicTables {
    std::array<MagicPattern, 16> patterns{};
    std::array<bool, 256> firstByte{};
};

// Built once: 8 shifts times 2 magics fill the 16 patterns. A magic starting s bits into byte q
// puts 8 - s of its bits in that byte and its next 16 bits in bytes q+1 and q+2, which form the
// pair. firstByte marks each possible byte q+1.
const MagicTables& Tables() {
    static const MagicTables tables = [] {
        MagicTables t;
        std::size_t n = 0;
        for (unsigned s = 0; s < 8; ++s) {
            for (std::uint64_t magic : {kBlockMagic, kStreamEndMagic}) {
                const auto pair = static_cast<std::uint16_t>((magic >> (24 + s)) & 0xFFFF);
                t.patterns[n++] = {pair, s, magic};
                t.firstByte[pair >> 8] = true;
            }
        }
        return t;
    }();
    return tables;
}

}  // namespace

// For example, level 9 gives 9 * 100000 * 20 + 524288 = 18,524,288 bits, the farthest NextMagic
// looks past a block's start.
std::uint64_t MaxBlockBits(int level) {
    // 100,000 symbols per level step, codes of at most 20 bits, and room
    // for the symbol map, the selectors and the code tables.
    return static_cast<std::uint64_t>(level) * 100000 * 20 + 8 * 65536;
}

// Reads the 8 bytes from bit / 8 big-endian, drops the bit % 8 bits before the start and keeps the
// top count bits. For example, bit 13 with count 4 starts at byte 1, drops 5 bits and returns the
// next 4.
std::uint64_t PeekBits(const std::uint8_t* data, std::uint64_t bit, unsigned count) {
    const std::uint8_t* p = data + bit / 8;
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
    word <<= bit % 8;
    return word >> (64 - count);
}

std::uint32_t StatedBlockCrc(const std::uint8_t* data, std::uint64_t startBit) {
    return static_cast<std::uint32_t>(PeekBits(data, startBit + 48, 32));
}

void FindMagics(const std::uint8_t* data, std::size_t size, std::uint64_t fromBit, std::vector<Magic>& found) {
    if (size < 6) return;
    const MagicTables& t = Tables();
    // For example, 10 bytes hold 80 bits, so the last start with a whole 48-bit magic is bit 32.
    const std::uint64_t lastBit = 8 * static_cast<std::uint64_t>(size) - 48;  // the last possible start
    for (std::size_t q = static_cast<std::size_t>(fromBit / 8); 8 * static_cast<std::uint64_t>(q) <= lastBit; ++q) {
        // The cheap byte test comes first; only a matching pair gets the full 48-bit compare at
        // its shift.
        if (!t.firstByte[data[q + 1]]) continue;
        const auto pair = static_cast<std::uint16_t>(data[q + 1] << 8 | data[q + 2]);
        for (const MagicPattern& m : t.patterns) {
            if (m.pair != pair) continue;
            const std::uint64_t bit = 8 * static_cast<std::uint64_t>(q) + m.shift;
            if (bit < fromBit || bit > lastBit) continue;
            if (PeekBits(data, bit, 48) == m.magic) found.push_back({bit, m.magic == kStreamEndMagic});
        }
    }
}

// ---------------------------------------------------------------------------

void BitWriter::Put(std::uint64_t value, unsigned count) {
    if (count == 0) return;
    // acc_ holds fewer than 8 pending bits, so with count up to 56 the shifted value still fits in
    // 64 bits.
    acc_ = (acc_ << count) | (value & ((std::uint64_t(1) << count) - 1));
    held_ += count;
    while (held_ >= 8) {
        held_ -= 8;
        out_.push_back(static_cast<std::uint8_t>(acc_ >> held_));
    }
    acc_ &= (std::uint64_t(1) << held_) - 1;
}

void BitWriter::Copy(const std::uint8_t* src, std::uint64_t fromBit, std::uint64_t count) {
    // When the output is on a byte boundary, the whole bytes are copied at once, shifted when the
    // source starts mid-byte; the shifted form reads one byte past the copied ones. The rest, or
    // everything when the output is unaligned, goes through Put in runs of 56 bits.
    if (held_ == 0) {
        // Aligned output: whole bytes at once.
        const std::uint8_t* p = src + fromBit / 8;
        const unsigned s = fromBit % 8;
        const std::size_t bytes = static_cast<std::size_t>(count / 8);
        const std::size_t at = out_.size();
        out_.resize(at + bytes);
        std::uint8_t* o = out_.data() + at;
        if (s == 0) {
            std::memcpy(o, p, bytes);
        } else {
            for (std::size_t i = 0; i < bytes; ++i)
                o[i] = static_cast<std::uint8_t>(p[i] << s | p[i + 1] >> (8 - s));
        }
        fromBit += 8 * static_cast<std::uint64_t>(bytes);
        count -= 8 * static_cast<std::uint64_t>(bytes);
    }
    while (count > 0) {
        const unsigned k = static_cast<unsigned>(std::min<std::uint64_t>(count, 56));
        Put(PeekBits(src, fromBit, k), k);
        fromBit += k;
        count -= k;
    }
}

void BitWriter::Flush() {
    if (held_ > 0) Put(0, 8 - held_);
}

void PutStreamHeader(std::vector<std::uint8_t>& out, int level) {
    for (char c : {'B', 'Z', 'h'}) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>('0' + level));
}

void WrapBlock(const std::uint8_t* data, std::uint64_t startBit, std::uint64_t endBit, int level,
               std::vector<std::uint8_t>& out) {
    out.clear();
    // The 16 extra bytes cover the 4-byte header, the 6-byte end magic, the 4-byte CRC and a last
    // partial byte.
    out.reserve(static_cast<std::size_t>((endBit - startBit) / 8 + 16));
    PutStreamHeader(out, level);
    BitWriter w(out);
    w.Copy(data, startBit, endBit - startBit);
    w.Put(kStreamEndMagic, 48);
    // One block: the stream's combined CRC is the block's own.
    w.Put(endBit - startBit >= 80 ? StatedBlockCrc(data, startBit) : 0, 32);
    w.Flush();
}

// ---------------------------------------------------------------------------

struct BlockDecoder::Impl {
    bz_stream stream{};
    bool active = false;
    // Blocks libbz2 freed, kept for the next block: its state and its
    // table of the level's block size are the same every time.
    std::vector<std::pair<void*, std::size_t>> spare;

    // libbz2 asks for n * m bytes. A spare block of the same size is handed back first. Otherwise
    // malloc gives 16 more bytes, and the size is stored in front of the returned pointer.
    static void* Allocate(void* opaque, int n, int m) {
        auto* self = static_cast<Impl*>(opaque);
        const std::size_t size = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
        for (auto it = self->spare.begin(); it != self->spare.end(); ++it) {
            if (it->second == size) {
                void* p = it->first;
                self->spare.erase(it);
                return p;
            }
        }
        // The size goes before the block, so that a freed block is known.
        auto* raw = static_cast<std::size_t*>(std::malloc(size + 16));
        if (raw == nullptr) return nullptr;
        raw[0] = size;
        return reinterpret_cast<char*>(raw) + 16;
    }

    static void Release(void* opaque, void* p) {
        if (p == nullptr) return;
        auto* self = static_cast<Impl*>(opaque);
        void* raw = static_cast<char*>(p) - 16;
        const std::size_t size = *static_cast<std::size_t*>(raw);
        // Up to 4 freed blocks are kept for the next stream; any more are released.
        if (self->spare.size() < 4) {
            self->spare.emplace_back(p, size);
            return;
        }
        std::free(raw);
    }

    void End() {
        // BZ2_bzDecompressEnd frees through Release, so the stream's blocks land in spare.
        if (active) BZ2_bzDecompressEnd(&stream);
        active = false;
    }

    ~Impl() {
        End();
        // Spare entries hold the pointers that were handed out, so free steps back over the
        // 16-byte prefix.
        for (auto& [p, size] : spare) std::free(static_cast<char*>(p) - 16);
    }
};

BlockDecoder::BlockDecoder() : impl_(std::make_unique<Impl>()) {}
BlockDecoder::~BlockDecoder() = default;

void BlockDecoder::Start(const std::uint8_t* stream, std::size_t size) {
    // Ends any previous stream first, so its memory returns to spare before init asks for it
    // again.
    impl_->End();
    bz_stream& s = impl_->stream;
    s = bz_stream{};
    s.bzalloc = &Impl::Allocate;
    s.bzfree = &Impl::Release;
    s.opaque = impl_.get();
    const int status = BZ2_bzDecompressInit(&s, 0, 0);
    if (status == BZ_MEM_ERROR) throw std::bad_alloc();
    if (status != BZ_OK) engine::ThrowCompressError(compress_errc::unexpected_error, "cannot start decompressing");
    impl_->active = true;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(stream));
    s.avail_in = static_cast<unsigned>(size);
}

BlockDecoder::Status BlockDecoder::Step(char* out, std::size_t capacity, std::size_t& produced) {
    produced = 0;
    if (!impl_->active) return Status::damaged;
    bz_stream& s = impl_->stream;
    const unsigned inBefore = s.avail_in;
    s.next_out = out;
    // avail_out is unsigned, so a large buffer is filled at most 1 GiB per call.
    s.avail_out = static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 30));
    const unsigned outBefore = s.avail_out;
    const int status = BZ2_bzDecompress(&s);
    produced = outBefore - s.avail_out;
    switch (status) {
        case BZ_STREAM_END: {
            // Input left over after the stream's end means the wrapped stream carried extra bytes,
            // so it counts as damaged.
            const bool whole = s.avail_in == 0;
            impl_->End();
            return whole ? Status::finished : Status::damaged;
        }
        case BZ_OK:
            // Room left and input used up: the stream stops before its end.
            if (s.avail_out > 0 && s.avail_in == 0) break;
            // Neither output nor input moved, so calling again would loop; this counts as damaged.
            if (produced == 0 && s.avail_in == inBefore) break;
            return Status::more;
        case BZ_MEM_ERROR:
            impl_->End();
            throw std::bad_alloc();
        default:
            break;
    }
    impl_->End();
    return Status::damaged;
}

// ---------------------------------------------------------------------------

BlockSplitter::BlockSplitter(ByteSpan in) : in_(in), buffer_(kPadding, 0) {}

// Appends up to kReadStep input bytes after the held ones and zeroes the padding behind them. The
// first call that finds no input left marks the input ended, and later calls return false at once.
bool BlockSplitter::Fill() {
    if (inputEnded_) return false;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadStep, in_.size() - bytesRead_));
    buffer_.resize(size_ + n + kPadding);
    if (n > 0) std::memcpy(buffer_.data() + size_, in_.data() + bytesRead_, n);
    size_ += n;
    bytesRead_ += n;
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(size_), buffer_.end(), std::uint8_t(0));
    if (n == 0) inputEnded_ = true;
    return n > 0;
}

bool BlockSplitter::EnsureBits(std::uint64_t endBit) {
    while (EndBit() < endBit)
        if (!Fill()) return false;
    return true;
}

void BlockSplitter::Drop(std::uint64_t beforeByte) {
    // Dropping waits until at least a quarter of a read step is done with, so the memmove is not
    // paid for every small block. For example, with base_ at 0, beforeByte 60000 drops nothing.
    if (beforeByte <= base_ || beforeByte - base_ < kReadStep / 4) return;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(beforeByte - base_, size_));
    std::memmove(buffer_.data(), buffer_.data() + n, size_ - n + kPadding);
    size_ -= n;
    base_ += n;
    buffer_.resize(size_ + kPadding);
}

bool BlockSplitter::StartStream(std::uint64_t byte) {
    if (!EnsureBits(8 * (byte + 4))) return false;
    const std::uint8_t* p = At(byte);
    if (p[0] != 'B' || p[1] != 'Z' || p[2] != 'h' || p[3] < '1' || p[3] > '9') return false;
    level_ = p[3] - '0';
    return true;
}

// Returns the first magic at or after from and no further than MaxBlockBits past it. It returns
// false only when the input ends with none found. found_ caches hits as input bits, foundNext_
// walks through it, and scanFrom_ marks where scanning goes on.
bool BlockSplitter::NextMagic(std::uint64_t from, Magic& magic) {
    const std::uint64_t limit = from + MaxBlockBits(level_);
    for (;;) {
        while (foundNext_ < found_.size()) {
            const Magic m = found_[foundNext_];
            if (m.bit < from) {
                ++foundNext_;
                continue;
            }
            if (m.bit > limit) break;
            magic = m;
            return true;
        }
        if (foundNext_ == found_.size()) {
            found_.clear();
            foundNext_ = 0;
        }
        // The search has passed the limit without a hit, so the block boundary is missing.
        if (std::max(scanFrom_, from) > limit)
            engine::ThrowCompressError(compress_errc::bzip2_error,
                                       "the compressed data are damaged: no block boundary near byte " +
                                           std::to_string(from / 8));
        // Look at every start whose 48 bits are held and not looked at yet.
        const std::uint64_t start = std::max(scanFrom_, std::max(from, 8 * base_));
        if (EndBit() >= 48 && start + 48 <= EndBit()) {
            std::vector<Magic> local;
            FindMagics(buffer_.data(), size_, Rel(start), local);
            for (const auto& m : local) found_.push_back({m.bit + 8 * base_, m.streamEnd});
            // This is the first start whose 48 bits are not all held yet. After the next Fill,
            // scanning resumes there without finding any magic twice.
            scanFrom_ = EndBit() - 47;
            continue;
        }
        if (!Fill()) return false;
    }
}

// The failure sits at the current magic, or at the end of the held data before any magic is known.
// done_ makes later calls return false.
Piece BlockSplitter::Fail(std::exception_ptr error) {
    done_ = true;
    Piece piece;
    piece.kind = Piece::Kind::failure;
    piece.startBit = haveMagic_ ? magic_.bit : EndBit();
    piece.error = std::move(error);
    return piece;
}

bool BlockSplitter::Next(Piece& piece) {
    if (done_) return false;
    try {
        if (!started_) {
            started_ = true;
            if (!StartStream(0)) {
                if (EndBit() == 0)
                    engine::ThrowCompressError(compress_errc::bzip2_error, "the compressed data are empty");
                engine::ThrowCompressError(compress_errc::bzip2_error, "the data are not bzip2 data");
            }
            scanFrom_ = 32;
            haveMagic_ = NextMagic(32, magic_);
        }
        if (!haveMagic_) {
            done_ = true;
            return false;
        }
        std::vector<std::uint8_t> buffer = std::move(piece.wrapped);  // its room is used again
        piece = Piece{};
        piece.wrapped = std::move(buffer);
        piece.startBit = magic_.bit;
        piece.level = level_;
        if (!magic_.streamEnd) {
            Magic next{};
            const bool found = NextMagic(magic_.bit + 1, next);
            piece.kind = Piece::Kind::block;
            // With no further magic, the block reaches to the end of the input and is marked as
            // the last.
            piece.endBit = found ? next.bit : EndBit();
            piece.lastInInput = !found;
            WrapBlock(buffer_.data(), Rel(piece.startBit), Rel(piece.endBit), level_, piece.wrapped);
            // For example, a piece from bit 32 to bit 100 is 68 bits long, shorter than 48 + 32,
            // so it states no CRC and 0 is used.
            piece.blockCrc = piece.endBit - piece.startBit >= 80 ? StatedBlockCrc(buffer_.data(), Rel(piece.startBit)) : 0;
            haveMagic_ = found;
            if (found) magic_ = next;
            Drop(magic_.bit / 8);
            return true;
        }
        piece.kind = Piece::Kind::streamEnd;
        // A stream's end needs its 48-bit magic and its 32-bit combined CRC; fewer bits mean the
        // input is cut short.
        if (!EnsureBits(piece.startBit + 80)) {
            piece.after = Piece::After::truncated;
            piece.endBit = EndBit();
            done_ = true;
            return true;
        }
        piece.streamCrc = static_cast<std::uint32_t>(PeekBits(buffer_.data(), Rel(piece.startBit) + 48, 32));
        // A stream is padded to a whole byte. For example, an end magic at bit 1003 has its CRC
        // end at bit 1083, so the next stream can start at byte 136.
        const std::uint64_t nextByte = (piece.startBit + 80 + 7) / 8;
        EnsureBits(8 * nextByte + 8);
        // One more byte was asked for and none arrived, so the input ends with this stream.
        if (EndBit() == 8 * nextByte) {
            piece.after = Piece::After::inputEnds;
            piece.endBit = piece.startBit + 80;
            done_ = true;
            return true;
        }
        if (StartStream(nextByte)) {
            // The piece reaches over the next stream's header, so that
            // pieces follow each other without gaps.
            const int level = level_;
            piece.after = Piece::After::nextStream;
            piece.endBit = 8 * nextByte + 32;
            WrapBlock(buffer_.data(), Rel(piece.startBit), Rel(piece.endBit), level, piece.wrapped);
            haveMagic_ = NextMagic(piece.endBit, magic_);
            Drop(nextByte);
            return true;
        }
        // Not a stream's end after all, or bytes that are no stream follow:
        // the piece reaches to the next magic, so that it can be joined to
        // its neighbour.
        piece.after = Piece::After::garbage;
        Magic next{};
        const bool found = NextMagic(piece.startBit + 1, next);
        piece.endBit = found ? next.bit : EndBit();
        WrapBlock(buffer_.data(), Rel(piece.startBit), Rel(piece.endBit), level_, piece.wrapped);
        haveMagic_ = found;
        if (found) magic_ = next;
        Drop(magic_.bit / 8);
        return true;
    } catch (...) {
        // Any exception becomes a failure piece, which is returned once.
        piece = Fail(std::current_exception());
        return true;
    }
}

}  // namespace qu::bz
