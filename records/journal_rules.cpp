/*
 * Splits a folder path into its cumulative prefixes past the root. It walks the path component by
 * component, treating any run of separators as one.
 */
#include "records/journal_rules.h"

#include "formats/path_text.h"

namespace records {
using formats::path::IsSeparator;

std::vector<std::wstring> FolderPrefixes(const std::wstring& folder) {
    std::vector<std::wstring> prefixes;
    if (folder.size() >= kMaxPathWithNul) return prefixes;
    const std::size_t n = folder.size();
    std::size_t i = 0;
    // Skip the root: "\\server\share", or the first component ("C:").
    std::size_t rootComponents = 1;
    // For "\\server\share\a" the two leading separators are skipped and server and share count as
    // the root, so the only prefix is "\\server\share\a".
    if (n >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
        i = 2;
        rootComponents = 2;
    }
    std::size_t seen = 0;
    while (i < n) {
        while (i < n && IsSeparator(folder[i])) ++i;
        const std::size_t start = i;
        while (i < n && !IsSeparator(folder[i])) ++i;
        // Reached only at the end of the path after trailing separators, so "C:\a\" gives just
        // "C:\a".
        if (i == start) break;
        if (++seen > rootComponents) prefixes.push_back(folder.substr(0, i));
    }
    return prefixes;
}

}  // namespace records
