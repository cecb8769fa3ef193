#pragma once
// A saved copy of a registry key with its values and subkeys, kept in a file
// of the program's own format so that it can be put back the same way on
// every system (RegRestoreKeyW restores nothing under Wine, and the format of
// RegSaveKeyW differs between Windows and Wine).

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace records {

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

// The file's bytes: a signature, then the tree, all counts and lengths as
// 32-bit little-endian numbers.
std::string SerializeRegistryTree(const RegistryTree& tree);

// False for a damaged or foreign file: wrong signature, lengths past the
// end, bytes left over, nesting too deep, or a subkey name that is empty or
// holds a backslash (it would name a key elsewhere).
bool ParseRegistryTree(std::string_view bytes, RegistryTree& tree);

// Reads the key's values and subkeys, each sorted by name. Raises
// std::system_error.
RegistryTree CaptureRegistryTree(HKEY key);

// Empties the key and writes the tree into it. Raises std::system_error.
void ApplyRegistryTree(HKEY key, const RegistryTree& tree);

// Saves the key into the file, replacing what it holds (an empty reserved
// file). False on any failure; the file is then deleted.
bool SaveRegistrySnapshot(HKEY key, const std::wstring& file) noexcept;

// Reads and checks the file, then makes parent\subKey (created if missing)
// hold exactly what was saved. Nothing is changed when the file cannot be
// read or is damaged. False on any failure.
bool RestoreRegistrySnapshot(HKEY parent, const std::wstring& subKey, const std::wstring& file) noexcept;

}  // namespace records
