/*
 * Estimates, before anything is written, whether each destination volume has room for the
 * archive's files. CheckInstallSpace streams the archive's table through ReadArchiveTable and
 * resolves each record's destination to a volume. SpaceNeeded sums the sizes per volume, and
 * FindShortfall compares those sums with the free space. A failure while reading the archive or
 * building the resolver ends the check with no shortfall.
 */
#include "engine/space_check.h"

#include "engine/bzip2_source.h"
#include "engine/destination.h"
#include "engine/installation.h"
#include "formats/path_text.h"
#include "formats/payload_table.h"
#include "lang/catalogue.h"
#include "lang/languages.h"
#include "res/message_ids.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>

namespace engine {
namespace {

bool SameVolume(const std::wstring& a, const std::wstring& b) {
    // Lengths must match, then characters are compared after towlower, so "c:\" and "C:\" are one
    // volume.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

std::uint32_t ClusterBytesOf(const std::wstring& volume) {
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(volume.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
    const std::uint64_t bytes = std::uint64_t(sectorsPerCluster) * bytesPerSector;
    // A cluster size above 32 bits, like a failed call, gives 0, which SpaceNeeded counts as 4096.
    return bytes > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(bytes);
}

std::optional<std::uint64_t> SystemFreeBytes(const std::wstring& volume) {
    ULARGE_INTEGER available{};
    // Only the space available to the caller is read; a failed call means unknown, and
    // FindShortfall never refuses a volume for that.
    if (!::GetDiskFreeSpaceExW(volume.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

std::wstring TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // A length above MAX_PATH is the size the buffer would have needed, so the path did not fit
    // and empty is returned.
    if (length == 0 || length > MAX_PATH) return std::wstring();
    return formats::path::WithoutTrailingSeparators(buffer);
}

}  // namespace

std::vector<VolumeNeed> SpaceNeeded(const std::vector<FileSpace>& files,
                                    const std::function<std::uint32_t(const std::wstring& volume)>& clusterBytes,
                                    std::uint64_t margin) {
    std::vector<VolumeNeed> needs;
    // clusters runs parallel to needs: entry i is the cluster size of needs[i], looked up once per
    // volume.
    std::vector<std::uint64_t> clusters;
    for (const FileSpace& file : files) {
        auto it = std::find_if(needs.begin(), needs.end(),
                               [&](const VolumeNeed& need) { return SameVolume(need.volume, file.volume); });
        if (it == needs.end()) {
            // The margin starts each new volume's total, so it is counted once per volume.
            needs.push_back({file.volume, margin});
            const std::uint32_t cluster = clusterBytes ? clusterBytes(file.volume) : 0;
            clusters.push_back(cluster == 0 ? 4096 : cluster);
            it = needs.end() - 1;
        }
        const std::uint64_t cluster = clusters[static_cast<std::size_t>(it - needs.begin())];
        // Rounds up to whole clusters: 5000 bytes with 4096-byte clusters take 8192, and an empty
        // file takes 0.
        const std::uint64_t rounded = (file.size / cluster + (file.size % cluster != 0 ? 1 : 0)) * cluster;
        it->bytes += rounded;
    }
    return needs;
}

std::optional<SpaceShortfall> FindShortfall(const std::vector<VolumeNeed>& needs, const FreeSpaceLookup& freeBytes) {
    for (const VolumeNeed& need : needs) {
        const std::optional<std::uint64_t> free = freeBytes ? freeBytes(need.volume) : std::nullopt;
        // The first short volume in order is returned; a volume whose free space is unknown is
        // skipped.
        if (free && *free < need.bytes) return SpaceShortfall{need.volume, need.bytes, *free};
    }
    return std::nullopt;
}

void ReadArchiveTable(qu::ByteSpan archive, const formats::payload::TableStream::RecordTaker& take) {
    namespace fp = formats::payload;
    qu::bz::ParallelDecoder decoder(archive, 1);
    fp::TableStream table;
    std::vector<char> piece(1 << 16);
    // Reads in 64 KiB pieces until the table reports itself complete.
    while (!table.complete()) {
        // The file data after the table's end are read with its last piece,
        // and dropped.
        const std::size_t got = decoder.Read(piece.data(), piece.size());
        // headerLength() of 0 tells an archive that ended before any table header from one that
        // ended part-way through the table.
        if (got == 0) throw fp::TableError(table.headerLength() == 0 ? "the archive ends before its table"
                                                                      : "the archive ends inside its table");
        table.Feed(reinterpret_cast<const unsigned char*>(piece.data()), got, take);
    }
}

std::wstring VolumeOf(const std::wstring& path) {
    wchar_t volume[MAX_PATH + 1] = {};
    if (::GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1)) return volume;
    // The fallback is the first three characters, as in "C:\".
    return path.substr(0, 3);
}

std::wstring SizeText(std::uint64_t bytes) {
    wchar_t text[64] = {};
    // StrFormatByteSizeW takes a signed size; when it fails, the plain count is written, as in
    // "1234 bytes".
    if (!::StrFormatByteSizeW(static_cast<LONGLONG>(bytes), text, 64)) return std::to_wstring(bytes) + L" bytes";
    return text;
}

std::optional<SpaceShortfall> CheckInstallSpace(const InstallContext& context, const InstallEnvironment& environment) {
    std::vector<FileSpace> files;
    try {
        const ArchiveBlock block = InstallArchive(environment);
        const std::wstring samplesFolder = InstallMessage(MSG_SAMPLES_FOLDER, {lang::ProductTitle(false)});
        // Destinations resolve against the chosen folder, the localised samples folder, the
        // temporary folder and the shell folders, with ShellFolderPath when environment gives
        // none.
        DestinationResolver resolver(context.installFolder, samplesFolder, TemporaryFolder(),
                                     environment.shellFolder ? environment.shellFolder : ShellFolderLookup(ShellFolderPath));
        ReadArchiveTable(qu::ByteSpan(block.data, block.size), [&](const formats::payload::Record& record) {
            std::wstring folder;
            try {
                folder = resolver.ResolveDestination(std::wstring(record.destination.begin(), record.destination.end()));
            } catch (const std::exception&) {
                return;  // refused by the installation itself, with its reason
            }
            // A destination that resolves to an empty folder puts nothing on any volume.
            if (!folder.empty()) files.push_back({VolumeOf(folder), record.size});
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Cluster sizes always come from the system, while free space may come from environment.
    const std::vector<VolumeNeed> needs = SpaceNeeded(files, ClusterBytesOf, kSpaceMargin);
    return FindShortfall(needs, environment.volumeFreeSpace ? environment.volumeFreeSpace : FreeSpaceLookup(SystemFreeBytes));
}

}  // namespace engine
