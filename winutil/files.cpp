/*
 * Answers questions about paths and writes buffers fully; Exists and DeleteClearingAttributes
 * share IsMissingError to tell absence from any other failure.
 */
#include "winutil/files.h"

#include "winutil/scope_guard.h"

#include <algorithm>

namespace winutil {

bool IsMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

bool Exists(const std::wstring& path) {
    if (path.empty()) return false;
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Access denied or a sharing error falls through as true; only the three missing errors count
    // as absence.
    return !IsMissingError(::GetLastError());
}

bool FolderExists(const std::wstring& path) {
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DWORD DeleteClearingAttributes(const std::wstring& path) {
    ClearedAttributes cleared(path);
    if (IsMissingError(cleared.error())) return cleared.error();
    // Attributes that could not be cleared need not stand in the way.
    if (!::DeleteFileW(path.c_str())) return ::GetLastError();  // the attributes go back
    cleared.Dismiss();
    return ERROR_SUCCESS;
}

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // E.g. 3 MiB and 5 bytes go as three 1 MiB writes and one of 5, or more if a write takes
        // less.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes + done, chunk, &written, nullptr)) return false;
        // A write that succeeds but takes nothing would loop forever, so it becomes a failure with
        // its own error.
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace winutil
