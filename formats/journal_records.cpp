/*
 * Encodes and decodes the installation journal: a four-byte header followed by appended records.
 * Each record is a 32-bit little-endian body length, the body, and a CRC-32 over length and body.
 * DecodeJournal walks the records in order and tells a torn last append, which keeps the records
 * before it, from damage, which discards them all. The naming helpers make and recognise the
 * numbered names of backups and registry snapshots.
 */
#include "formats/journal_records.h"

#include "formats/little_endian.h"
#include "formats/payload_table.h"

#include <cwchar>
#include <stdexcept>

namespace formats::journal {
namespace {

constexpr char kMagic[] = {'Q', 'U', 'J', '3'};
constexpr std::size_t kMagicSize = sizeof kMagic;
// type, step, number and the two text counts.
constexpr std::uint32_t kFixedBody = 5 * 4;
// The largest body: the fixed 20 bytes, the run's count, three texts of kMaxRecordText UTF-16
// units at two bytes each, and the 16 bytes of a file's identity.
constexpr std::uint32_t kMaxBody = kFixedBody + 4 + 3 * 2 * kMaxRecordText + 2 * 8;

void AppendText(std::string& out, const std::u16string& text) {
    // Lengths are capped on writing as ReadText caps them on reading, so a record that is written
    // can be read back.
    if (text.size() > kMaxRecordText) throw std::length_error("journal record text too long");
    formats::le::AppendU32(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : text) formats::le::AppendU16(out, static_cast<std::uint16_t>(unit));
}

bool ReadText(std::string_view body, std::size_t& at, std::u16string& text) {
    // The check subtracts from the size instead of adding to at, which stays at or below
    // body.size().
    if (body.size() - at < 4) return false;
    const std::uint32_t count = formats::le::ReadU32(body.data() + at);
    at += 4;
    // count is at most kMaxRecordText before it is doubled, so the product cannot overflow.
    if (count > kMaxRecordText || body.size() - at < std::size_t(count) * 2) return false;
    text.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) text[k] = static_cast<char16_t>(formats::le::ReadU16(body.data() + at + 2 * k));
    at += std::size_t(count) * 2;
    return true;
}

bool KnownType(std::uint32_t type) {
    // Known types form one contiguous range from Begin to kLastRecordType.
    return type >= static_cast<std::uint32_t>(RecordType::Begin) &&
           type <= static_cast<std::uint32_t>(kLastRecordType);
}

// The body of a record whose CRC matched; false when it does not read as one.
bool ParseBody(std::string_view body, Record& record) {
    // DecodeJournal calls this only for a body of at least kFixedBody bytes, so the three fixed
    // fields are read unchecked.
    const std::uint32_t type = formats::le::ReadU32(body.data());
    if (!KnownType(type)) return false;
    record.type = static_cast<RecordType>(type);
    record.step = formats::le::ReadU32(body.data() + 4);
    record.number = formats::le::ReadU32(body.data() + 8);
    std::size_t at = 12;
    if (!ReadText(body, at, record.path) || !ReadText(body, at, record.backup)) return false;
    // Only Begin carries a run text, and only FileCreated carries a volume and file index, the
    // same layout EncodeRecord writes.
    if (record.type == RecordType::Begin && !ReadText(body, at, record.run)) return false;
    if (record.type == RecordType::FileCreated) {
        if (body.size() - at < 16) return false;
        record.volume = formats::le::ReadU64(body.data() + at);
        record.fileIndex = formats::le::ReadU64(body.data() + at + 8);
        at += 16;
    }
    // Bytes left over after the expected fields make the record unreadable.
    return at == body.size();
}

std::wstring Numbered(wchar_t letter, std::uint32_t step, const wchar_t* extension) {
    wchar_t name[32];
    // A letter, the step as eight upper-case hex digits, then the extension: step 26 with 'b' and
    // ".bak" gives "b0000001A.bak".
    std::swprintf(name, 32, L"%c%08X%ls", letter, static_cast<unsigned>(step), extension);
    return name;
}

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'); }

// A letter, eight hexadecimal digits, the extension: what Numbered makes.
bool IsNumberedName(const std::wstring& name, wchar_t letter, const std::wstring& extension) {
    // Lower-case hex digits fail IsHexDigit, so only what Numbered writes is matched.
    if (name.size() != 9 + extension.size() || name[0] != letter) return false;
    for (std::size_t i = 1; i < 9; ++i)
        if (!IsHexDigit(name[i])) return false;
    return name.compare(9, extension.size(), extension) == 0;
}

// An empty view counts as all zero.
bool AllZero(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

}  // namespace

std::string EncodeHeader() { return std::string(kMagic, kMagicSize); }

std::string EncodeRecord(const Record& record) {
    std::string body;
    formats::le::AppendU32(body, static_cast<std::uint32_t>(record.type));
    formats::le::AppendU32(body, record.step);
    formats::le::AppendU32(body, record.number);
    AppendText(body, record.path);
    AppendText(body, record.backup);
    // A field that does not belong to the record's type must be empty or zero, so decoding by type
    // loses nothing.
    if (record.type == RecordType::Begin)
        AppendText(body, record.run);
    else if (!record.run.empty())
        throw std::invalid_argument("only a Begin record carries a run id");
    if (record.type == RecordType::FileCreated) {
        formats::le::AppendU64(body, record.volume);
        formats::le::AppendU64(body, record.fileIndex);
    } else if (record.volume != 0 || record.fileIndex != 0) {
        throw std::invalid_argument("only a FileCreated record carries a file's identity");
    }
    std::string out;
    formats::le::AppendU32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    // The CRC covers the length prefix as well as the body.
    formats::le::AppendU32(out, formats::payload::Crc32::Of(out.data(), out.size()));
    return out;
}

Contents DecodeJournal(std::string_view bytes) {
    Contents contents;
    if (bytes.size() < kMagicSize) {
        // A header cut short is a journal whose first append was torn.
        if (bytes == std::string_view(kMagic, bytes.size()) || AllZero(bytes))
            contents.tornTail = true;
        else
            contents.damaged = true;
        return contents;
    }
    if (bytes.substr(0, kMagicSize) != std::string_view(kMagic, kMagicSize)) {
        contents.damaged = true;
        return contents;
    }
    std::size_t at = kMagicSize;
    while (at < bytes.size()) {
        const std::string_view rest = bytes.substr(at);
        if (rest.size() < 4) {
            contents.tornTail = true;  // the length itself was cut short
            break;
        }
        const std::uint32_t length = formats::le::ReadU32(rest.data());
        if (length < kFixedBody || length > kMaxBody) {
            // Zeros: the file had grown, the append's bytes had not reached it.
            (AllZero(rest) ? contents.tornTail : contents.damaged) = true;
            break;
        }
        // Length prefix, body and CRC: a 20-byte body takes 28 bytes.
        const std::size_t recordSize = 4 + std::size_t(length) + 4;
        if (rest.size() < recordSize) {
            contents.tornTail = true;
            break;
        }
        Record record;
        const std::uint32_t crc = formats::le::ReadU32(rest.data() + 4 + length);
        if (crc != formats::payload::Crc32::Of(rest.data(), 4 + std::size_t(length))) {
            // Only the last append can be torn: a bad record with records
            // after it is damage.
            (AllZero(rest.substr(recordSize)) ? contents.tornTail : contents.damaged) = true;
            break;
        }
        if (!ParseBody(rest.substr(4, length), record)) {
            // Its CRC is right: these are written bytes, not a torn append.
            contents.damaged = true;
            break;
        }
        contents.records.push_back(std::move(record));
        at += recordSize;
    }
    // Damage anywhere drops every record, while a torn tail keeps those read before it.
    if (contents.damaged) contents.records.clear();
    return contents;
}

std::wstring BackupName(std::uint32_t step) {
    // Backups are grouped into folders named with 'g' and step / kStepsPerBackupFolder, with no
    // extension.
    return Numbered(L'g', step / kStepsPerBackupFolder, L"") + L"\\" + Numbered(L'b', step, L".bak");
}
std::wstring KeySnapshotName(std::uint32_t step) { return Numbered(L'k', step, L".reg"); }
std::wstring ValueSnapshotName(std::uint32_t step) { return Numbered(L'v', step, L".reg"); }

bool IsBackupFolderName(const std::wstring& name) { return IsNumberedName(name, L'g', L""); }

bool IsJournalName(const std::wstring& name) {
    if (name == kJournalFileName) return true;
    // A ".part" suffix is stripped first, so "b0000001A.bak.part" is recognised as well.
    const std::wstring whole =
        name.size() > 5 && name.compare(name.size() - 5, 5, L".part") == 0 ? name.substr(0, name.size() - 5) : name;
    // A backup in its backup folder (journals of earlier versions kept
    // them beside the journal file).
    const std::size_t cut = whole.find(L'\\');
    // A name with a backslash must be a backup folder followed by a backup file; any further
    // backslash fails the name check.
    if (cut != std::wstring::npos)
        return IsBackupFolderName(whole.substr(0, cut)) && IsNumberedName(whole.substr(cut + 1), L'b', L".bak");
    return IsNumberedName(whole, L'b', L".bak") || IsNumberedName(whole, L'k', L".reg") ||
           IsNumberedName(whole, L'v', L".reg");
}

}  // namespace formats::journal
