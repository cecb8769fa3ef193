// The uninstaller: removes the installed product as its uninstall log
// describes it. Started without arguments it hands the work to a copy of
// itself in the temporary folder, so that its own folder can go too.
#include "uninstaller/copy_arguments.h"
#include "uninstaller/self_copy.h"
#include "uninstaller/session.h"
#include "winutil/paths.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    if (const auto copy = uninstaller::ParseCopyArguments(arguments ? arguments : L""))
        return uninstaller::RunAsCopy(*copy);
    const std::wstring program = winutil::ModulePath();
    if (const auto exitCode = uninstaller::RunFromTemporaryCopy(program)) return *exitCode;
    // No copy: the work is done from here, and the program's own files go
    // at the next restart.
    return uninstaller::RunSession(program, nullptr);
}
