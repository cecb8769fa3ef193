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

// Decoded archives up to this size stay in memory.
constexpr std::uint64_t kMemoryStageLimit = 4u << 20;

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
    void TakeHeader(const char*& data, std::size_t& size);
    void Choose();
    void Keep(const char* data, std::size_t size);
    bool OpenFile();

    std::wstring workFolder_;
    StagingServices services_;
    StageMode mode_ = StageMode::None;
    bool failed_ = false;  // given up: nothing more is kept
    bool ready_ = false;
    std::vector<char> header_;  // until the table is complete
    std::uint64_t headerLength_ = 0;
    std::uint64_t expected_ = 0;  // decoded size the table announces
    std::uint64_t kept_ = 0;
    std::vector<char> memory_;
    winutil::FileHandle file_;
    std::wstring filePath_;
    std::uint64_t readPosition_ = 0;
};

}  // namespace engine
