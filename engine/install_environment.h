#pragma once
// The places an installation run writes to and the sources it reads: by
// default the machine's own (the embedded archive, the shell folders, the
// product's keys under HKEY_LOCAL_MACHINE); tests point them elsewhere.

#include "engine/archive_resource.h"
#include "engine/archive_stage.h"
#include "engine/destination.h"
#include "engine/registration.h"
#include "product/identity.h"
#include "records/journal_file.h"
#include "records/support_log.h"
#include "winutil/file_in_use.h"
#include "records/undo_executor.h"
#include "records/uninstall_log.h"

#include <windows.h>

#include <cstdint>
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
    // The product's keys: its Uninstall entry and the maker's key.
    records::ProductKeys keys = records::ProductKeys::Machine();
    // Where the run's journal folder is made; an empty parent: at the root
    // of the installation folder's volume. The registry is the machine's
    // unless a test gives its own.
    records::JournalPlace journal;
    // How long the registration run of the installed program may take.
    DWORD registrationTimeLimitMs = kRegistrationTimeLimitMs;
    // Called after each journal record reached the disk, with its index
    // (tests end the process there); empty in the setup program.
    std::function<void(std::uint32_t index)> afterJournalRecord;
    // How a file held by another program is probed, waited for and its
    // holders named; empty members: the system's.
    winutil::InUseServices inUse;
    // The bytes free on a volume ("C:\\") for the space check; empty: the
    // system's figure.
    FreeSpaceLookup volumeFreeSpace;
    // Where the run's lines, decisions and errors are noted for support;
    // by default the process's support log.
    std::function<void(const std::wstring&)> noteForSupport = records::NoteForSupport;
    // The support log's file, named by the failure report; empty: the
    // process's own.
    std::function<std::wstring()> supportLogPath = [] { return records::ProcessSupportLog().path(); };
};

}  // namespace engine
