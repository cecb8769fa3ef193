#pragma once
// Writing, listing and checking archives on the build machine.

#include "manifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace packer {

// A failure of the packer, with a text for the maker.
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shows how far a long job has come, on stderr, when enabled.
class Progress {
public:
    Progress(bool enabled, std::uint64_t total, std::string label);
    ~Progress();
    void Advance(std::uint64_t bytes);
    void Relabel(std::string label);

private:
    void Show(bool force);

    bool enabled_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::string label_;
    int shown_ = -1;
};

struct PackOptions {
    int level = 9;              // bzip2 block size, 1 to 9
    bool progress = false;
    std::filesystem::path depfile;  // Makefile-style list of the inputs, for the build
    // The main program and the uninstaller must be Windows x64 programs
    // unless this is set (archives of test fixtures).
    bool anyProgram = false;
    // The file version the main program's version resource must carry: the
    // version the setup program offers.
    std::optional<std::uint64_t> expectVersion;
    // The file a manifest's source "<tree uninstaller>" stands for.
    std::filesystem::path treeUninstaller;
};

struct PackResult {
    std::size_t entries = 0;
    std::uint64_t headerLength = 0;
    std::uint64_t total = 0;        // decompressed bytes
    std::uint64_t compressed = 0;   // archive bytes
    std::vector<std::string> warnings;  // ManifestWarnings
};

// Writes the archive of a manifest's files (to a temporary name first, so
// that a failure leaves no partial archive behind).
PackResult Pack(const std::filesystem::path& manifest, const std::filesystem::path& archive,
                const PackOptions& options);

// Reads an archive through: prints its table (when list is set) and a
// summary, checks every file's CRC-32, and writes the files into the new
// folder extractTo when one is named (below it, one folder per destination
// element: <InstallPath>/Lang/Sawline_fr.lng); a damaged archive leaves no
// folder behind. Returns the problems found (empty for a sound archive);
// raises PackError when the archive cannot be read.
std::vector<std::string> Inspect(const std::filesystem::path& archive, bool list, bool progress,
                                 const std::filesystem::path& extractTo = {});

}  // namespace packer
