#pragma once
// What an open handle really is: the facts a decision about a file or folder
// needs, read from the handle itself so that the path cannot be swapped
// between the check and the use.

#include <windows.h>

#include <cstdint>
#include <string>

namespace winutil {

struct HandleFacts {
    DWORD attributes = 0;
    bool reparsePoint = false;  // a link, junction or mount point itself
    std::uint32_t links = 1;    // hard links of a file
    bool samePath = true;       // the handle's final path is the path opened
};

// Opens a file or folder without following a final link
// (FILE_FLAG_OPEN_REPARSE_POINT, folders allowed). Invalid handle on failure.
HANDLE OpenNoFollow(const std::wstring& path, DWORD access, DWORD share);

// The facts of a handle opened from path. samePath compares the handle's
// final path with the long form of path, without regard to case: Wine
// follows links even when told not to, and this is how it shows. Raises
// std::system_error when the handle cannot be queried.
HandleFacts QueryHandle(HANDLE handle, const std::wstring& path);

// The long, absolute form of a path for comparisons ("\\?\" removed).
std::wstring ComparablePath(const std::wstring& path);

}  // namespace winutil
