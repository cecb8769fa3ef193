/*
 * Copies a registry key's values and subkeys into a formats::RegistryTree and back, and turns such
 * trees into bytes and back. Capture walks the key recursively and sorts the names; apply empties
 * the key and rebuilds it from the tree. SaveRegistrySnapshot and RestoreRegistrySnapshot report
 * failure as false instead of throwing. Restore parses the bytes before it touches the registry,
 * so bytes that fail to parse change nothing.
 */
#include "records/registry_snapshot.h"

#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <algorithm>

namespace records {
namespace {

// Any status other than success is raised through winutil::ThrowWin32.
void Check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS) winutil::ThrowWin32(static_cast<DWORD>(status), what);
}

}  // namespace

formats::RegistryTree CaptureRegistryTree(HKEY key) {
    formats::RegistryTree tree;
    DWORD subkeyCount = 0, longestSubkey = 0, valueCount = 0, longestName = 0, longestData = 0;
    // The longest name and data sizes set the first buffers. Name lengths exclude the NUL, hence
    // the +2 below.
    Check(::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeyCount, &longestSubkey, nullptr, &valueCount,
                             &longestName, &longestData, nullptr, nullptr),
          "RegQueryInfoKeyW");

    std::vector<wchar_t> name;
    std::vector<BYTE> data;
    for (DWORD index = 0;; ++index) {
        // The sizes asked first may have grown since: grow and ask again.
        name.assign(longestName + 2, L'\0');
        data.assign(longestData + 2, 0);
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LSTATUS status = ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(),
                                         &dataLength);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // The index is decremented so that the same value is read again with larger buffers. For
        // example, a longestName of 10 grows to 276.
        if (status == ERROR_MORE_DATA) {
            longestName = longestName * 2 + 256;
            longestData = std::max<DWORD>(longestData * 2, dataLength) + 256;
            --index;
            continue;
        }
        Check(status, "RegEnumValueW");
        formats::RegistryValue value;
        value.name.assign(name.data(), nameLength);
        value.type = type;
        // The data bytes are kept exactly as stored, including a string's NUL, so applying them
        // writes the same bytes back.
        value.data.assign(reinterpret_cast<const char*>(data.data()), dataLength);
        tree.values.push_back(std::move(value));
    }

    for (DWORD index = 0;; ++index) {
        name.assign(longestSubkey + 2, L'\0');
        DWORD nameLength = static_cast<DWORD>(name.size());
        LSTATUS status = ::RegEnumKeyExW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_MORE_DATA) {
            longestSubkey = longestSubkey * 2 + 256;
            --index;
            continue;
        }
        Check(status, "RegEnumKeyExW");
        std::wstring subkeyName(name.data(), nameLength);
        winutil::RegKeyHandle subkey;
        Check(::RegOpenKeyExW(key, subkeyName.c_str(), 0, KEY_READ, subkey.put()), "RegOpenKeyExW");
        // The recursion follows the key's nesting. A subkey that cannot be opened throws and ends
        // the whole capture.
        tree.subkeys.emplace_back(std::move(subkeyName), CaptureRegistryTree(subkey.get()));
    }
    // Enumeration order differs between systems: keep snapshots comparable.
    std::sort(tree.values.begin(), tree.values.end(),
              [](const formats::RegistryValue& a, const formats::RegistryValue& b) { return a.name < b.name; });
    // Sorted by exact character value, so names that differ only in case keep a fixed order.
    std::sort(tree.subkeys.begin(), tree.subkeys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return tree;
}

// Replaces the key's contents rather than merging into them: values and subkeys missing from the
// tree are gone afterwards. If a step throws, the key stays partly rebuilt.
void ApplyRegistryTree(HKEY key, const formats::RegistryTree& tree) {
    // Without a subkey name this removes the key's subkeys and values and
    // keeps the key.
    LSTATUS status = ::RegDeleteTreeW(key, nullptr);
    // A key that has nothing to delete is not an error.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) Check(status, "RegDeleteTreeW");
    for (const auto& value : tree.values) {
        Check(::RegSetValueExW(key, value.name.c_str(), 0, value.type,
                               reinterpret_cast<const BYTE*>(value.data.data()),
                               static_cast<DWORD>(value.data.size())),
              "RegSetValueExW");
    }
    for (const auto& [name, subtree] : tree.subkeys) {
        winutil::RegKeyHandle subkey;
        Check(::RegCreateKeyExW(key, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                subkey.put(), nullptr),
              "RegCreateKeyExW");
        ApplyRegistryTree(subkey.get(), subtree);
    }
}

// Wraps the capture: on any exception the bytes are left empty and the result is false.
bool SaveRegistrySnapshot(HKEY key, std::string& bytes) noexcept {
    bytes.clear();
    try {
        bytes = formats::SerializeRegistryTree(CaptureRegistryTree(key));
        return true;
    } catch (...) {
        bytes.clear();
        return false;
    }
}

// A missing value returns false with empty bytes. A failure on the second query throws, for
// instance when the value grew between the two calls. The type is read again, and the data is
// trimmed to the size actually returned.
bool SaveValueSnapshot(HKEY key, const std::wstring& valueName, std::string& bytes) {
    bytes.clear();
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    formats::RegistryValue value{valueName, type, std::string(size, '\0')};
    Check(::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data.data()), &size),
          "registry value");
    value.type = type;
    value.data.resize(size);
    formats::RegistryTree tree;
    tree.values.push_back(std::move(value));
    bytes = formats::SerializeRegistryTree(tree);
    return true;
}

// Creates subKey under parent when it is missing; when it exists, its contents are replaced by the
// tree.
bool RestoreRegistrySnapshot(HKEY parent, const std::wstring& subKey, std::string_view bytes) noexcept {
    try {
        formats::RegistryTree tree;
        if (!formats::ParseRegistryTree(bytes, tree)) return false;
        winutil::RegKeyHandle key;
        Check(::RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                key.put(), nullptr),
              "RegCreateKeyExW");
        ApplyRegistryTree(key.get(), tree);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace records
