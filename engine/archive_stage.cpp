/*
 * Keeps the decoded archive aside while the check decodes it. Bytes come in through Add. Until the
 * table is whole, DecodedSizeScanner parses its fields to learn the decoded size, and the table
 * bytes wait in header_, or in the file once they pass the memory limit. Choose then picks memory
 * or a delete-on-close file from that size and the free space. Keep appends every later byte and
 * refuses more than announced. Seal readies the stage after a sound check, and Read replays the
 * kept bytes. Any refusal or exception ends in GiveUp, which drops everything.
 */
#include "engine/archive_stage.h"

#include "formats/path_text.h"
#include "formats/payload_table.h"
#include "winutil/paths.h"
#include "winutil/security.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace engine {
namespace {

constexpr std::uint64_t kMinimumMargin = 64u << 20;

std::optional<std::uint64_t> VolumeFreeSpace(const std::wstring& folder) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

// Creates the folder with its own access list; false when it exists already
// (the stage keeps its file only in a folder it made) or cannot be made.
bool CreateWorkFolder(const std::wstring& folder) {
    // Any exception while building the access list reports false, so the caller treats it like a
    // folder that could not be made.
    try {
        // The system and administrators only (the setup program runs as
        // administrator), nothing inherited.
        winutil::SecurityDescriptorHandle descriptor = winutil::AdministratorsOnlyDescriptor();
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
        // CreateDirectoryW fails on an existing folder, so a folder that was already there is
        // never used.
        return ::CreateDirectoryW(folder.c_str(), &attributes) != 0;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The fixed 64 MiB plus a sixteenth of the archive: a decoded size of 160 MiB needs 64 + 10 = 74
// MiB left over.
std::uint64_t StagingMargin(std::uint64_t decodedSize) { return kMinimumMargin + decodedSize / 16; }

StageMode ChooseStaging(std::uint64_t decodedSize, std::optional<std::uint64_t> freeBytes,
                        std::uint64_t memoryLimit) {
    if (decodedSize <= memoryLimit) return StageMode::Memory;
    if (!freeBytes || *freeBytes < decodedSize) return StageMode::None;
    // The test above keeps the subtraction from wrapping. With 160 MiB decoded, 240 MiB free
    // leaves 80 MiB, which meets the 74 MiB margin, so the result is File. With 230 MiB free only
    // 70 MiB is left, so the result is None.
    return *freeBytes - decodedSize >= StagingMargin(decodedSize) ? StageMode::File : StageMode::None;
}

void DecodedSizeScanner::Next(Field field, std::uint64_t bytes) {
    field_ = field;
    need_ = bytes;
    value_ = 0;
    shift_ = 0;
}

// Fields may be split across calls, so need_, value_ and shift_ carry a partial field into the
// next call. A field of zero bytes, such as an empty path, completes without data, which is why
// the end of input is tested only while bytes are still needed.
std::size_t DecodedSizeScanner::Take(const char* data, std::size_t n) {
    namespace fmt = formats::payload;
    std::size_t taken = 0;
    while (field_ != Field::Done) {
        if (need_ > 0) {
            if (taken == n) break;
            // Path texts are only counted past. Numeric fields are gathered little-endian, with
            // byte i adding its bits at shift 8*i.
            const bool number = field_ != Field::Source && field_ != Field::Destination;
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(need_, n - taken));
            if (number)
                for (std::size_t i = 0; i < k; ++i, shift_ += 8)
                    value_ |= std::uint64_t(static_cast<unsigned char>(data[taken + i])) << shift_;
            taken += k;
            need_ -= k;
            consumed_ += k;
            // consumed_ counts every table byte, the length field included. Once the length is
            // known, going past it means the records do not fit.
            if (headerLength_ != 0 && consumed_ > headerLength_)
                throw fmt::TableError("damaged archive table: records overrun the table");
            if (need_ > 0) break;
        }
        Complete();
    }
    return taken;
}

// The current field has arrived whole.
void DecodedSizeScanner::Complete() {
    namespace fmt = formats::payload;
    switch (field_) {
    case Field::HeaderLength:
        fmt::CheckHeaderLength(value_);
        // The total starts at the table's own length, because the decoded archive is the table
        // followed by each record's data.
        headerLength_ = total_ = value_;
        return Next(Field::Count, 4);
    case Field::Count:
        count_ = static_cast<std::uint32_t>(value_);
        // Each record needs at least kMinRecordSize of the bytes after the fixed header, which
        // bounds the count before any record is read.
        if (count_ > (headerLength_ - fmt::kFixedHeaderSize) / fmt::kMinRecordSize)
            throw fmt::TableError("damaged archive table: the records cannot fit");
        if (count_ == 0) break;
        return Next(Field::SourceLength, 4);
    case Field::SourceLength:
    case Field::DestinationLength:
        if (value_ > fmt::kMaxPathUnits) throw fmt::TableError("damaged archive table: a path length is absurd");
        return Next(field_ == Field::SourceLength ? Field::Source : Field::Destination, 2 * value_);
    case Field::Source: return Next(Field::DestinationLength, 4);
    case Field::Destination: return Next(Field::Kind, 4);
    case Field::Kind: return Next(Field::Size, 8);
    case Field::Size:
        // The size is compared against kMaxTotal minus the running total, so the sum is never
        // formed past the bound.
        if (value_ > fmt::kMaxTotal - total_) throw fmt::TableError("damaged archive table: a size is absurd");
        total_ += value_;
        return Next(Field::Crc, 4);
    case Field::Crc:
        if (++index_ < count_) return Next(Field::SourceLength, 4);
        break;
    case Field::Done: return;
    }
    // Every record has been read, so the table must end exactly at its announced length.
    if (consumed_ != headerLength_)
        throw fmt::TableError("damaged archive table: its length does not match its records");
    field_ = Field::Done;
    need_ = 0;
}

ArchiveStage::ArchiveStage(std::wstring workFolder, StagingServices services)
    : workFolder_(std::move(workFolder)), services_(std::move(services)) {}

ArchiveStage::~ArchiveStage() = default;  // closing the file deletes it

// Swapping with empty vectors releases their memory, which clear would keep. Resetting the handle
// closes the staging file.
void ArchiveStage::GiveUp() noexcept {
    failed_ = true;
    ready_ = false;
    mode_ = StageMode::None;
    std::vector<char>().swap(header_);
    std::vector<char>().swap(memory_);
    file_.reset();
    filePath_.clear();
}

void ArchiveStage::Begin() noexcept {
    GiveUp();
    // GiveUp empties everything first. A disabled stage then stays failed, so every Add returns at
    // once.
    failed_ = !services_.enabled;
    scanner_ = DecodedSizeScanner();
    expected_ = 0;
    kept_ = 0;
    readPosition_ = 0;
}

void ArchiveStage::Add(const char* data, std::size_t size) noexcept {
    if (failed_ || size == 0) return;
    try {
        // TakeTable moves data and size past the table bytes, so Keep sees only what follows the
        // table, or nothing.
        if (!scanner_.done()) TakeTable(data, size);
        if (size > 0 && !failed_) Keep(data, size);
    } catch (...) {
        // The table is malformed, memory ran out or the file cannot be
        // written: the extraction decodes again and meets the same.
        GiveUp();
    }
}

// Takes the bytes of the table; once it is whole, chooses where the archive
// goes. data and size move past what was taken.
void ArchiveStage::TakeTable(const char*& data, std::size_t& size) {
    const std::size_t k = scanner_.Take(data, size);
    if (file_) {
        WriteAll(data, k);
    } else {
        header_.insert(header_.end(), data, data + k);
        // A table this large means a decoded archive larger still: it goes
        // to the file at once rather than be held.
        if (header_.size() > services_.memoryLimit && !scanner_.done()) {
            if (workFolder_.empty() || !OpenFile()) return GiveUp();
            std::vector<char> held;
            held.swap(header_);
            WriteAll(held.data(), held.size());
        }
    }
    data += k;
    size -= k;
    if (!scanner_.done() || failed_) return;
    // kept_ counts the whole table as kept. When the table is already in the file, its bytes were
    // written there, and Choose credits them back to the free space.
    expected_ = scanner_.total();
    kept_ = scanner_.headerLength();
    Choose();
    if (failed_ || header_.empty()) return;
    std::vector<char> table;
    table.swap(header_);
    kept_ = 0;
    Keep(table.data(), table.size());
}

void ArchiveStage::Choose() {
    const bool inFile = static_cast<bool>(file_);
    // A table already in the file rules out memory. Otherwise this first call passes no free
    // space, so it gives Memory within the limit and None above it, which leads to the file path
    // below.
    mode_ = inFile ? StageMode::None : ChooseStaging(expected_, std::nullopt, services_.memoryLimit);
    if (mode_ == StageMode::Memory) {
        memory_.reserve(static_cast<std::size_t>(expected_));
        return;
    }
    if (workFolder_.empty()) return GiveUp();
    // Free space is asked of the parent folder, because the work folder itself is only made by
    // OpenFile.
    const std::wstring volume = winutil::ParentFolder(workFolder_);
    std::optional<std::uint64_t> free = services_.freeSpace ? services_.freeSpace(volume) : VolumeFreeSpace(volume);
    // What the file holds already is no longer free.
    if (free && inFile) *free += kept_;
    mode_ = ChooseStaging(expected_, free, services_.memoryLimit);
    // Only File keeps the stage. A file not yet open is opened now; if that fails, the stage is
    // given up.
    if (mode_ != StageMode::File || (!inFile && !OpenFile())) GiveUp();
}

bool ArchiveStage::OpenFile() {
    if (!CreateWorkFolder(workFolder_)) return false;
    const std::wstring path = formats::path::Join(workFolder_, kStagingFileName);
    // No sharing: no other program can read, change, rename or delete the
    // file while it is held, and it goes when it is closed.
    file_.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr));
    if (!file_) return false;
    filePath_ = path;
    return true;
}

// WriteFile takes a DWORD count, so long runs go in pieces of at most 1 GiB. A write of zero bytes
// counts as an error rather than looping forever. Failures throw, and Add turns them into GiveUp.
void ArchiveStage::WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file_.get(), data, piece, &written, nullptr) || written == 0)
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "cannot write the staged archive");
        data += written;
        size -= written;
    }
}

void ArchiveStage::Keep(const char* data, std::size_t size) {
    // Bytes beyond the announced size fail the extraction: it meets them
    // again when it decodes.
    if (size > expected_ - kept_) return GiveUp();
    if (mode_ == StageMode::Memory) memory_.insert(memory_.end(), data, data + size);
    else WriteAll(data, size);
    kept_ += size;
}

void ArchiveStage::Seal(bool sound) noexcept {
    if (!sound || failed_ || mode_ == StageMode::None) return GiveUp();
    readPosition_ = 0;
    if (mode_ == StageMode::File) {
        LARGE_INTEGER start{};
        // The file was written up to its end; it is rewound so that Read starts at the first kept
        // byte.
        if (!::SetFilePointerEx(file_.get(), start, nullptr, FILE_BEGIN)) return GiveUp();
    }
    ready_ = true;
}

// Gives at most the bytes kept and not yet read. A file is read in pieces of at most 1 GiB. A read
// that returns nothing before all k bytes have arrived throws, because the file holds every kept
// byte.
std::size_t ArchiveStage::Read(char* out, std::size_t n) {
    if (!ready_) return 0;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, kept_ - readPosition_));
    if (k == 0) return 0;
    if (mode_ == StageMode::Memory) {
        std::memcpy(out, memory_.data() + readPosition_, k);
    } else {
        for (std::size_t done = 0; done < k;) {
            DWORD got = 0;
            if (!::ReadFile(file_.get(), out + done, static_cast<DWORD>(std::min<std::size_t>(k - done, 1u << 30)),
                            &got, nullptr))
                throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                        "cannot read the staged archive");
            if (got == 0)
                throw std::system_error(ERROR_HANDLE_EOF, std::system_category(), "the staged archive is short");
            done += got;
        }
    }
    readPosition_ += k;
    return k;
}

}  // namespace engine
