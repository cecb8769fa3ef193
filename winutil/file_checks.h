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

// Where an open file is (its final path) and which file it is (its
// volume's serial number and its index on that volume), taken while the
// handle is open.
struct FileIdentity {
    std::wstring finalPath;
    ULONGLONG volume = 0;
    LONGLONG index = 0;
    bool known = false;
};
FileIdentity IdentityOf(HANDLE file);
// The same for a file whose final path was just checked to be path, on a
// volume already known (volume: that of another file of its folder): asks
// for neither again. Under Wine each costs far more than the index (the
// volume's serial number is a round trip to the volume manager).
FileIdentity IdentityOf(HANDLE file, const std::wstring& path, ULONGLONG volume);
// The serial number of the volume an open file or folder lies on; false
// when it cannot be read.
bool VolumeOf(HANDLE object, ULONGLONG& volume);

// Deletes a file known by its identity: opened under its final path without
// following a link, and deleted, read-only or not, only when that is the
// same file. Nothing else is deleted, wherever names lead by now (Wine
// reopens and deletes by name). ERROR_SUCCESS, the open's error, or
// ERROR_CANT_ACCESS_FILE when the name leads to another file (or the
// identity is not known).
DWORD DeleteIdentified(const FileIdentity& file);
// Clears the read-only attribute through a handle opened with attribute
// write access and DELETE, then marks the file or empty folder for
// deletion; what is not deleted gets its attribute back. ERROR_SUCCESS or
// the error.
DWORD DeleteThroughHandle(HANDLE object);
// The handle opened from path is the file (folder false, with one name
// only) or the folder at path itself: no reparse point, not reached through
// one. False when the handle cannot be queried.
bool IsPlainAt(HANDLE handle, const std::wstring& path, bool folder);
// The same for a file of any number of names: no reparse point, not a
// folder, its final path path's. False when the handle cannot be queried.
bool IsPlainFileAt(HANDLE handle, const std::wstring& path);
// Only the handle's final path is path's (no folder on the way was a link
// or was moved): for an object whose kind the opening itself settled, such
// as a file just made new (nothing was there to be a link, and it has one
// name). False when the handle cannot be queried.
bool IsAt(HANDLE handle, const std::wstring& path);

// Renames an open file (opened with DELETE access) to target, a full path
// on the same volume, through its handle: whatever the old name leads to by
// then, this file moves. replace: an existing target is replaced. False on
// failure (GetLastError tells).
bool RenameThroughHandle(HANDLE file, const std::wstring& target, bool replace);

// The long, absolute form of a path for comparisons ("\\?\" removed).
std::wstring ComparablePath(const std::wstring& path);

// What DeleteChecked did.
enum class CheckedDelete {
    Deleted,
    Missing,   // nothing at the path (or a folder on the way is missing)
    Refused,   // a link, reached through a link, or not of the kind asked for
    NotEmpty,  // a folder that still holds something
    InUse,     // another handle stands in the way (sharing, a running program)
    Failed,    // any other error (error() of the result)
};

struct CheckedDeleteResult {
    CheckedDelete outcome = CheckedDelete::Failed;
    DWORD error = ERROR_SUCCESS;  // the failed call's error, for InUse and Failed
};

// Deletes the file (folder false) or the empty folder (folder true) at path
// through one handle: opened for DELETE without following a final link, then
// checked on that handle (no reparse point, a file or a folder as asked,
// final path equal to path, so that no folder on the way was swapped for a
// link), then deleted through it (FileDispositionInfo). A read-only file's
// attribute is cleared through the same handle and put back when the
// deletion fails. A failed check deletes nothing.
CheckedDeleteResult DeleteChecked(const std::wstring& path, bool folder);

}  // namespace winutil
