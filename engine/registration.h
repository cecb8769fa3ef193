#pragma once
// The product's registration with Windows: its Uninstall entry, the product
// path value below the maker's key, and the registration run of the
// installed application.

#include "engine/install_rules.h"
#include "records/journal.h"
#include "winutil/named_objects.h"

#include <windows.h>

#include <string>
#include <vector>

namespace engine {

// Opens the Uninstall key of location (it must exist), opens or creates the
// product's key below it, records it with log (with a snapshot when it
// existed) and sets the values in order over whatever the key held. True
// when "DisplayName" and "UninstallString" were stored; the record is
// settled with that outcome. Nothing is recorded when a key cannot be
// opened or created.
bool WriteUninstallEntry(const records::UninstallKeyLocation& location, const std::vector<RegistryValue>& values,
                         records::Journal& log);

// Sets the REG_SZ value valueName of root\makerKey (created when missing) to
// path. Raises std::system_error with the Windows error code.
void WriteProductPath(HKEY root, const std::wstring& makerKey, const std::wstring& valueName, const std::wstring& path);

// How long the registration run may take: generous, as a program that
// ignores the registration switches opens its window and waits for its user.
constexpr DWORD kRegistrationTimeLimitMs = 5 * 60 * 1000;

// Runs the program at applicationName (passed to CreateProcessW as such,
// so that a long or blank-holding path is never split) with commandLine in
// workingFolder and waits for it up to timeLimitMs, with the installer mutex
// released meanwhile and taken back without waiting. False when the program
// could not be started; otherwise true with its exit code (0 when it cannot
// be read), STILL_ACTIVE when it still runs at the time limit (it is left
// running: it may be the user's window by then).
bool RunRegistration(const std::wstring& applicationName, const std::wstring& commandLine,
                     const std::wstring& workingFolder, winutil::NamedMutex& mutex, DWORD& exitCode,
                     DWORD timeLimitMs = kRegistrationTimeLimitMs);

// The exit code by which the application reports a registration done.
constexpr DWORD kRegisteredExitCode = static_cast<DWORD>(-10);

}  // namespace engine
