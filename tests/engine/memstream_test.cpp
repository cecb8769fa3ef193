#include "engine/memstream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MemStream, AppendsAtTheEndAndReadsFromTheFront) {
    qu::memstream s;
    EXPECT_EQ(s.size(), 0u);
    s.write("headerLen", 9);
    s << "gth" << 42;
    EXPECT_EQ(s.size(), 14u);
    EXPECT_EQ(std::string(s.data(), s.size()), "headerLength42");
    char first[6] = {};
    s.read(first, 6);
    EXPECT_EQ(std::string(first, 6), "header");
    EXPECT_EQ(s.size(), 8u);
    // Growing past the first allocation keeps what is held.
    const std::string big(5000, 'x');
    s.write(big.data(), static_cast<std::streamsize>(big.size()));
    EXPECT_EQ(s.size(), 8u + 5000u);
    EXPECT_EQ(std::string(s.data(), 8), "Length42");
    std::string rest;
    s >> rest;
    EXPECT_EQ(rest, "Length42" + big);
    EXPECT_EQ(s.size(), 0u);
}

TEST(MemStream, ReadsAFixedBlockInPlace) {
    const char block[] = "0123456789";
    qu::imemstream s(block, 10);
    EXPECT_EQ(s.size(), 10u);
    EXPECT_EQ(s.rdbuf()->data(), block);  // no copy
    char two[2];
    s.read(two, 2);
    EXPECT_EQ(s.rdbuf()->data(), block + 2);
    s.seekg(7);
    EXPECT_EQ(s.get(), '7');
    s.seekg(-3, std::ios::end);
    EXPECT_EQ(s.tellg(), std::streampos(7));
    s.seekg(-2, std::ios::cur);
    EXPECT_EQ(s.get(), '5');
    // Out of the block: the seek fails and the position stays.
    s.seekg(11);
    EXPECT_TRUE(s.fail());
    s.clear();
    EXPECT_EQ(s.tellg(), std::streampos(6));
    // Read only.
    EXPECT_EQ(s.rdbuf()->sputc('x'), std::char_traits<char>::eof());
    // The end, then a rewind as the caller of the archive check does.
    s.seekg(0, std::ios::end);
    EXPECT_EQ(s.peek(), std::char_traits<char>::eof());
    s.clear();
    s.seekg(0);
    EXPECT_EQ(s.get(), '0');
}

TEST(MemStream, EmptyBlockIsAnEmptyStream) {
    qu::imemstream s(nullptr, 0);
    EXPECT_EQ(s.peek(), std::char_traits<char>::eof());
    EXPECT_EQ(s.size(), 0u);
}

}  // namespace
