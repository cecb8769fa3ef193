#include "formats/payload_table.h"

namespace formats::payload {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw TableError("damaged archive table: " + what); }

[[noreturn]] void FailRecord(std::size_t index, const std::string& what) {
    Fail("record " + std::to_string(index + 1) + ": " + what);
}

// A forward reader over the table that never passes its end.
class TableReader {
public:
    TableReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t left() const { return size_ - pos_; }
    std::size_t position() const { return pos_; }

    bool U32(std::uint32_t& v) {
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
    if (headerLength < kFixedHeaderSize)
        Fail("table length " + std::to_string(headerLength) + " is below 12 bytes");
    if (headerLength > kMaxHeaderLength)
        Fail("table length " + std::to_string(headerLength) + " is above the limit of " +
             std::to_string(kMaxHeaderLength) + " bytes");
}

void CheckRecord(const Record& record, std::size_t index) {
    if (record.sourcePath.size() > kMaxPathUnits) FailRecord(index, "source path too long");
    if (record.destination.size() > kMaxPathUnits) FailRecord(index, "destination too long");
    if (const char* why = CheckName(FileNameOf(record.sourcePath)))
        FailRecord(index, std::string("file name refused (") + why + ")");
    if (const char* why = CheckDestination(record.destination))
        FailRecord(index, std::string("destination refused (") + why + ")");
}

std::vector<Record> ParseTable(const unsigned char* data, std::size_t size) {
    if (size < kFixedHeaderSize) Fail("table shorter than 12 bytes");
    TableReader in(data, size);
    std::uint64_t headerLength = 0;
    std::uint32_t count = 0;
    in.U64(headerLength);
    in.U32(count);
    if (headerLength != size) Fail("table length does not match the bytes given");
    CheckHeaderLength(headerLength);
    if (count > in.left() / kMinRecordSize)
        Fail(std::to_string(count) + " records cannot fit in " + std::to_string(headerLength) + " bytes");

    std::vector<Record> records;
    records.reserve(count);
    std::uint64_t total = headerLength;
    for (std::uint32_t i = 0; i < count; ++i) {
        Record r;
        std::uint32_t n = 0, m = 0;
        if (!in.U32(n)) FailRecord(i, "overruns the table");
        if (n > kMaxPathUnits) FailRecord(i, "source path length " + std::to_string(n) + " is absurd");
        if (!in.Text(n, r.sourcePath)) FailRecord(i, "overruns the table");
        if (!in.U32(m)) FailRecord(i, "overruns the table");
        if (m > kMaxPathUnits) FailRecord(i, "destination length " + std::to_string(m) + " is absurd");
        if (!in.Text(m, r.destination)) FailRecord(i, "overruns the table");
        if (!in.U32(r.kind) || !in.U64(r.size) || !in.U32(r.crc)) FailRecord(i, "overruns the table");
        if (r.size > kMaxTotal - total) FailRecord(i, "size " + std::to_string(r.size) + " is absurd");
        total += r.size;
        CheckRecord(r, i);
        records.push_back(std::move(r));
    }
    if (in.left() != 0)
        Fail(std::to_string(in.left()) + " bytes after the last record inside the table");
    return records;
}

std::uint64_t TotalLength(std::uint64_t headerLength, const std::vector<Record>& records) {
    std::uint64_t total = headerLength;
    for (const auto& r : records) total += r.size;
    return total;
}

std::string EncodeTable(const std::vector<Record>& records) {
    if (records.size() > 0xFFFFFFFFu) Fail("too many records");
    std::uint64_t length = kFixedHeaderSize;
    for (std::size_t i = 0; i < records.size(); ++i) {
        CheckRecord(records[i], i);
        length += RecordSize(records[i]);
        if (length > kMaxHeaderLength) Fail("the table would exceed " + std::to_string(kMaxHeaderLength) + " bytes");
    }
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
