#pragma once
// Whether the volume of an installation folder can hold the run's journal:
// recovery finds a journal after a restart only on a local fixed drive,
// and closes it to others only where the file system keeps access lists.
// The folder page asks before Install.

#include <string>

namespace engine {

struct VolumeFacts {
    unsigned driveType = 0;  // GetDriveTypeW's answer (DRIVE_FIXED, DRIVE_REMOVABLE...)
    bool keepsAccessLists = false;  // FILE_PERSISTENT_ACLS
};

// A fixed local drive whose file system keeps access lists.
bool VolumeHoldsJournal(const VolumeFacts& volume);

// The root of the volume folder lies on and the root of its drive (where
// the journal goes), in that order; the first that cannot hold a journal
// is given in refused ("D:\"), and false returned. True for a path that is
// not a local drive path: the folder rule refuses that on its own.
bool FolderVolumesHoldJournal(const std::wstring& folder, std::wstring& refused);

}  // namespace engine
