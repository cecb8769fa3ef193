/*
 * Checks that the little-endian helpers append 16-, 32- and 64-bit values low byte first to a
 * string and read them back from a char pointer. Values with bytes of 0x80 and above are included,
 * where a signed char would spread its sign.
 */
#include "formats/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(LittleEndian, WritesLowByteFirstAndReadsItBack) {
    std::string out;
    formats::le::AppendU16(out, 0xFEFF);
    formats::le::AppendU32(out, 0x12345678u);
    formats::le::AppendU64(out, 0x8877665544332211ull);
    // The explicit length 14 is 2 + 4 + 8 bytes, so the reads below start at offsets 0, 2 and 6.
    const std::string expected("\xFF\xFE\x78\x56\x34\x12\x11\x22\x33\x44\x55\x66\x77\x88", 14);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(formats::le::ReadU16(out.data()), 0xFEFFu);
    EXPECT_EQ(formats::le::ReadU32(out.data() + 2), 0x12345678u);
    EXPECT_EQ(formats::le::ReadU64(out.data() + 6), 0x8877665544332211ull);
}

TEST(LittleEndian, HighBytesAreReadUnsigned) {
    // Bytes of 0x80 and above as char must not spread a sign.
    struct Case {
        std::uint64_t value;
    } cases[] = {{0}, {0xFF}, {0x80}, {0x80000000u}, {0xFFFFFFFFu}, {0x8000000000000000ull}, {~0ull}};
    for (const Case& c : cases) {
        std::string bytes;
        formats::le::AppendU64(bytes, c.value);
        EXPECT_EQ(formats::le::ReadU64(bytes.data()), c.value) << std::hex << c.value;
        // Low bytes come first, so reading 32 or 16 bits from the start of a 64-bit value's bytes
        // gives its low part.
        EXPECT_EQ(formats::le::ReadU32(bytes.data()), static_cast<std::uint32_t>(c.value)) << std::hex << c.value;
        EXPECT_EQ(formats::le::ReadU16(bytes.data()), static_cast<std::uint16_t>(c.value)) << std::hex << c.value;
    }
}

}  // namespace
