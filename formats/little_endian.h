/*
 * Reads and appends unsigned 16-, 32- and 64-bit numbers, least significant byte first. A reader
 * reads exactly 2, 4 or 8 bytes at the pointer without checking any length, so the caller must
 * check that the bytes are there. The char overloads reinterpret the bytes as unsigned, so a byte
 * above 0x7F is not sign-extended.
 */
#pragma once
// Little-endian numbers in byte strings: the byte order of every file format
// the program reads and writes. Plain C++ without Windows headers.

#include <cstdint>
#include <string>

namespace formats::le {

inline std::uint16_t ReadU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t ReadU32(const unsigned char* p) {
    // Each byte is widened to 32 bits before its shift, so shifting a byte above 0x7F by 24 stays
    // in range; the bytes 01 02 03 04 read as 0x04030201.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t ReadU64(const unsigned char* p) {
    // The low four bytes come first: bytes 0 to 3 are the low half, bytes 4 to 7 the high half.
    return std::uint64_t(ReadU32(p)) | std::uint64_t(ReadU32(p + 4)) << 32;
}
inline std::uint16_t ReadU16(const char* p) { return ReadU16(reinterpret_cast<const unsigned char*>(p)); }
inline std::uint32_t ReadU32(const char* p) { return ReadU32(reinterpret_cast<const unsigned char*>(p)); }
inline std::uint64_t ReadU64(const char* p) { return ReadU64(reinterpret_cast<const unsigned char*>(p)); }

inline void AppendU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFFu));
    out.push_back(static_cast<char>(v >> 8));
}
inline void AppendU32(std::string& out, std::uint32_t v) {
    // Byte k is bits 8k to 8k+7, so 0x04030201 appends the bytes 01 02 03 04.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFFu));
}
inline void AppendU64(std::string& out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFFu));
}

}  // namespace formats::le
