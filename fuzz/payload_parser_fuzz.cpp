// The parser of the decoded archive, with a sink that keeps the files in
// memory: whatever the bytes, it fails only with the extraction's own errors
// or the table's, never hands a file more bytes than its record holds, hands
// each file written its bytes whole before asking for its read-back, and
// reports progress that only grows, up to the total.
#include "engine/compress_error.h"
#include "engine/payload_parser.h"
#include "formats/payload_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

class MemorySink : public engine::PayloadSink {
public:
    std::wstring ResolveFolder(const std::wstring& destination) override { return L"C:\\fuzz\\" + destination; }

    void Progress(std::uint64_t processed, std::uint64_t total) override {
        if (processed < lastProcessed_ || processed > total) std::abort();
        lastProcessed_ = processed;
    }

    bool Begin(const engine::PayloadEntry& entry) override {
        if (open_) std::abort();  // the last file was neither ended nor dropped whole
        bytes_.clear();
        ++begun_;
        open_ = begun_ % 3 != 0;  // every third file dropped
        if (open_) current_ = &entry;
        return open_;
    }

    void Write(const char* data, std::size_t size) override {
        if (!open_ || size == 0 || bytes_.size() + size > current_->size) std::abort();
        bytes_.append(data, size);
    }

    std::uint32_t ReadBack(const engine::PayloadEntry& entry) override {
        if (!open_ || &entry != current_ || bytes_.size() != entry.size) std::abort();
        return formats::payload::Crc32::Of(bytes_.data(), bytes_.size());
    }

    bool open() const { return open_; }

    void End(const engine::PayloadEntry& entry) override {
        if (!open_ || &entry != current_) std::abort();
        open_ = false;
    }

private:
    std::string bytes_;
    const engine::PayloadEntry* current_ = nullptr;
    bool open_ = false;
    unsigned begun_ = 0;
    std::uint64_t lastProcessed_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemorySink sink;
    engine::PayloadParser parser(sink);
    try {
        parser.Feed(reinterpret_cast<const char*>(data), size);
        parser.Finish();
    } catch (const formats::payload::TableError&) {
        return 0;
    } catch (const std::system_error& e) {
        if (e.code().category() != engine::compress_category()) std::abort();
        return 0;
    }
    // Nothing is counted before a table; a complete archive left no file
    // half written.
    if (parser.total() == 0 && parser.processed() != 0) std::abort();
    if (parser.processed() > parser.total() && parser.total() != 0) std::abort();
    if (parser.Complete() && sink.open()) std::abort();
    return 0;
}
