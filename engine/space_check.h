#pragma once
// Whether the volumes an installation writes to have room for it, checked
// before anything is written: the archive's table gives each file's size
// and destination, the destinations give their volumes, and each volume
// must have free the sum of its files (rounded up to whole clusters) and a
// margin.
//
// An update needs the same space as a first installation: the files it
// replaces go by rename into the journal's folder on the same volume and
// are deleted only once the installation is final. The staged archive of
// the temporary folder is not counted: the stage is a file only where its
// own margin is free, else the archive is decoded twice (archive_stage.h).

#include "engine/archive_stage.h"
#include "engine/byte_span.h"
#include "engine/install_context.h"
#include "engine/install_environment.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// What every volume written keeps free besides the files: the journal and
// its records, the uninstall log, the links, the support log, and the
// writes of other programs while the installation runs.
constexpr std::uint64_t kSpaceMargin = 16ull << 20;

// One file of the archive on the volume it goes to ("C:\").
struct FileSpace {
    std::wstring volume;
    std::uint64_t size = 0;
};

struct VolumeNeed {
    std::wstring volume;
    std::uint64_t bytes = 0;
};

// The space each volume needs, in the order the volumes first appear:
// each file rounded up to whole clusters of its volume (clusterBytes; 0
// counts as 4096), and margin once a volume. Volumes are compared without
// regard to letter case.
std::vector<VolumeNeed> SpaceNeeded(const std::vector<FileSpace>& files,
                                    const std::function<std::uint32_t(const std::wstring& volume)>& clusterBytes,
                                    std::uint64_t margin);

struct SpaceShortfall {
    std::wstring volume;
    std::uint64_t needed = 0;
    std::uint64_t free = 0;
};

// The first volume whose free space (freeBytes; none: unknown, not
// refused) is below its need.
std::optional<SpaceShortfall> FindShortfall(const std::vector<VolumeNeed>& needs, const FreeSpaceLookup& freeBytes);

// The archive's table, read from the first decoded bytes of the archive
// one record at a time: each is handed to take as it is read, and only the
// record being read is held. Raises formats::payload::TableError or
// std::system_error for an archive that cannot be read: the installation's
// own check reports those.
void ReadArchiveTable(qu::ByteSpan archive, const formats::payload::TableStream::RecordTaker& take);

// The shortfall of an installation into context.installFolder with the
// archive, shell folders and free-space figures of environment (an empty
// volumeFreeSpace: the system's); none when every volume has room, or when
// the archive or a destination cannot be read (the installation says so
// itself).
std::optional<SpaceShortfall> CheckInstallSpace(const InstallContext& context, const InstallEnvironment& environment);

// The volume of a path ("C:\", "\\server\share\"); the path's first three
// characters when the system cannot tell.
std::wstring VolumeOf(const std::wstring& path);

// A size as the shell writes it ("201 MB").
std::wstring SizeText(std::uint64_t bytes);

}  // namespace engine
