#pragma once
// The installation archive: one definition for the reader in the setup
// program and the writer in the packer. Plain C++ with no Windows headers.
//
// The decompressed archive (little-endian, no gaps):
//   u64 headerLength   bytes before the first byte of file data, counting
//                      these 8 bytes, the count and every record
//   u32 count          number of records
//   records            count entry records, back to back
//   file data          each entry's bytes, in record order
// An entry record:
//   u32 n, n UTF-16LE units of the source path (only its file name is used)
//   u32 m, m UTF-16LE units of the destination folder
//   u32 kind, u64 size, u32 crc (CRC-32 as zlib computes it)

#include "formats/little_endian.h"
#include "formats/path_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace formats::payload {

// The kind of a file decides how the setup program places it.
enum class PayloadKind : std::uint32_t {
    PlainFile = 0,
    MainProgram = 1,
    Uninstaller = 2,
    SharedData = 3,
    Sample = 4,
    TemporaryFile = 5,
};

// The first element of a destination folder may be one of these tokens, in
// this order (matched exactly, letter case included).
enum class FolderPlaceholder {
    InstallPath,
    SamplePath,
    ProgramFiles,
    ProgramCommon,
    CommonData,
    UserData,
    CommonDocuments,
    Documents,
    CommonDesktop,
    Desktop,
    WinDir,
    System,
    Temporary,
};
constexpr std::size_t kPlaceholderCount = 13;
constexpr std::array<std::u16string_view, kPlaceholderCount> kPlaceholderTokens = {
    u"<InstallPath>", u"<SamplePath>",      u"<ProgramFiles>", u"<ProgramCommon>", u"<CommonData>",
    u"<UserData>",    u"<CommonDocuments>", u"<Documents>",    u"<CommonDesktop>", u"<Desktop>",
    u"<WinDir>",      u"<System>",          u"<Temporary>",
};

// Limits the reader enforces and the writer respects.
constexpr std::uint64_t kFixedHeaderSize = 12;           // headerLength and count
constexpr std::uint64_t kMinRecordSize = 4 + 4 + 4 + 8 + 4;
constexpr std::uint64_t kMaxHeaderLength = 8u << 20;     // the table is held in memory
constexpr std::uint32_t kMaxPathUnits = 32767;           // longest Windows path
constexpr std::uint64_t kMaxTotal = 0x7FFFFFFFFFFFFFFFull;  // headerLength + all sizes

struct Record {
    std::u16string sourcePath;
    std::u16string destination;
    std::uint32_t kind = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// A table that cannot be a table of this format.
class TableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// CRC-32 (polynomial 0x04C11DB7 reflected, initial value and final
// exclusive-or 0xFFFFFFFF).

class Crc32 {
public:
    void Update(const void* data, std::size_t size) noexcept {
        const auto& t = Tables();
        auto p = static_cast<const unsigned char*>(data);
        std::uint32_t c = state_;
        // Eight bytes a step (slicing by 8), then byte by byte.
        for (; size >= 8; p += 8, size -= 8) {
            const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                          std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
            const std::uint32_t hi = std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 | std::uint32_t(p[6]) << 16 |
                                     std::uint32_t(p[7]) << 24;
            c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
                t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        }
        for (; size > 0; ++p, --size) c = (c >> 8) ^ t[0][(c ^ *p) & 0xFFu];
        state_ = c;
    }
    std::uint32_t Value() const noexcept { return state_ ^ 0xFFFFFFFFu; }

    static std::uint32_t Of(const void* data, std::size_t size) noexcept {
        Crc32 crc;
        crc.Update(data, size);
        return crc.Value();
    }

private:
    using Table = std::array<std::uint32_t, 256>;

    // t[0] is the table of the reflected polynomial (0xEDB88320); t[k] gives
    // the effect of a byte followed by k zero bytes. Built once, on first use.
    static const std::array<Table, 8>& Tables() noexcept {
        static const std::array<Table, 8> tables = [] {
            std::array<Table, 8> t{};
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
                t[0][i] = c;
            }
            for (std::uint32_t i = 0; i < 256; ++i)
                for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
            return t;
        }();
        return tables;
    }

    std::uint32_t state_ = 0xFFFFFFFFu;
};

// ---------------------------------------------------------------------------
// Names and destinations.

using formats::path::IsSeparator;

// The last element of a path: everything after its last separator.
inline std::u16string_view FileNameOf(std::u16string_view path) {
    std::size_t i = path.size();
    while (i > 0 && !IsSeparator(path[i - 1])) --i;
    return path.substr(i);
}

// The first element of a destination folder: everything before its first
// separator (empty when the folder starts with one).
inline std::u16string_view FirstElement(std::u16string_view folder) {
    std::size_t i = 0;
    while (i < folder.size() && !IsSeparator(folder[i])) ++i;
    return folder.substr(0, i);
}

// Begins with "<" and ends with ">": meant as a placeholder.
inline bool IsBracketed(std::u16string_view element) {
    return element.size() >= 2 && element.front() == u'<' && element.back() == u'>';
}

// The placeholder an element is, exactly; -1 when none.
inline int PlaceholderIndex(std::u16string_view element) {
    for (std::size_t i = 0; i < kPlaceholderTokens.size(); ++i)
        if (kPlaceholderTokens[i] == element) return static_cast<int>(i);
    return -1;
}

// Why a name cannot be the name of a file or folder on Windows exactly as
// written; nullptr when it can. Refused: empty, "." and "..", characters
// Windows refuses in names, a trailing dot or blank (Windows drops them, so
// the file would land under another name) and the device names.
inline const char* CheckName(std::u16string_view name) {
    if (name.empty()) return "empty name";
    if (name == u"." || name == u"..") return "\".\" or \"..\" as a name";
    for (char16_t c : name) {
        if (c < 0x20) return "control character in a name";
        switch (c) {
            case u'<': case u'>': case u':': case u'"': case u'/': case u'\\': case u'|':
            case u'?': case u'*':
                return "character not allowed in a Windows name";
            default:
                break;
        }
    }
    if (name.back() == u'.' || name.back() == u' ') return "name ending in a dot or a blank";
    // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension.
    std::u16string_view stem = name.substr(0, name.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
    auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
    std::u16string s;
    for (char16_t c : stem) s.push_back(upper(c));
    if (s == u"CON" || s == u"PRN" || s == u"AUX" || s == u"NUL") return "device name";
    if (s.size() == 4 && (s.compare(0, 3, u"COM") == 0 || s.compare(0, 3, u"LPT") == 0) &&
        s[3] >= u'1' && s[3] <= u'9')
        return "device name";
    return nullptr;
}

// Why a destination folder is refused; nullptr when accepted. It must begin
// with one of the tokens or with a drive and its root ("C:\"): anything else
// (empty, relative, "\Windows" below the current drive, "C:x" relative to
// a drive's current folder, "\\host\share" on another machine) would be
// resolved against the setup program's current folder or a remote host.
// Every further element must be a valid name.
inline const char* CheckDestination(std::u16string_view folder) {
    if (folder.size() > kMaxPathUnits) return "destination too long";
    std::u16string_view first = FirstElement(folder);
    std::size_t i = 0;
    if (IsBracketed(first)) {
        if (PlaceholderIndex(first) < 0) return "unknown placeholder";
        i = first.size();
    } else if (first.size() == 2 && first[1] == u':' &&
               ((first[0] >= u'A' && first[0] <= u'Z') || (first[0] >= u'a' && first[0] <= u'z')) &&
               folder.size() > 2 && IsSeparator(folder[2])) {
        i = 3;
    } else {
        return "neither a placeholder nor a drive root at its start";
    }
    while (i < folder.size()) {
        while (i < folder.size() && IsSeparator(folder[i])) ++i;
        std::size_t start = i;
        while (i < folder.size() && !IsSeparator(folder[i])) ++i;
        if (i > start) {
            if (const char* why = CheckName(folder.substr(start, i - start))) return why;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Writing a table.

using formats::le::AppendU32;
using formats::le::AppendU64;
inline void AppendText(std::string& out, std::u16string_view text) {
    AppendU32(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t c : text) formats::le::AppendU16(out, c);
}

inline std::uint64_t RecordSize(const Record& r) {
    return kMinRecordSize + 2u * (std::uint64_t(r.sourcePath.size()) + r.destination.size());
}

// The bytes before the file data: headerLength, count and the records.
// Raises TableError for what a reader would refuse.
std::string EncodeTable(const std::vector<Record>& records);

// ---------------------------------------------------------------------------
// Reading a table.

using formats::le::ReadU32;
using formats::le::ReadU64;

// Raises TableError when a table cannot have this length (checked as soon
// as the first 8 bytes are in, before the rest is buffered).
void CheckHeaderLength(std::uint64_t headerLength);

// Reads a table as its bytes come, holding only the record being read:
// each record, read whole and checked, is handed on before the next one is
// read (a payload of tens of thousands of files has a table of megabytes).
// The same checks as ParseTable, with the same texts.
class TableStream {
public:
    using RecordTaker = std::function<void(Record& record)>;

    // Takes up to n of the next bytes and returns how many it took: all of
    // them until the table is complete, none after. Raises TableError.
    std::size_t Feed(const unsigned char* data, std::size_t n, const RecordTaker& take);

    // Every record is read and the table's length is met exactly.
    bool complete() const noexcept { return complete_; }
    // Known once the first 8 bytes are in.
    std::uint64_t headerLength() const noexcept { return headerLength_; }
    // The table's length plus the sizes of the records read so far.
    std::uint64_t total() const noexcept { return total_; }

private:
    // The bytes of the current record, or of the fixed header, so far.
    std::vector<unsigned char> pending_;
    std::uint64_t read_ = 0;  // bytes of the table taken
    std::uint64_t headerLength_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t records_ = 0;
    std::uint64_t total_ = 0;
    bool complete_ = false;
};

// Parses and checks a complete table: the first headerLength bytes of the
// archive. Raises TableError for records that overrun or fall short of the
// table, impossible lengths, refused names or destinations, and sizes whose
// sum overflows.
std::vector<Record> ParseTable(const unsigned char* data, std::size_t size);

// headerLength plus the sum of all sizes (ParseTable guarantees no overflow).
std::uint64_t TotalLength(std::uint64_t headerLength, const std::vector<Record>& records);

// Checks one record as the reader does: the file name of its source path,
// its destination and its path lengths. Raises TableError.
void CheckRecord(const Record& record, std::size_t index);

}  // namespace formats::payload
