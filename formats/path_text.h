#pragma once
// Windows paths as text: separators, trailing separators and joining, with
// no file-system call. Plain C++ without Windows headers.

#include <string>

namespace formats::path {

// "\" and "/" both separate the elements of a path.
template <class Char>
constexpr bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

// The path without its trailing separators, except those of its root: "C:\",
// a leading "\" and a leading "\\" stay ("C:" would be the drive's current
// folder, not its root).
std::wstring WithoutTrailingSeparators(std::wstring path);

// The folder, one separator and the name; the name alone when the folder is
// empty, and no separator added when the folder ends with one.
std::wstring Join(const std::wstring& folder, const std::wstring& name);

}  // namespace formats::path
