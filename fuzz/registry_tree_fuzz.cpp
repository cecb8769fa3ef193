// The registry snapshot's bytes: an accepted snapshot serializes back to
// exactly the bytes it was read from.
#include "formats/registry_tree.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    records::RegistryTree tree;
    if (!records::ParseRegistryTree(bytes, tree)) return 0;
    if (records::SerializeRegistryTree(tree) != bytes) std::abort();
    records::RegistryTree again;
    if (!records::ParseRegistryTree(records::SerializeRegistryTree(tree), again) || !(again == tree)) std::abort();
    return 0;
}
