#pragma once
// One run of the uninstaller as the user sees it: the confirmation, the
// checks for a running product or setup program, the removal and the final
// message.

#include <functional>
#include <string>

namespace uninstaller {

enum ExitCode : int {
    kExitRemoved = 0,
    kExitCancelled = 1,   // the user said no, or cancelled while the product ran
    kExitRefused = 2,     // no readable log, not a product folder, no rights
};

// program: the uninstaller in the installation folder (the log lies beside
// it). beforeOwnFiles runs once everything else is removed, before the
// program and its log go: the original program ends there.
int RunSession(const std::wstring& program, const std::function<void()>& beforeOwnFiles);

}  // namespace uninstaller
