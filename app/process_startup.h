#pragma once
// What the process does once at start, before the application object:
// known folders, the common-controls check, the application identity and the
// registration among the running copies.

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// Runs the start-up once; a failure of the known folders or of the common
// controls ends the process with the fatal initialisation report (-11).
void RunProcessStartup();

// major * 65536 + minor of the common controls really in use: the higher of
// what DllGetVersion reports and the version of the side-by-side assembly
// the loaded module comes from. Wine's DllGetVersion says 5.81 even for the
// version 6 controls it loads through the manifest.
std::uint32_t CommonControlsVersion();

// The assembly version (major * 65536 + minor) in the folder name of a module
// loaded from the side-by-side store
// (...\WinSxS\amd64_microsoft.windows.common-controls_<key>_6.0.x.y_<culture>_<hash>\comctl32.dll).
std::optional<std::uint32_t> SideBySideCommonControlsVersion(const std::wstring& modulePath);

// The identity: "ApplicationId", else "ProductName", else the program's file
// name without folder and extension.
std::wstring ChooseIdentity(const std::wstring& applicationId, const std::wstring& productName,
                            const std::wstring& programPath);

}  // namespace app
