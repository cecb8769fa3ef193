#include "formats/path_text.h"

namespace formats::path {
namespace {

// How many leading characters are the root that trailing separators are
// never taken from.
std::size_t KeptRootLength(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return 2;
    if (!path.empty() && IsSeparator(path[0])) return 1;
    return 0;
}

}  // namespace

std::wstring WithoutTrailingSeparators(std::wstring path) {
    const std::size_t root = KeptRootLength(path);
    while (path.size() > root && IsSeparator(path.back())) path.pop_back();
    return path;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    if (IsSeparator(folder.back())) return folder + name;
    return folder + L"\\" + name;
}

}  // namespace formats::path
