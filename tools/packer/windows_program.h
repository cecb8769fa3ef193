#pragma once
// What the packer checks of the two programs a manifest delivers, the main
// program and the uninstaller: that each is a Windows x64 program, and the
// file version in the main program's version resource.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace packer {

// The headers of a PE file, as offsets into it.
struct PeHeaders {
    std::size_t optional = 0;       // the optional header
    std::size_t optionalSize = 0;
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint16_t magic = 0;        // 0x10B PE32, 0x20B PE32+
    std::size_t sections = 0;       // the section table
    std::uint16_t sectionCount = 0;
};

// The headers of a file that starts as a PE file ("MZ", then "PE\0\0" where
// the DOS header points); nothing for any other file.
std::optional<PeHeaders> ReadPeHeaders(std::string_view file);

// Why the file cannot be a delivered program ("not a Windows program (no
// MZ header)", "a Windows program for machine 0x14c (x86), not x64", "a DLL,
// not a program", ...); nothing for a Windows x64 program.
std::optional<std::string> NotWindowsX64Program(std::string_view file);

// The fixed file version of the program's version resource (resource type
// 16), packed as four 16-bit fields, major first; nothing when the program
// carries none or the resource table is damaged.
std::optional<std::uint64_t> ProgramFileVersion(std::string_view file);

// "6.5.8.1" for 0x0006000500080001, and back (nothing for a text that is
// not four numbers of 0 to 65535 joined by ".").
std::string VersionText(std::uint64_t version);
std::optional<std::uint64_t> ParseVersion(const std::string& text);

}  // namespace packer
