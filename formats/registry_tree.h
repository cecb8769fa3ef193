#pragma once
// A registry key's values and subkeys as plain data, and the bytes they are
// kept in while an installation may still be rolled back: a signature, then
// the tree, all counts and lengths as 32-bit little-endian numbers.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace formats {

struct RegistryValue {
    std::wstring name;  // empty for the key's default value
    std::uint32_t type = 0;
    std::string data;   // the raw bytes, as stored

    bool operator==(const RegistryValue& other) const {
        return name == other.name && type == other.type && data == other.data;
    }
};

struct RegistryTree {
    std::vector<RegistryValue> values;
    std::vector<std::pair<std::wstring, RegistryTree>> subkeys;

    bool operator==(const RegistryTree& other) const {
        return values == other.values && subkeys == other.subkeys;
    }
};

// Deepest nesting accepted, as for registry keys themselves.
constexpr int kMaxSnapshotDepth = 512;

// The bytes of a tree.
std::string SerializeRegistryTree(const RegistryTree& tree);

// False for damaged or foreign bytes: wrong signature, lengths past the
// end, bytes left over, nesting too deep, or a subkey name that is empty or
// holds a backslash (it would name a key elsewhere).
bool ParseRegistryTree(std::string_view bytes, RegistryTree& tree);

}  // namespace formats
