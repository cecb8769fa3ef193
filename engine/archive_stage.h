#pragma once
// The decoded archive kept aside by the archive check, so that the
// extraction reads it instead of decoding the archive a second time.
//
// The check hands every decoded piece to the stage, and a piece reaches it
// only after its block's CRC matched. Once the table has arrived the stage
// knows the decoded size and chooses where to keep the bytes: in memory
// when they are few, else in a file of the work folder that no other
// program can open (no sharing at all) and that the system deletes when the
// stage closes it. The stage is ready for the extraction only when the
// whole archive checked sound and every byte was kept; in any other case
// the extraction decodes the archive again, as it would without a stage.

#include "winutil/handles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Where the decoded archive is kept; None: nowhere, the extraction decodes
// the archive again.
enum class StageMode { None, Memory, File };

// Bytes free to the caller on the volume of a folder; none when unknown.
using FreeSpaceLookup = std::function<std::optional<std::uint64_t>(const std::wstring& folder)>;

// Decoded archives up to this size stay in memory (beside the decoder's
// buffers, within the program's heap bound).
constexpr std::uint64_t kMemoryStageLimit = 1u << 20;

struct StagingServices {
    // Empty: GetDiskFreeSpaceExW.
    FreeSpaceLookup freeSpace;
    std::uint64_t memoryLimit = kMemoryStageLimit;
    // false: no stage; the archive is decoded by the check and again by the
    // extraction.
    bool enabled = true;
};

// What a staging file leaves free on its volume besides its own size: the
// installed files usually land on the same volume.
std::uint64_t StagingMargin(std::uint64_t decodedSize);

// Where to keep a decoded archive of decodedSize bytes, given the space
// free in the work folder's volume.
StageMode ChooseStaging(std::uint64_t decodedSize, std::optional<std::uint64_t> freeBytes,
                        std::uint64_t memoryLimit);

// Reads the archive's table as it arrives and adds up the sizes of its
// records: the decoded size of the whole archive, known without holding the
// table. Raises formats::payload::TableError where the table reader would fail
// on the table's layout (lengths, counts, sizes); the records' texts are
// not looked at.
class DecodedSizeScanner {
public:
    // Takes the next bytes of the decoded archive; returns how many of them
    // belong to the table (fewer than n only once the table is complete).
    std::size_t Take(const char* data, std::size_t n);
    bool done() const noexcept { return field_ == Field::Done; }
    // headerLength plus every record's size, once done.
    std::uint64_t total() const noexcept { return total_; }
    std::uint64_t headerLength() const noexcept { return headerLength_; }

private:
    enum class Field { HeaderLength, Count, SourceLength, Source, DestinationLength, Destination, Kind, Size, Crc, Done };
    void Next(Field field, std::uint64_t bytes);
    void Complete();

    Field field_ = Field::HeaderLength;
    std::uint64_t need_ = 8;  // bytes of the current field still to come
    std::uint64_t value_ = 0;
    unsigned shift_ = 0;
    std::uint64_t headerLength_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t total_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
};

// The name of the staging file inside the work folder.
inline constexpr wchar_t kStagingFileName[] = L"qu_archive.stage";

class ArchiveStage {
public:
    // workFolder: where the staging file goes (created when missing, with an
    // access list of its own); empty: memory only.
    ArchiveStage(std::wstring workFolder, StagingServices services = {});
    ~ArchiveStage();
    ArchiveStage(const ArchiveStage&) = delete;
    ArchiveStage& operator=(const ArchiveStage&) = delete;

    // The check's side. Begin forgets whatever was kept; Add keeps the next
    // decoded bytes (it never fails: a stage that cannot keep them is given
    // up); Seal ends the check, sound when the archive decoded whole.
    void Begin() noexcept;
    void Add(const char* data, std::size_t size) noexcept;
    void Seal(bool sound) noexcept;

    // The extraction's side: ready when the check sealed it sound with every
    // byte kept. Read gives the next kept bytes, up to n; 0 at the end.
    // Raises std::system_error when the staging file cannot be read.
    bool ready() const noexcept { return ready_; }
    std::size_t Read(char* out, std::size_t n);

    StageMode mode() const noexcept { return mode_; }
    std::uint64_t size() const noexcept { return kept_; }
    // The staging file's path (empty when there is none).
    const std::wstring& filePath() const noexcept { return filePath_; }

private:
    void GiveUp() noexcept;
    void TakeTable(const char*& data, std::size_t& size);
    void Choose();
    void Keep(const char* data, std::size_t size);
    void WriteAll(const char* data, std::size_t size);
    bool OpenFile();

    std::wstring workFolder_;
    StagingServices services_;
    StageMode mode_ = StageMode::None;
    bool failed_ = false;  // given up: nothing more is kept
    bool ready_ = false;
    DecodedSizeScanner scanner_;
    // The table's bytes until it is complete: in memory while they are few,
    // else already in the staging file (then given up if space is short).
    std::vector<char> header_;
    std::uint64_t expected_ = 0;  // decoded size the table announces
    std::uint64_t kept_ = 0;
    std::vector<char> memory_;
    winutil::FileHandle file_;
    std::wstring filePath_;
    std::uint64_t readPosition_ = 0;
};

}  // namespace engine
