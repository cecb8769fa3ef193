#pragma once
// UTF-8 and UTF-16 conversions of the packer.

#include <optional>
#include <string>

namespace packer {

// Strict UTF-8 to UTF-16; nothing for malformed input.
std::optional<std::u16string> Utf16(const std::string& utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const std::u16string& utf16);

}  // namespace packer
