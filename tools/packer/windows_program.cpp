/*
 * Reads just enough of a PE file to tell whether it is a Windows x64 executable and to find the
 * fixed file version in its version resource, and converts that version to and from dotted text.
 * ReadPeHeaders locates the headers, and the other functions start from its offsets. OffsetOf maps
 * addresses to file offsets through the section table, and DirectoryEntry walks the resource tree.
 * Reads are checked against the file's size before they are made, and a failure gives nothing
 * rather than an error.
 */
#include "windows_program.h"

#include "formats/little_endian.h"

#include <cstdio>

namespace packer {
namespace {

using formats::le::ReadU16;
using formats::le::ReadU32;

constexpr std::uint16_t kMachineX64 = 0x8664;
constexpr std::uint16_t kExecutableImage = 0x0002;
constexpr std::uint16_t kDll = 0x2000;
constexpr std::uint32_t kResourceType = 16;  // RT_VERSION
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

const unsigned char* U(std::string_view b) { return reinterpret_cast<const unsigned char*>(b.data()); }

// Written as a subtraction so that a large at plus length cannot overflow.
bool Fits(std::string_view file, std::size_t at, std::size_t length) {
    return at <= file.size() && file.size() - at >= length;
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The file offset of a relative virtual address, through the section table.
std::optional<std::size_t> OffsetOf(std::string_view file, const PeHeaders& h, std::uint32_t rva) {
    for (std::uint16_t i = 0; i < h.sectionCount; ++i) {
        const std::size_t s = h.sections + 40u * i;
        if (!Fits(file, s, 40)) return std::nullopt;
        const std::uint32_t virtualSize = ReadU32(U(file) + s + 8);
        const std::uint32_t address = ReadU32(U(file) + s + 12);
        const std::uint32_t rawSize = ReadU32(U(file) + s + 16);
        const std::uint32_t rawAt = ReadU32(U(file) + s + 20);
        const std::uint32_t span = virtualSize > rawSize ? virtualSize : rawSize;
        if (rva >= address && rva - address < span) {
            if (rva - address >= rawSize) return std::nullopt;
            return std::size_t(rawAt) + (rva - address);
        }
    }
    return std::nullopt;
}

// The first entry of a resource directory (at offset `directory` of the
// resource section, file offset `base`), when id is given the entry of that
// id: the offset its entry points to, with the subdirectory bit.
std::optional<std::uint32_t> DirectoryEntry(std::string_view file, std::size_t base, std::uint32_t directory,
                                            std::optional<std::uint32_t> id) {
    const std::size_t at = base + directory;
    if (!Fits(file, at, 16)) return std::nullopt;
    // The directory's 16-byte header ends with the counts of named entries and of id entries. Both
    // kinds follow as 8-byte entries, and all of them are searched.
    const unsigned count = unsigned(ReadU16(U(file) + at + 12)) + ReadU16(U(file) + at + 14);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = at + 16 + 8u * i;
        if (!Fits(file, entry, 8)) return std::nullopt;
        const std::uint32_t name = ReadU32(U(file) + entry);
        // Without an id, the very first entry is taken. The returned value keeps its high bit,
        // which tells whether it points to a subdirectory or to a data entry.
        if (!id || name == *id) return ReadU32(U(file) + entry + 4);
    }
    return std::nullopt;
}

}  // namespace

std::optional<PeHeaders> ReadPeHeaders(std::string_view file) {
    const unsigned char* p = U(file);
    // Needs the 64-byte DOS header, whose 32-bit field at 0x3C holds the offset of the PE
    // signature.
    if (file.size() < 0x40 || p[0] != 'M' || p[1] != 'Z') return std::nullopt;
    const std::size_t pe = ReadU32(p + 0x3C);
    // The 26 bytes cover the 4-byte signature, the 20-byte file header and the optional header's
    // 2-byte magic.
    if (!Fits(file, pe, 24 + 2) || std::string_view(file.data() + pe, 4) != std::string_view("PE\0\0", 4))
        return std::nullopt;
    PeHeaders h;
    h.machine = ReadU16(p + pe + 4);
    h.sectionCount = ReadU16(p + pe + 6);
    h.optionalSize = ReadU16(p + pe + 20);
    h.characteristics = ReadU16(p + pe + 22);
    h.optional = pe + 24;
    h.magic = ReadU16(p + h.optional);
    // The section table follows the optional header, at whatever size the file header declares.
    h.sections = h.optional + h.optionalSize;
    return h;
}

std::optional<std::string> NotWindowsX64Program(std::string_view file) {
    // Checks MZ itself, before calling ReadPeHeaders, so a missing MZ header and a missing PE
    // header get different messages.
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z') return std::string("not a Windows program (no MZ header)");
    const auto h = ReadPeHeaders(file);
    if (!h) return std::string("not a Windows program (no PE header)");
    // Both the x64 machine and the PE32+ magic are required.
    if (h->machine != kMachineX64 || h->magic != 0x20B) {
        std::string name = h->machine == 0x14c ? " (x86)" : h->machine == 0xaa64 ? " (ARM64)" : "";
        return "a Windows program for machine " + Hex(h->machine) + name + ", not x64 (0x8664)";
    }
    if ((h->characteristics & kDll) != 0) return std::string("a DLL, not a program");
    if ((h->characteristics & kExecutableImage) == 0) return std::string("not an executable image");
    return std::nullopt;
}

std::optional<std::uint64_t> ProgramFileVersion(std::string_view file) {
    const auto h = ReadPeHeaders(file);
    if (!h) return std::nullopt;
    // The data directories follow the optional header's fixed part; the
    // resource table is the third.
    const std::size_t counts = h->magic == 0x20B ? 108 : h->magic == 0x10B ? 92 : 0;
    // At least three directories must be declared and present in the file, because the resource
    // table is the third.
    if (counts == 0 || h->optionalSize < counts + 4 + 3 * 8 || !Fits(file, h->optional + counts, 4 + 3 * 8))
        return std::nullopt;
    if (ReadU32(U(file) + h->optional + counts) < 3) return std::nullopt;
    const std::uint32_t resourceRva = ReadU32(U(file) + h->optional + counts + 4 + 2 * 8);
    if (resourceRva == 0) return std::nullopt;
    const auto base = OffsetOf(file, *h, resourceRva);
    if (!base) return std::nullopt;
    // Type 16, then its first name, then its first language: a data entry.
    std::optional<std::uint32_t> next = DirectoryEntry(file, *base, 0, kResourceType);
    // Each of the two levels must point to a subdirectory, and a data entry that comes too early
    // gives nothing. A third-level pointer that is still a subdirectory is refused below.
    for (int level = 0; level < 2 && next; ++level) {
        if ((*next & 0x80000000u) == 0) return std::nullopt;
        next = DirectoryEntry(file, *base, *next & 0x7FFFFFFFu, std::nullopt);
    }
    if (!next || (*next & 0x80000000u) != 0 || !Fits(file, *base + *next, 16)) return std::nullopt;
    // The data entry holds the data's address and size, and the address is mapped through the
    // sections like any other.
    const std::uint32_t dataRva = ReadU32(U(file) + *base + *next);
    const std::uint32_t dataSize = ReadU32(U(file) + *base + *next + 4);
    const auto data = OffsetOf(file, *h, dataRva);
    if (!data || !Fits(file, *data, dataSize)) return std::nullopt;
    // VS_VERSIONINFO: three 16-bit fields, the key "VS_VERSION_INFO" and
    // padding, then VS_FIXEDFILEINFO: signature, structure version, MS, LS.
    for (std::size_t at = *data; at + 16 <= *data + dataSize; at += 4) {
        if (ReadU32(U(file) + at) != kFixedInfoSignature) continue;
        return std::uint64_t(ReadU32(U(file) + at + 8)) << 32 | ReadU32(U(file) + at + 12);
    }
    return std::nullopt;
}

std::string VersionText(std::uint64_t version) {
    // Prints each 16-bit field in decimal, major first: 0x000A00000000FFFF gives 10.0.0.65535.
    return std::to_string(version >> 48) + "." + std::to_string(version >> 32 & 0xFFFF) + "." +
           std::to_string(version >> 16 & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

std::optional<std::uint64_t> ParseVersion(const std::string& text) {
    std::uint64_t version = 0;
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        unsigned long value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5)
            value = value * 10 + unsigned(text[at++] - '0');
        if (at == start || value > 0xFFFF) return std::nullopt;
        // Fields are shifted in one at a time, so the first field read ends up in the top 16 bits.
        version = version << 16 | value;
    }
    if (at != text.size()) return std::nullopt;
    return version;
}

}  // namespace packer
