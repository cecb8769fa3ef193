// The registry snapshot's bytes: an accepted snapshot serializes back to
// exactly the bytes it was read from.
#include "formats/registry_tree.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    formats::RegistryTree tree;
    if (!formats::ParseRegistryTree(bytes, tree)) return 0;
    if (formats::SerializeRegistryTree(tree) != bytes) std::abort();
    formats::RegistryTree again;
    if (!formats::ParseRegistryTree(formats::SerializeRegistryTree(tree), again) || !(again == tree)) std::abort();
    return 0;
}
