// The uninstall log: whatever the reader takes from any bytes, fed in pieces
// of any size, only holds local drive paths; written again by the writer it
// reads back equal, and writing that once more gives the same bytes.
#include "formats/log_text.h"
#include "formats/product_places.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using formats::LogEntry;
using formats::LogEntryKind;
using formats::LogReader;

std::wstring Latin1(std::string_view bytes) {
    std::wstring text;
    for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return text;
}

// Every folder exists: the header's folders are always taken.
LogReader Read(std::string_view bytes, std::size_t piece) {
    LogReader reader([](const std::wstring&) { return true; }, Latin1);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        if (!reader.Feed(bytes.substr(at, piece))) break;
    reader.Finish();
    return reader;
}

formats::LogHeader HeaderOf(const LogReader& r) {
    return {r.previousInstallText, L"", r.installPath, r.shortcutPath};
}

// The writer's lines must fit the reader's line buffer for a round trip.
bool Fits(const std::string& bytes) {
    std::size_t start = 2;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == '\n' && bytes[i + 1] == '\0') {
            if (i + 2 - start > formats::kLineBufferBytes - 2) return false;
            start = i + 2;
        }
    }
    return true;
}

bool Same(const LogEntry& a, const LogEntry& b) {
    return a.kind == b.kind && a.done == b.done && a.tag == b.tag && a.path == b.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const LogReader first = Read(bytes, piece);

    for (const auto& e : first.entries)
        if (!formats::HasAcceptablePath(e)) std::abort();
    for (const auto* folder : {&first.installPath, &first.shortcutPath})
        if (!folder->empty() && !formats::IsLocalDrivePath(*folder)) std::abort();

    bool complete = true;
    const std::string written = formats::EncodeLogFile(HeaderOf(first), first.entries.ToList(), &complete);
    if (!complete) std::abort();  // nothing read can be unwritable
    if (!Fits(written)) return 0;

    const LogReader second = Read(written, 4096);
    if (second.installPath != first.installPath || second.shortcutPath != first.shortcutPath ||
        second.previousInstallText != first.previousInstallText || second.entries.size() != first.entries.size())
        std::abort();
    auto a = first.entries.begin();
    for (auto b = second.entries.begin(); b != second.entries.end(); ++a, ++b)
        if (!Same(*a, *b)) std::abort();
    if (formats::EncodeLogFile(HeaderOf(second), second.entries.ToList()) != written) std::abort();
    return 0;
}
