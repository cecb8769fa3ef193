#include "app/processor_check.h"
#include "app/exit_codes.h"

#include <windows.h>

namespace app {
namespace {

bool g_passed = false;

constexpr wchar_t kIncompatibleText[] =
    L"This Version is not compatible with your Configuration.\n\n"
    L"Cette version n'est pas compatible avec votre configuration.\n\n"
    L"Diese Version ist nicht mit Ihrer Konfiguration kompatibel.";

// Runs before every other static object of the program, so that nothing
// compiled for SSE2 runs on a processor without it.
struct ProcessorCheck {
    ProcessorCheck() {
        if (!::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE)) {
            ::MessageBoxW(nullptr, kIncompatibleText, nullptr, MB_ICONERROR);
            ::ExitProcess(kExitProcessorUnsupported);
        }
        g_passed = true;
    }
};

ProcessorCheck g_check __attribute__((init_priority(101)));

}  // namespace

bool ProcessorCheckPassed() noexcept { return g_passed; }

}  // namespace app
