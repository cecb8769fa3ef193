// The archive table: what the reader accepts re-encodes to the same bytes,
// and what it refuses is refused with TableError and nothing else.
#include "formats/payload_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fmt = formats::payload;
    std::vector<fmt::Record> records;
    try {
        records = fmt::ParseTable(data, size);
    } catch (const fmt::TableError&) {
        return 0;
    }
    const std::string again = fmt::EncodeTable(records);
    if (again.size() != size || again.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) std::abort();
    // The total never overflows for an accepted table.
    std::uint64_t total = size;
    for (const auto& r : records) {
        if (r.size > fmt::kMaxTotal - total) std::abort();
        total += r.size;
    }
    if (fmt::TotalLength(size, records) != total) std::abort();
    return 0;
}
