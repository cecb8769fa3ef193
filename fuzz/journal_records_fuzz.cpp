// The change journal's bytes: what is accepted is exactly the start of the
// input, written again byte for byte, and reads back the same.
#include "formats/journal_records.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const formats::journal::Contents read = formats::journal::DecodeJournal(bytes);
    if (read.damaged) {
        if (!read.records.empty()) std::abort();
        return 0;
    }
    std::string again = formats::journal::EncodeHeader();
    for (const auto& record : read.records) again += formats::journal::EncodeRecord(record);
    // A torn tail follows the accepted records; a header cut short accepts
    // nothing.
    const bool headerWhole = bytes.size() >= formats::journal::EncodeHeader().size();
    if (read.tornTail ? headerWhole && bytes.substr(0, again.size()) != again : again != bytes) std::abort();
    const formats::journal::Contents second = formats::journal::DecodeJournal(again);
    if (second.damaged || second.tornTail || !(second.records == read.records)) std::abort();
    return 0;
}
