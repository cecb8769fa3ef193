/*
 * Writes a RegistryTree as a signature followed by the tree depth first, and reads such bytes back
 * through a cursor that checks each count and length against the bytes left. PutTree emits the
 * value count, then each value as name, type and data, then the subkey count and each subkey's
 * name followed by its subtree. Parser mirrors that order field by field. ParseRegistryTree fills
 * a local tree and hands it to the caller only when the whole input parsed and nothing is left
 * over, so a refused input leaves the caller's tree as it was.
 */
#include "formats/registry_tree.h"

#include "formats/little_endian.h"

#include <cstring>

namespace formats {
namespace {

constexpr char kSignature[8] = {'Q', 'U', 'S', 'N', 'A', 'P', '1', '\n'};
using formats::le::AppendU32;

void PutText(std::string& out, const std::wstring& text) {
    // The length counts wchar_t units, each written as two bytes, so Text reads back 2 × length
    // bytes.
    AppendU32(out, static_cast<std::uint32_t>(text.size()));
    for (wchar_t c : text) formats::le::AppendU16(out, static_cast<std::uint16_t>(c));
}

void PutTree(std::string& out, const RegistryTree& tree) {
    AppendU32(out, static_cast<std::uint32_t>(tree.values.size()));
    for (const auto& value : tree.values) {
        PutText(out, value.name);
        AppendU32(out, value.type);
        AppendU32(out, static_cast<std::uint32_t>(value.data.size()));
        out += value.data;
    }
    AppendU32(out, static_cast<std::uint32_t>(tree.subkeys.size()));
    for (const auto& [name, subtree] : tree.subkeys) {
        PutText(out, name);
        PutTree(out, subtree);
    }
}

class Parser {
public:
    explicit Parser(std::string_view bytes) : bytes_(bytes) {}

    bool Number(std::uint32_t& value) {
        // Comparing the bytes left instead of adding 4 to at_ cannot overflow, since every read
        // keeps at_ at or below the size.
        if (bytes_.size() - at_ < 4) return false;
        value = formats::le::ReadU32(bytes_.data() + at_);
        at_ += 4;
        return true;
    }
    bool Text(std::wstring& text) {
        std::uint32_t length = 0;
        // Dividing the bytes left by 2 avoids multiplying the length: with 5 bytes left a length
        // of at most 2 is accepted.
        if (!Number(length) || (bytes_.size() - at_) / 2 < length) return false;
        text.resize(length);
        for (std::uint32_t k = 0; k < length; ++k) {
            text[k] = static_cast<wchar_t>(formats::le::ReadU16(bytes_.data() + at_));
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
        // The root is read at depth 0, so the root plus 512 nested levels are accepted and a 513th
        // nested level is refused.
        if (depth > kMaxSnapshotDepth) return false;
        std::uint32_t count = 0;
        // Every value takes at least 12 bytes: a count beyond that is damage,
        // not a reason to reserve memory.
        if (!Number(count) || count > (bytes_.size() - at_) / 12) return false;
        tree.values.resize(count);
        for (auto& value : tree.values) {
            if (!Text(value.name) || !Number(value.type) || !Bytes(value.data)) return false;
        }
        // A subkey also takes at least 12 bytes: its 4-byte name length and the two 4-byte counts
        // of its own tree.
        if (!Number(count) || count > (bytes_.size() - at_) / 12) return false;
        tree.subkeys.resize(count);
        for (auto& [name, subtree] : tree.subkeys) {
            if (!Text(name) || name.empty() || name.find(L'\\') != std::wstring::npos) return false;
            // A NUL inside a subkey name is refused as well, so a name read back never holds an
            // embedded terminator.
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
    // Requiring AtEnd refuses valid bytes followed by anything extra, which keeps accepted input
    // equal to what SerializeRegistryTree would write.
    if (!parser.Tree(parsed, 0) || !parser.AtEnd()) return false;
    tree = std::move(parsed);
    return true;
}

}  // namespace formats
