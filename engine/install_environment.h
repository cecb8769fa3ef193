#pragma once
// The places an installation run writes to and the sources it reads: by
// default the machine's own (the embedded archive, the shell folders, the
// product's keys under HKEY_LOCAL_MACHINE); tests point them elsewhere.

#include "engine/archive_resource.h"
#include "engine/archive_stage.h"
#include "engine/destination.h"
#include "product/identity.h"
#include "records/uninstall_log.h"

#include <windows.h>

#include <functional>
#include <string>

namespace engine {

struct InstallEnvironment {
    // The compressed archive; empty: the program's embedded resource.
    std::function<ArchiveBlock()> archive;
    // Where the archive check keeps the decoded archive for the extraction
    // (by default memory or a file of the work folder, as space allows).
    StagingServices staging;
    // Shell folders of the destinations and of the desktop shortcut; empty:
    // the system's.
    ShellFolderLookup shellFolder;
    // Opens shared folders and files to users; empty: the security helpers.
    GrantAccessFunction grantUsersAccess = GrantUsersAccessToFolder;
    records::UninstallKeyLocation uninstallKey = records::UninstallKeyLocation::Product();
    HKEY makerRoot = HKEY_LOCAL_MACHINE;
    std::wstring makerKey = product::kMakerKey;
};

}  // namespace engine
