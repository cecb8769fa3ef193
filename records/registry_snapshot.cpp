#include "records/registry_snapshot.h"

#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <algorithm>
#include <cstring>

namespace records {
namespace {

constexpr char kSignature[8] = {'Q', 'U', 'S', 'N', 'A', 'P', '1', '\n'};
// Largest file read back: far above any Uninstall key.
constexpr std::uint64_t kMaxSnapshotBytes = 64ull << 20;

void PutNumber(std::string& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

void PutText(std::string& out, const std::wstring& text) {
    PutNumber(out, static_cast<std::uint32_t>(text.size()));
    for (wchar_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
}

void PutTree(std::string& out, const RegistryTree& tree) {
    PutNumber(out, static_cast<std::uint32_t>(tree.values.size()));
    for (const auto& value : tree.values) {
        PutText(out, value.name);
        PutNumber(out, value.type);
        PutNumber(out, static_cast<std::uint32_t>(value.data.size()));
        out += value.data;
    }
    PutNumber(out, static_cast<std::uint32_t>(tree.subkeys.size()));
    for (const auto& [name, subtree] : tree.subkeys) {
        PutText(out, name);
        PutTree(out, subtree);
    }
}

class Parser {
public:
    explicit Parser(std::string_view bytes) : bytes_(bytes) {}

    bool Number(std::uint32_t& value) {
        if (bytes_.size() - at_ < 4) return false;
        value = 0;
        for (int k = 0; k < 4; ++k) value |= std::uint32_t(static_cast<unsigned char>(bytes_[at_ + k])) << (8 * k);
        at_ += 4;
        return true;
    }
    bool Text(std::wstring& text) {
        std::uint32_t length = 0;
        if (!Number(length) || (bytes_.size() - at_) / 2 < length) return false;
        text.resize(length);
        for (std::uint32_t k = 0; k < length; ++k) {
            text[k] = static_cast<wchar_t>(static_cast<unsigned char>(bytes_[at_]) |
                                           (static_cast<unsigned char>(bytes_[at_ + 1]) << 8));
            at_ += 2;
        }
        return true;
    }
    bool Bytes(std::string& data) {
        std::uint32_t length = 0;
        if (!Number(length) || bytes_.size() - at_ < length) return false;
        data.assign(bytes_.data() + at_, length);
        at_ += length;
        return true;
    }
    bool Tree(RegistryTree& tree, int depth) {
        if (depth > kMaxSnapshotDepth) return false;
        std::uint32_t count = 0;
        // Every value takes at least 12 bytes: a count beyond that is damage,
        // not a reason to reserve memory.
        if (!Number(count) || count > (bytes_.size() - at_) / 12) return false;
        tree.values.resize(count);
        for (auto& value : tree.values) {
            if (!Text(value.name) || !Number(value.type) || !Bytes(value.data)) return false;
        }
        if (!Number(count) || count > (bytes_.size() - at_) / 12) return false;
        tree.subkeys.resize(count);
        for (auto& [name, subtree] : tree.subkeys) {
            if (!Text(name) || name.empty() || name.find(L'\\') != std::wstring::npos) return false;
            if (name.find(L'\0') != std::wstring::npos) return false;
            if (!Tree(subtree, depth + 1)) return false;
        }
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    void Skip(std::size_t n) { at_ += n; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

void Check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS) winutil::ThrowWin32(static_cast<DWORD>(status), what);
}

}  // namespace

std::string SerializeRegistryTree(const RegistryTree& tree) {
    std::string out(kSignature, sizeof kSignature);
    PutTree(out, tree);
    return out;
}

bool ParseRegistryTree(std::string_view bytes, RegistryTree& tree) {
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return false;
    Parser parser(bytes);
    parser.Skip(sizeof kSignature);
    RegistryTree parsed;
    if (!parser.Tree(parsed, 0) || !parser.AtEnd()) return false;
    tree = std::move(parsed);
    return true;
}

RegistryTree CaptureRegistryTree(HKEY key) {
    RegistryTree tree;
    DWORD subkeyCount = 0, longestSubkey = 0, valueCount = 0, longestName = 0, longestData = 0;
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
        if (status == ERROR_MORE_DATA) {
            longestName = longestName * 2 + 256;
            longestData = std::max<DWORD>(longestData * 2, dataLength) + 256;
            --index;
            continue;
        }
        Check(status, "RegEnumValueW");
        RegistryValue value;
        value.name.assign(name.data(), nameLength);
        value.type = type;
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
        tree.subkeys.emplace_back(std::move(subkeyName), CaptureRegistryTree(subkey.get()));
    }
    // Enumeration order differs between systems: keep snapshots comparable.
    std::sort(tree.values.begin(), tree.values.end(),
              [](const RegistryValue& a, const RegistryValue& b) { return a.name < b.name; });
    std::sort(tree.subkeys.begin(), tree.subkeys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return tree;
}

void ApplyRegistryTree(HKEY key, const RegistryTree& tree) {
    // Without a subkey name this removes the key's subkeys and values and
    // keeps the key.
    LSTATUS status = ::RegDeleteTreeW(key, nullptr);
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

bool SaveRegistrySnapshot(HKEY key, const std::wstring& file) noexcept {
    try {
        const std::string bytes = SerializeRegistryTree(CaptureRegistryTree(key));
        bool ok = false;
        {
            winutil::FileHandle out(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!out) {
                ::DeleteFileW(file.c_str());
                return false;
            }
            DWORD written = 0;
            ok = bytes.size() <= MAXDWORD &&
                 ::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                 written == bytes.size();
        }
        if (!ok) ::DeleteFileW(file.c_str());
        return ok;
    } catch (...) {
        ::DeleteFileW(file.c_str());
        return false;
    }
}

bool RestoreRegistrySnapshot(HKEY parent, const std::wstring& subKey, const std::wstring& file) noexcept {
    try {
        std::string bytes;
        {
            winutil::FileHandle in(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
            if (!in) return false;
            LARGE_INTEGER size{};
            if (!::GetFileSizeEx(in.get(), &size) || size.QuadPart < 0 ||
                static_cast<std::uint64_t>(size.QuadPart) > kMaxSnapshotBytes)
                return false;
            bytes.resize(static_cast<std::size_t>(size.QuadPart));
            DWORD read = 0;
            if (!bytes.empty() &&
                (!::ReadFile(in.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                 read != bytes.size()))
                return false;
        }
        RegistryTree tree;
        if (!ParseRegistryTree(bytes, tree)) return false;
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
