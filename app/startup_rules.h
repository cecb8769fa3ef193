#pragma once
// Decisions of the startup sequence, as plain functions.

#include "app/exit_codes.h"
#include "engine/install_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

using engine::InstalledState;
using engine::NewerVersion;
using engine::NotInstalled;
using engine::OlderVersion;
using engine::SameVersion;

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

// The setup program's exit code once the wizard has closed: newerInstalled
// when the wizard could only be left.
ExitCode SetupExitCode(engine::InstallOutcome outcome, bool newerInstalled) noexcept;

}  // namespace app
