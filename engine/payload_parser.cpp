/*
 * Routes decoded bytes either into the table stream (while index_ is 0) or into the current entry.
 * Feed cuts input into kChunk pieces and calls Consume until each piece is taken. When the table
 * completes, the sink is told and index_ becomes 1. Each entry then opens on its first Consume and
 * is written, read back for its CRC and ended. Finish handles empty entries that no byte reaches.
 */
#include "engine/payload_parser.h"

#include "engine/compress_error.h"
#include "formats/path_text.h"
#include "formats/payload_table.h"
#include "formats/utf8_text.h"

#include <algorithm>

namespace engine {
namespace {

// UTF-16 code units widened one by one: on Windows the same text, elsewhere
// (the fuzzers) a text of the same length.
std::wstring Wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

std::string Utf8(const std::wstring& text) { return formats::text::Utf8(std::u16string(text.begin(), text.end())); }

void PayloadParser::Feed(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t chunk = std::min(size, kChunk);
        // Consume stops at a file's end, so it can take less than offered; the loop hands the rest
        // on to the next entry.
        for (std::size_t done = 0; done < chunk;) done += Consume(data + done, chunk - done);
        data += chunk;
        size -= chunk;
    }
}

std::size_t PayloadParser::Consume(const char* bytes, std::size_t n) {
    if (index_ == 0) return ConsumeHeader(bytes, n);
    return ConsumeData(bytes, n);
}

void PayloadParser::Finish() {
    // Zero-size entries after the last byte get no Consume, so each one is run here with n = 0.
    // This stops at the first non-empty entry, at the table's end, or while a file is open.
    while (index_ >= 1 && !fileOpen_ && index_ - 1 < table_.size() && table_.SizeOf(index_ - 1) == 0)
        ConsumeData(nullptr, 0);
}

std::size_t PayloadParser::ConsumeHeader(const char* bytes, std::size_t n) {
    const std::size_t k = tableStream_.Feed(
        reinterpret_cast<const unsigned char*>(bytes), n, [this](formats::payload::Record& r) {
            // The destination becomes a folder through the sink, joined with the file name taken
            // from the source path.
            table_.Add(static_cast<PayloadKind>(r.kind), r.size, r.crc,
                       formats::path::Join(sink_.ResolveFolder(Wide(r.destination)),
                                           Wide(formats::payload::FileNameOf(r.sourcePath))));
        });
    if (tableStream_.complete()) TableComplete();
    return k;
}

void PayloadParser::TableComplete() {
    table_.ShrinkToFit();
    processed_ = tableStream_.headerLength();
    total_ = tableStream_.total();
    sink_.TableRead(table_);
    sink_.Progress(processed_, total_);
    index_ = 1;
}

std::size_t PayloadParser::ConsumeData(const char* bytes, std::size_t n) {
    // Once index_ - 1 reaches size(), every entry is done, so any further byte is an error.
    if (index_ - 1 >= table_.size())
        ThrowCompressError(compress_errc::unexpected_error, "data continue after the last file of the archive");
    if (!fileOpen_) {
        current_ = table_[index_ - 1];
        skipping_ = !sink_.Begin(current_);
        remaining_ = current_.size;
        fileOpen_ = true;
    }
    const PayloadEntry& entry = current_;
    // For example, n = 4096 with remaining_ = 100 gives k = 100, so no piece crosses into the next
    // file.
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
    if (!skipping_ && k > 0) sink_.Write(bytes, k);
    remaining_ -= k;
    processed_ += k;
    sink_.Progress(processed_, total_);
    if (remaining_ == 0) {
        if (!skipping_) {
            // The CRC is of the file as read back from disk, and a mismatch throws before End.
            if (sink_.ReadBack(entry) != entry.crc)
                ThrowCompressError(compress_errc::invalid_checksum, "wrong CRC-32 of " + Utf8(entry.destination));
            sink_.End(entry);
        }
        ++index_;
        fileOpen_ = false;
        skipping_ = false;
    }
    return k;
}

void PayloadTable::Add(PayloadKind kind, std::uint64_t size, std::uint32_t crc, const std::wstring& destination) {
    destinations_.Add(destination);
    rows_.push_back({size, crc, kind});
}

PayloadEntry PayloadTable::operator[](std::size_t i) const {
    const Row& row = rows_.at(i);
    return {DestinationOf(i), row.kind, row.size, row.crc, i};
}

void PayloadTable::ShrinkToFit() {
    rows_.shrink_to_fit();
    destinations_.ShrinkToFit();
}

}  // namespace engine
