#pragma once
// Small questions and changes about files and folders by path.

#include <windows.h>

#include <cstddef>
#include <string>

namespace winutil {

// The error says there is nothing at the path: no such file, no such
// folder on the way, or a name that cannot exist.
bool IsMissingError(DWORD error);

// Something (a file, a folder, a link) is at the path. Only an answer that
// says so counts as absence: a path that cannot be asked about (access
// denied, a held volume) counts as taken, so that nothing is written over
// it unseen.
bool Exists(const std::wstring& path);

// A folder (or a link to one) is at the path.
bool FolderExists(const std::wstring& path);

// Deletes a file after clearing its attributes (read-only, hidden, system);
// when the deletion fails, the attributes are put back. ERROR_SUCCESS, the
// missing-file error when nothing is there, else the deletion's error.
DWORD DeleteClearingAttributes(const std::wstring& path);

// Writes every byte through the handle, in pieces of at most 1 MiB. False
// (GetLastError tells why) when a write fails or writes nothing.
bool WriteAll(HANDLE file, const void* data, std::size_t size);
inline bool WriteAll(HANDLE file, const std::string& bytes) { return WriteAll(file, bytes.data(), bytes.size()); }

}  // namespace winutil
