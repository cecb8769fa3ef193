/*
 * Checks whether an installation folder's volumes can hold the journal: ProbeVolume reads a root's
 * drive type and access-list flag, VolumeHoldsJournal wants both, and FolderVolumesHoldJournal
 * tests the volume root, then the drive root.
 */
#include "engine/journal_volume.h"

#include "formats/product_places.h"

#include <windows.h>

namespace engine {
namespace {

VolumeFacts ProbeVolume(const std::wstring& root) {
    VolumeFacts facts;
    facts.driveType = ::GetDriveTypeW(root.c_str());
    DWORD flags = 0;
    // On failure keepsAccessLists stays false, so the volume is refused.
    if (::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        facts.keepsAccessLists = (flags & FILE_PERSISTENT_ACLS) != 0;
    return facts;
}

}  // namespace

bool VolumeHoldsJournal(const VolumeFacts& volume) {
    return volume.driveType == DRIVE_FIXED && volume.keepsAccessLists;
}

bool FolderVolumesHoldJournal(const std::wstring& folder, std::wstring& refused) {
    refused.clear();
    if (!formats::IsLocalDrivePath(folder)) return true;
    std::wstring roots[2];
    wchar_t volume[MAX_PATH + 1] = {};
    // If this fails, roots[0] stays empty and is skipped below.
    if (::GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1)) roots[0] = volume;
    // The drive root: "D:\Apps" gives "D:\".
    roots[1] = folder.substr(0, 3);
    for (const std::wstring& root : roots) {
        if (root.empty()) continue;
        if (!VolumeHoldsJournal(ProbeVolume(root))) {
            refused = root;
            return false;
        }
    }
    return true;
}

}  // namespace engine
