// The space an installation needs on each volume, and the archive's table
// it is read from.
#include "engine/space_check.h"

#include "payload_testing.h"

#include <gtest/gtest.h>

namespace {

using namespace payload_testing;

TEST(SpaceNeeded, FilesRoundedToClustersAndAMarginOnceAVolume) {
    const auto clusters = [](const std::wstring& volume) -> std::uint32_t {
        if (volume == L"C:\\") return 4096;
        if (volume == L"D:\\") return 65536;
        return 0;  // unknown: 4096
    };
    struct Case {
        const char* name;
        std::vector<engine::FileSpace> files;
        std::vector<engine::VolumeNeed> needs;
    };
    const Case cases[] = {
        {"nothing", {}, {}},
        {"an empty file takes no cluster", {{L"C:\\", 0}}, {{L"C:\\", 100}}},
        {"one byte takes a cluster", {{L"C:\\", 1}}, {{L"C:\\", 100 + 4096}}},
        {"a whole cluster", {{L"C:\\", 4096}, {L"C:\\", 4097}}, {{L"C:\\", 100 + 4096 + 8192}}},
        {"two volumes in the order met, letter case aside",
         {{L"D:\\", 10}, {L"C:\\", 5000}, {L"d:\\", 70000}},
         {{L"D:\\", 100 + 65536 + 131072}, {L"C:\\", 100 + 8192}}},
        {"an unknown cluster size counts as 4096", {{L"\\\\server\\share\\", 1}}, {{L"\\\\server\\share\\", 100 + 4096}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto needs = engine::SpaceNeeded(c.files, clusters, 100);
        ASSERT_EQ(needs.size(), c.needs.size());
        for (std::size_t i = 0; i < needs.size(); ++i) {
            EXPECT_EQ(needs[i].volume, c.needs[i].volume);
            EXPECT_EQ(needs[i].bytes, c.needs[i].bytes);
        }
    }
}

TEST(SpaceNeeded, TheFirstVolumeShortOfItsNeedIsTheShortfall) {
    const std::vector<engine::VolumeNeed> needs = {{L"C:\\", 1000}, {L"D:\\", 5000}, {L"E:\\", 10}};
    struct Case {
        const char* name;
        std::optional<std::uint64_t> c, d, e;
        const wchar_t* volume;  // null: none
        std::uint64_t free;
    };
    const Case cases[] = {
        {"room everywhere", 1000, 5000, 10, nullptr, 0},
        {"one byte short", 1000, 4999, 10, L"D:\\", 4999},
        {"two short: the first", 999, 0, 10, L"C:\\", 999},
        {"unknown is not refused", std::nullopt, std::nullopt, std::nullopt, nullptr, 0},
        {"a full volume", 1000, 5000, 0, L"E:\\", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shortfall = engine::FindShortfall(needs, [&](const std::wstring& volume) {
            return volume == L"C:\\" ? c.c : volume == L"D:\\" ? c.d : c.e;
        });
        ASSERT_EQ(shortfall.has_value(), c.volume != nullptr);
        if (!shortfall) continue;
        EXPECT_EQ(shortfall->volume, c.volume);
        EXPECT_EQ(shortfall->free, c.free);
        for (const auto& need : needs)
            if (need.volume == c.volume) EXPECT_EQ(shortfall->needed, need.bytes);
    }
    EXPECT_FALSE(engine::FindShortfall(needs, {}));
}

TEST(ArchiveTable, ReadFromTheFirstDecodedBytes) {
    const std::vector<TestFile> files = {{u"<InstallPath>", u"Sawline.exe", std::string(70000, 'x'), 1},
                                         {u"<CommonData>\\Quillon & Ferris", u"shared.dat", "abc", 3},
                                         {u"<InstallPath>\\Lang", u"empty.txt", "", 0}};
    const std::string archive = Compress(RawArchive(files));
    std::vector<formats::payload::Record> table;
    const auto keep = [&table](formats::payload::Record& record) { table.push_back(record); };
    engine::ReadArchiveTable(qu::ByteSpan(archive.data(), archive.size()), keep);
    ASSERT_EQ(table.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(table[i].destination, files[i].folder);
        EXPECT_EQ(table[i].size, files[i].content.size());
        EXPECT_EQ(table[i].kind, files[i].kind);
    }
    // Cut inside the table, or not an archive at all: an error, never a
    // table that says less.
    const std::string cut = Compress(RawArchive(files).substr(0, 20));
    table.clear();
    EXPECT_ANY_THROW(engine::ReadArchiveTable(qu::ByteSpan(cut.data(), cut.size()), keep));
    const std::string garbage = "not an archive at all";
    EXPECT_ANY_THROW(engine::ReadArchiveTable(qu::ByteSpan(garbage.data(), garbage.size()), keep));
    EXPECT_TRUE(table.empty());
}

}  // namespace
