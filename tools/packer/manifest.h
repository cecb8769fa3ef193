#pragma once
// The manifest: the list of the product's files that the packer puts into
// an archive, one file per line:
//
//   kind | destination folder | source file
//
// kind: plain, main, uninstaller, shared, sample, temporary (or 0 to 5);
// destination: a folder that begins with a placeholder such as
// <InstallPath> or <CommonData>, or an absolute Windows folder; source: the
// file on this machine, relative to the manifest's folder unless absolute.
// The source "<tree uninstaller>" stands for the uninstaller of the build
// that packs the manifest. Blank lines and lines starting with # are
// ignored. UTF-8.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace packer {

struct ManifestEntry {
    int line = 0;
    std::uint32_t kind = 0;
    std::u16string destination;
    std::filesystem::path source;  // as found on this machine
    std::u16string storedSource;   // as written in the manifest
};

// "MANIFEST:LINE: reason"
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// treeUninstaller: the file "<tree uninstaller>" names (none outside a build).
std::vector<ManifestEntry> ReadManifest(const std::filesystem::path& manifest,
                                        const std::filesystem::path& treeUninstaller = {});

// Warnings about lines the packer accepts but a maker would not want:
// "MANIFEST:LINE: warning: ..." for each file of kind shared or sample that
// the uninstaller will not clean (outside the installation folder, the
// samples folder and the subfolders of the data placeholders such as
// <CommonData>\Maker\Product).
std::vector<std::string> ManifestWarnings(const std::filesystem::path& manifest,
                                          const std::vector<ManifestEntry>& entries);

// The kind's name in manifests and listings ("plain", "main", ...).
std::string KindName(std::uint32_t kind);

}  // namespace packer
