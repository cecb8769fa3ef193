/*
 * Checks the registry snapshot format and the records functions built on it. SampleTree builds one
 * fixed RegistryTree, which is serialized and parsed back, then cut short, lengthened, overwritten
 * at random and given bad names, depths and counts. Every damaged input must be refused, or parse
 * to a tree that serializes to the same bytes. The last test writes the tree into a sandboxed key,
 * captures it, saves it to a snapshot string and restores that string into a changed key and into
 * a new one.
 */
#include "records/registry_snapshot.h"

#include "support/registry_sandbox.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

using formats::ParseRegistryTree;
using formats::RegistryTree;
using formats::RegistryValue;
using formats::SerializeRegistryTree;
using testing_support::RegistrySandbox;
using testing_support::TempFolder;

namespace {

// Enumeration order is the registry's: compare sorted by name.
RegistryTree Sorted(RegistryTree tree) {
    // Values are ordered by name alone, which is enough because a registry key holds each value
    // name only once.
    std::sort(tree.values.begin(), tree.values.end(),
              [](const RegistryValue& a, const RegistryValue& b) { return a.name < b.name; });
    std::sort(tree.subkeys.begin(), tree.subkeys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Recurses so every level of nesting is ordered before the trees are compared with ==.
    for (auto& subkey : tree.subkeys) subkey.second = Sorted(std::move(subkey.second));
    return tree;
}

// Covers the default value (empty name), a string, a DWORD, a zero-length binary, a non-ASCII
// value name two levels down and a subkey with nothing in it. Data is held as raw bytes, so each
// string carries its UTF-16 terminator.
RegistryTree SampleTree() {
    RegistryTree tree;
    tree.values.push_back({L"", REG_SZ, std::string("d\0\0\0", 4)});
    tree.values.push_back({L"DisplayName", REG_SZ, std::string("S\0a\0\0\0", 6)});
    tree.values.push_back({L"Size", REG_DWORD, std::string("\x10\0\0\0", 4)});
    tree.values.push_back({L"Empty", REG_BINARY, std::string()});
    RegistryTree leaf;
    leaf.values.push_back({L"x\u00e9", REG_MULTI_SZ, std::string("a\0\0\0\0\0", 6)});
    RegistryTree middle;
    middle.subkeys.emplace_back(L"leaf", leaf);
    tree.subkeys.emplace_back(L"Languages", middle);
    tree.subkeys.emplace_back(L"Empty key", RegistryTree());
    return tree;
}

TEST(RegistrySnapshot, SerializeThenParse) {
    const RegistryTree tree = SampleTree();
    const std::string bytes = SerializeRegistryTree(tree);
    RegistryTree parsed;
    ASSERT_TRUE(ParseRegistryTree(bytes, parsed));
    // Compared unsorted: parsing keeps the order in which values and subkeys were serialized.
    EXPECT_TRUE(parsed == tree);
}

TEST(RegistrySnapshot, DamagedFilesAreRefused) {
    const std::string bytes = SerializeRegistryTree(SampleTree());
    RegistryTree parsed;
    // Every cut short file, and one byte too many.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(ParseRegistryTree(bytes.substr(0, length), parsed)) << length;
    // A single trailing byte is enough to refuse the file, so the parser must end exactly at the
    // last byte.
    EXPECT_FALSE(ParseRegistryTree(bytes + "x", parsed));
    // A file of another format (as RegSaveKeyW writes).
    EXPECT_FALSE(ParseRegistryTree("regf\0\0\0\0 and more", parsed));

    // A subkey name that would reach elsewhere, or an empty one.
    for (const std::wstring& name : {std::wstring(L"..\\..\\Run"), std::wstring()}) {
        RegistryTree bad;
        bad.subkeys.emplace_back(name, RegistryTree());
        // Serializing such a name succeeds, but parsing the result must fail.
        EXPECT_FALSE(ParseRegistryTree(SerializeRegistryTree(bad), parsed));
    }
    // Nesting deeper than the registry allows.
    RegistryTree deep;
    // Runs kMaxSnapshotDepth + 1 times, so the outer tree nests one level deeper than the limit.
    // With a limit of 2 the chain would be k\k\k.
    for (int level = 0; level <= formats::kMaxSnapshotDepth; ++level) {
        RegistryTree outer;
        outer.subkeys.emplace_back(L"k", std::move(deep));
        deep = std::move(outer);
    }
    EXPECT_FALSE(ParseRegistryTree(SerializeRegistryTree(deep), parsed));

    // A huge count must be refused, not reserved.
    std::string huge = bytes.substr(0, 8) + std::string("\xFF\xFF\xFF\x7F", 4);
    // The first eight bytes are kept, followed by a very large count and nothing after it.
    EXPECT_FALSE(ParseRegistryTree(huge, parsed));
    // A failed parse leaves the tree untouched.
    parsed = SampleTree();
    // Twenty bytes of a valid file fail partway, after the parser has begun reading into its
    // result.
    EXPECT_FALSE(ParseRegistryTree(bytes.substr(0, 20), parsed));
    EXPECT_TRUE(parsed == SampleTree());
}

TEST(RegistrySnapshot, ArbitraryBytesNeverBreakTheParser) {
    // Damaged variants either parse to a tree whose subkey names are safe or
    // are refused; none may crash or hang.
    const std::string good = SerializeRegistryTree(SampleTree());
    // A fixed seed keeps the damaged inputs the same on every run.
    unsigned seed = 777;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        // Changes one to five bytes per round: round 7 changes 1 + 7 % 5 = 3 bytes.
        for (int k = 0; k < 1 + round % 5; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Positions start at index 8, so the first eight bytes are never changed.
            bytes[8 + (seed >> 8) % (bytes.size() - 8)] = static_cast<char>(seed >> 24);
        }
        RegistryTree parsed;
        if (!ParseRegistryTree(bytes, parsed)) continue;
        // A variant that parses must serialize back to the very bytes read, so the parser accepts
        // only the form the serializer writes.
        EXPECT_EQ(SerializeRegistryTree(parsed), bytes);
        for (const auto& subkey : parsed.subkeys) {
            EXPECT_FALSE(subkey.first.empty());
            EXPECT_EQ(subkey.first.find(L'\\'), std::wstring::npos);
        }
    }
}

TEST(RegistrySnapshot, SaveAndRestoreAKeyTree) {
    RegistrySandbox sandbox;
    HKEY source = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(sandbox.key(), L"Source", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &source, nullptr),
              ERROR_SUCCESS);
    // ApplyRegistryTree writes into an open key handle. RestoreRegistrySnapshot below takes a
    // parent key and a subkey name instead.
    records::ApplyRegistryTree(source, SampleTree());
    EXPECT_TRUE(Sorted(records::CaptureRegistryTree(source)) == Sorted(SampleTree()));

    // Starts non-empty: the restores below only match SampleTree if the save replaced this text.
    std::string file = "left over";
    ASSERT_TRUE(records::SaveRegistrySnapshot(source, file));
    ::RegCloseKey(source);

    // Into a changed key, and into one that no longer exists.
    ::RegSetKeyValueW(sandbox.key(), L"Source", L"NotBefore", REG_SZ, L"x", 4);
    // NotBefore was added after the save, yet the capture afterwards equals SampleTree, so a
    // restore removes values the snapshot lacks.
    ASSERT_TRUE(records::RestoreRegistrySnapshot(sandbox.key(), L"Source", file));
    // Copy does not exist yet, and the restore creates it.
    ASSERT_TRUE(records::RestoreRegistrySnapshot(sandbox.key(), L"Copy", file));
    for (const wchar_t* name : {L"Source", L"Copy"}) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegOpenKeyExW(sandbox.key(), name, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_TRUE(Sorted(records::CaptureRegistryTree(key)) == Sorted(SampleTree()));
        ::RegCloseKey(key);
    }

    // A damaged snapshot changes nothing.
    const std::string damaged = "QUSNAP1\n\x01";
    ::RegSetKeyValueW(sandbox.key(), L"Source", L"Marker", REG_SZ, L"s", 4);
    // Both this truncated string and the empty one below must be refused.
    EXPECT_FALSE(records::RestoreRegistrySnapshot(sandbox.key(), L"Source", damaged));
    EXPECT_FALSE(records::RestoreRegistrySnapshot(sandbox.key(), L"Source", std::string()));
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(sandbox.key(), L"Source", 0, KEY_READ, &key), ERROR_SUCCESS);
    // SampleTree's values plus Marker: neither refused restore removed anything.
    EXPECT_EQ(records::CaptureRegistryTree(key).values.size(), SampleTree().values.size() + 1);
    EXPECT_EQ(::RegQueryValueExW(key, L"Marker", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    ::RegCloseKey(key);
}

}  // namespace
