#pragma once
// UTF-16 text as UTF-8, for messages and file names on the build machine.

#include <string>
#include <string_view>

namespace formats::text {

// An unpaired surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view utf16);

}  // namespace formats::text
