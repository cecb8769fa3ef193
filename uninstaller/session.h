#pragma once
// One run of the uninstaller as the user sees it: the confirmation, the
// checks for a running product or setup program, the removal and the final
// message.

#include "app/exit_codes.h"
#include "winutil/handles.h"

#include <functional>
#include <string>

namespace uninstaller {

// The exit codes are the setup program's (app/exit_codes.h): 0 removed,
// 3010 removed but for files that go at the next restart, 1602 the user
// said no (or cancelled while the product ran), 1618 another uninstaller
// runs, 740 no administrator rights, 1610 no readable or trustworthy log,
// 1603 the removal failed and everything was put back.

enum class LogAccess {
    Trusted,       // only administrators may change the folder and the log
    OpenToOthers,  // someone else may change one of them
    Unreadable,    // missing, a link, reached through one, or not a file
};

// Opens the uninstall log in the installation folder for reading, and
// checks on the handles themselves (no link, owner and access list of the
// folder and of the log) that only administrators may change them: what
// others may write is no order for a program with administrator rights.
// The log is read through the handle returned in log.
LogAccess OpenInstallationLog(const std::wstring& installFolder, const std::wstring& logFile,
                              winutil::FileHandle& log);

// program: the uninstaller in the installation folder (the log lies beside
// it). beforeOwnFiles runs once everything else is removed, before the
// program and its log go, with the exit code of the removal so far: the
// original program ends there, with that code.
int RunSession(const std::wstring& program, const std::function<void(int exitCode)>& beforeOwnFiles);

}  // namespace uninstaller
