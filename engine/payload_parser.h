#pragma once
// The decoded archive read as it arrives: the table first, then the bytes of
// each file in the table's order. What becomes of the files (folders made,
// files written and read back, the installation told) is the sink's
// business, so that the parser holds no system call and builds on the build
// machine too (the fuzzers).

#include "formats/path_store.h"
#include "formats/payload_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

using formats::payload::PayloadKind;

// One file of the archive: its full path on this machine, its kind, size
// and CRC, and its place in the table.
struct PayloadEntry {
    std::wstring destination;
    PayloadKind kind = PayloadKind::PlainFile;  // any other number of the table: a plain file
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::size_t index = 0;
};

// The archive's table as read, held whole while its files are written: each
// file's kind, size and CRC, and its path in a PathStore (a table of tens of
// thousands of files takes a few dozen bytes a file). Nothing else of the
// record (its source path) is kept.
class PayloadTable {
public:
    void Add(PayloadKind kind, std::uint64_t size, std::uint32_t crc, const std::wstring& destination);

    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }
    // Entry i, built.
    PayloadEntry operator[](std::size_t i) const;
    PayloadKind KindOf(std::size_t i) const { return rows_.at(i).kind; }
    std::uint64_t SizeOf(std::size_t i) const { return rows_.at(i).size; }
    std::wstring DestinationOf(std::size_t i) const { return destinations_.Path(static_cast<formats::PathStore::Id>(i)); }
    void ShrinkToFit();

private:
    struct Row {
        std::uint64_t size;
        std::uint32_t crc;
        PayloadKind kind;
    };
    std::vector<Row> rows_;
    formats::PathStore destinations_;  // entry i's is path i
};

// Where the parser sends what it reads. Any call may raise to end the
// extraction (ThrowCompressError with interrupted when the installation
// asked to stop).
class PayloadSink {
public:
    virtual ~PayloadSink() = default;
    // The folder a record's destination names on this machine.
    virtual std::wstring ResolveFolder(const std::wstring& destination) = 0;
    // The whole table is read: it stays until the parser goes, so the sink
    // may look ahead from the entry it is given (PayloadEntry::index).
    virtual void TableRead(const PayloadTable&) {}
    // processed of total bytes of the decoded archive are read.
    virtual void Progress(std::uint64_t processed, std::uint64_t total) = 0;
    // The entry's bytes follow: true to write them (Write for each piece,
    // then ReadBack and End), false to drop them.
    virtual bool Begin(const PayloadEntry& entry) = 0;
    virtual void Write(const char* data, std::size_t size) = 0;
    // Every byte of the entry is written: the CRC-32 of its file as now on
    // disk.
    virtual std::uint32_t ReadBack(const PayloadEntry& entry) = 0;
    // The file read back matched its record.
    virtual void End(const PayloadEntry& entry) = 0;
};

class PayloadParser {
public:
    explicit PayloadParser(PayloadSink& sink) : sink_(sink) {}
    PayloadParser(const PayloadParser&) = delete;
    PayloadParser& operator=(const PayloadParser&) = delete;

    // Takes the next decoded bytes, in pieces of at most kChunk bytes; the
    // sink hears of progress after each piece, and no piece spans two
    // files.
    void Feed(const char* data, std::size_t size);
    // Takes up to n bytes; returns how many it took (nothing at the end of
    // an empty entry).
    std::size_t Consume(const char* bytes, std::size_t n);
    // At the end of the archive: entries of size 0 that follow the last
    // data are created too.
    void Finish();

    // Every byte the table announces has arrived (and a table did).
    bool Complete() const { return total_ != 0 && processed_ == total_; }
    std::uint64_t processed() const { return processed_; }
    std::uint64_t total() const { return total_; }
    const PayloadTable& table() const { return table_; }

    static constexpr std::size_t kChunk = 4096;

private:
    std::size_t ConsumeHeader(const char* bytes, std::size_t n);
    // The table is complete: the sink hears of it.
    void TableComplete();
    std::size_t ConsumeData(const char* bytes, std::size_t n);

    PayloadSink& sink_;
    // The table as it arrives, one record at a time.
    formats::payload::TableStream tableStream_;
    PayloadTable table_;
    // The entry being written, built from the table when its bytes begin.
    PayloadEntry current_;
    std::size_t index_ = 0;  // 0: the table; i: entry i - 1
    std::uint64_t remaining_ = 0;
    bool fileOpen_ = false;
    bool skipping_ = false;
    std::uint64_t processed_ = 0;
    std::uint64_t total_ = 0;
};

// UTF-8 of a wide text, for error messages.
std::string Utf8(const std::wstring& text);

}  // namespace engine
