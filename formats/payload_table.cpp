/*
 * Reads and writes the archive's table of entry records, and refuses any table that cannot be one.
 * TableStream::Feed accepts bytes in pieces of any size. It buffers the 12-byte fixed header, then
 * one record at a time, and uses RecordLengthSoFar to learn how many bytes the current record
 * still needs. Each finished record is decoded through TableReader and checked by CheckRecord
 * before it is handed on. ParseTable runs a whole in-memory table through the same stream, and
 * EncodeTable applies the same limits before it writes, so any table it writes passes the reader.
 */
#include "formats/payload_table.h"

#include <algorithm>

namespace formats::payload {
namespace {

// Every refusal raises TableError, and every message starts with the same text.
[[noreturn]] void Fail(const std::string& what) { throw TableError("damaged archive table: " + what); }

[[noreturn]] void FailRecord(std::size_t index, const std::string& what) {
    // Messages number records from 1, so index 0 reads as "record 1".
    Fail("record " + std::to_string(index + 1) + ": " + what);
}

// A forward reader over the table that never passes its end.
class TableReader {
public:
    TableReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_ - pos_; }
    std::size_t position() const { return pos_; }

    bool U32(std::uint32_t& v) {
        // When fewer bytes remain than a read needs, the read returns false and leaves the
        // position where it was.
        if (left() < 4) return false;
        v = ReadU32(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool U64(std::uint64_t& v) {
        if (left() < 8) return false;
        v = ReadU64(data_ + pos_);
        pos_ += 8;
        return true;
    }
    bool Text(std::uint32_t units, std::u16string& out) {
        // Dividing left() instead of multiplying units keeps the test from overflowing, even for a
        // count near 0xFFFFFFFF that would need twice as many bytes.
        if (left() / 2 < units) return false;
        out.resize(units);
        const unsigned char* p = data_ + pos_;
        for (std::uint32_t k = 0; k < units; ++k)
            out[k] = formats::le::ReadU16(p + 2 * k);
        pos_ += 2u * std::size_t(units);
        return true;
    }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

void CheckHeaderLength(std::uint64_t headerLength) {
    // kFixedHeaderSize (12) is the smallest possible table: the length and the count, with no
    // records.
    if (headerLength < kFixedHeaderSize)
        Fail("table length " + std::to_string(headerLength) + " is below 12 bytes");
    if (headerLength > kMaxHeaderLength)
        Fail("table length " + std::to_string(headerLength) + " is above the limit of " +
             std::to_string(kMaxHeaderLength) + " bytes");
}

void CheckRecord(const Record& record, std::size_t index) {
    if (record.sourcePath.size() > kMaxPathUnits) FailRecord(index, "source path too long");
    if (record.destination.size() > kMaxPathUnits) FailRecord(index, "destination too long");
    // Only the file name of the source path is checked. A source path that ends in a separator has
    // an empty file name, so it is refused as "empty name".
    if (const char* why = CheckName(FileNameOf(record.sourcePath)))
        FailRecord(index, std::string("file name refused (") + why + ")");
    if (const char* why = CheckDestination(record.destination))
        FailRecord(index, std::string("destination refused (") + why + ")");
}

namespace {

// How long the record whose first `have` bytes are in is, as far as they
// tell: the whole length once both path lengths are in, else the length up
// to and with the next path length. Raises for an absurd path length.
std::uint64_t RecordLengthSoFar(const unsigned char* data, std::size_t have, std::uint32_t index) {
    // With fewer than 4 bytes in, the only thing that can be asked for is the source path length.
    if (have < 4) return 4;
    const std::uint32_t n = ReadU32(data);
    if (n > kMaxPathUnits) FailRecord(index, "source path length " + std::to_string(n) + " is absurd");
    // For n = 3 this is 4 + 6 + 4 = 14 bytes, up to and including the destination length.
    const std::uint64_t withDestinationLength = 4 + 2 * std::uint64_t(n) + 4;
    if (have < withDestinationLength) return withDestinationLength;
    const std::uint32_t m = ReadU32(data + withDestinationLength - 4);
    if (m > kMaxPathUnits) FailRecord(index, "destination length " + std::to_string(m) + " is absurd");
    // Going on from the example, m = 5 gives 14 + 10 + 16 = 40 bytes, which is kMinRecordSize (24)
    // plus 2 * (3 + 5).
    return withDestinationLength + 2 * std::uint64_t(m) + 4 + 8 + 4;
}

// A record whose bytes are all in.
Record ReadRecord(const unsigned char* data, std::size_t size) {
    TableReader in(data, size);
    Record r;
    std::uint32_t n = 0, m = 0;
    // The return values are ignored because the caller passes exactly the length RecordLengthSoFar
    // reported, so every read fits.
    in.U32(n);
    in.Text(n, r.sourcePath);
    in.U32(m);
    in.Text(m, r.destination);
    in.U32(r.kind);
    in.U64(r.size);
    in.U32(r.crc);
    return r;
}

}  // namespace

std::size_t TableStream::Feed(const unsigned char* data, std::size_t n, const RecordTaker& take) {
    std::size_t taken = 0;
    while (taken < n && !complete_) {
        if (read_ < kFixedHeaderSize) {
            // Takes only what completes the 12-byte header, so no record bytes end up in pending_
            // with it.
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - taken, kFixedHeaderSize - read_));
            pending_.insert(pending_.end(), data + taken, data + taken + k);
            taken += k;
            read_ += k;
            // CheckHeaderLength makes the length at least 12, so headerLength_ becomes non-zero
            // and this branch runs only once.
            if (read_ >= 8 && headerLength_ == 0) {
                headerLength_ = ReadU64(pending_.data());
                // An impossible length fails before anything more is read.
                CheckHeaderLength(headerLength_);
                total_ = headerLength_;
            }
            if (read_ == kFixedHeaderSize) {
                count_ = ReadU32(pending_.data() + 8);
                // Every record takes at least kMinRecordSize (24) bytes. A 60-byte table has room
                // for (60 - 12) / 24 = 2 records, so a count of 3 fails here.
                if (count_ > (headerLength_ - kFixedHeaderSize) / kMinRecordSize)
                    Fail(std::to_string(count_) + " records cannot fit in " + std::to_string(headerLength_) + " bytes");
                pending_.clear();
            }
        } else {
            const std::uint64_t length = RecordLengthSoFar(pending_.data(), pending_.size(), records_);
            // read_ - pending_.size() is the offset where the current record starts, and that
            // offset plus the length known so far must stay within headerLength_.
            if (read_ - pending_.size() + length > headerLength_) FailRecord(records_, "overruns the table");
            // Takes bytes only up to the length known so far. When that length grows because a
            // path length has arrived, the next pass of the loop asks for the rest.
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - taken, length - pending_.size()));
            pending_.insert(pending_.end(), data + taken, data + taken + k);
            taken += k;
            read_ += k;
            // Complete only when the length counted both path lengths.
            if (pending_.size() < length || RecordLengthSoFar(pending_.data(), pending_.size(), records_) != length)
                continue;
            Record r = ReadRecord(pending_.data(), pending_.size());
            pending_.clear();
            // Written as a subtraction so the sum cannot wrap. total_ starts at headerLength_,
            // which is at most 8 MiB.
            if (r.size > kMaxTotal - total_) FailRecord(records_, "size " + std::to_string(r.size) + " is absurd");
            total_ += r.size;
            CheckRecord(r, records_);
            ++records_;
            take(r);
        }
        // When the count is 0, this holds right after the header. A 12-byte table then completes,
        // and a longer one fails.
        if (read_ >= kFixedHeaderSize && records_ == count_) {
            if (read_ != headerLength_)
                Fail(std::to_string(headerLength_ - read_) + " bytes after the last record inside the table");
            complete_ = true;
            pending_.shrink_to_fit();
        }
    }
    return taken;
}

std::vector<Record> ParseTable(const unsigned char* data, std::size_t size) {
    // The first 8 bytes must equal size, so the table has to be given whole, with nothing before
    // it ends and nothing after.
    if (size < kFixedHeaderSize) Fail("table shorter than 12 bytes");
    if (ReadU64(data) != size) Fail("table length does not match the bytes given");
    TableStream stream;
    std::vector<Record> records;
    // Feeding the header on its own first means the count has been checked against the length
    // before it sets the reservation below.
    std::size_t taken = stream.Feed(data, kFixedHeaderSize, [](Record&) {});
    records.reserve(ReadU32(data + 8));  // checked to fit by now
    taken += stream.Feed(data + taken, size - taken, [&records](Record& r) { records.push_back(std::move(r)); });
    // The length is the bytes given: a table that ends sooner has failed.
    if (!stream.complete() || taken != size) Fail("table length does not match the bytes given");
    return records;
}

std::uint64_t TotalLength(std::uint64_t headerLength, const std::vector<Record>& records) {
    std::uint64_t total = headerLength;
    for (const auto& r : records) total += r.size;
    return total;
}

std::string EncodeTable(const std::vector<Record>& records) {
    // The count field is 32 bits wide.
    if (records.size() > 0xFFFFFFFFu) Fail("too many records");
    std::uint64_t length = kFixedHeaderSize;
    for (std::size_t i = 0; i < records.size(); ++i) {
        CheckRecord(records[i], i);
        length += RecordSize(records[i]);
        // The limit is checked after every record, so length never goes more than one record past
        // it and cannot wrap.
        if (length > kMaxHeaderLength) Fail("the table would exceed " + std::to_string(kMaxHeaderLength) + " bytes");
    }
    // Starts from the table length, as the reader's total_ does, so the writer refuses the same
    // sums of sizes that the reader would.
    std::uint64_t total = length;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].size > kMaxTotal - total) FailRecord(i, "the archive would be too large");
        total += records[i].size;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    AppendU64(out, length);
    AppendU32(out, static_cast<std::uint32_t>(records.size()));
    for (const auto& r : records) {
        AppendText(out, r.sourcePath);
        AppendText(out, r.destination);
        AppendU32(out, r.kind);
        AppendU64(out, r.size);
        AppendU32(out, r.crc);
    }
    return out;
}

}  // namespace formats::payload
