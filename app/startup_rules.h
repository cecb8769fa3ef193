#pragma once
// Decisions of the startup sequence, as plain functions.

#include <cstdint>
#include <string>

namespace app {

enum InstalledState : std::int32_t {
    NotInstalled = 0,
    SameVersion = 1,
    OlderVersion = 2,
    NewerVersion = -1,
};

// The state of an installed copy found at the product path: without a
// readable fixed version it counts as the same version.
InstalledState ClassifyInstalledVersion(bool hasFixedVersion, std::uint64_t installed, std::uint64_t offered);

// The uninstaller's path in an "UninstallString" value, quoted
// ("\"C:\\Program Files\\...\\Uninstall.exe\"", possibly followed by
// arguments) or not.
std::wstring UninstallerPathOf(const std::wstring& uninstallString);

// The folder part of a path followed by "\" and the log name; empty when the
// path has no folder.
std::wstring LogCandidateBeside(const std::wstring& path, const std::wstring& logName);

}  // namespace app
