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
    while (index_ >= 1 && !fileOpen_ && index_ - 1 < entries_.size() && entries_[index_ - 1].size == 0)
        ConsumeData(nullptr, 0);
}

std::size_t PayloadParser::ConsumeHeader(const char* bytes, std::size_t n) {
    const std::size_t held = headerBuffer_.size();
    if (held < 8) {
        const std::size_t k = std::min<std::size_t>(n, 8 - held);
        headerBuffer_.insert(headerBuffer_.end(), bytes, bytes + k);
        if (headerBuffer_.size() == 8) {
            headerLength_ = formats::payload::ReadU64(reinterpret_cast<const unsigned char*>(headerBuffer_.data()));
            // An impossible length fails before anything more is held.
            formats::payload::CheckHeaderLength(headerLength_);
        }
        return k;
    }
    const std::uint64_t missing = headerLength_ - held;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, missing));
    headerBuffer_.insert(headerBuffer_.end(), bytes, bytes + k);
    if (headerBuffer_.size() == headerLength_) ReadTable();
    return k;
}

void PayloadParser::ReadTable() {
    const auto records =
        formats::payload::ParseTable(reinterpret_cast<const unsigned char*>(headerBuffer_.data()), headerBuffer_.size());
    entries_.reserve(records.size());
    for (const auto& r : records) {
        PayloadEntry e;
        e.kind = static_cast<PayloadKind>(r.kind);
        e.size = r.size;
        e.crc = r.crc;
        e.destination = formats::path::Join(sink_.ResolveFolder(Wide(r.destination)),
                                       Wide(formats::payload::FileNameOf(r.sourcePath)));
        entries_.push_back(std::move(e));
    }
    processed_ = headerLength_;
    total_ = formats::payload::TotalLength(headerLength_, records);
    headerBuffer_.clear();
    headerBuffer_.shrink_to_fit();
    sink_.TableRead(entries_);
    sink_.Progress(processed_, total_);
    index_ = 1;
}

std::size_t PayloadParser::ConsumeData(const char* bytes, std::size_t n) {
    if (index_ - 1 >= entries_.size())
        ThrowCompressError(compress_errc::unexpected_error, "data continue after the last file of the archive");
    const PayloadEntry& entry = entries_[index_ - 1];
    if (!fileOpen_) {
        skipping_ = !sink_.Begin(entry);
        remaining_ = entry.size;
        fileOpen_ = true;
    }
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
    if (!skipping_ && k > 0) sink_.Write(bytes, k);
    remaining_ -= k;
    processed_ += k;
    sink_.Progress(processed_, total_);
    if (remaining_ == 0) {
        if (!skipping_) {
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

}  // namespace engine
