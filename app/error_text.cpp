/*
 * Turns a result code into the text to show and shows it in a box: system codes get the system's
 * text, flagged customer codes a string-table entry, and any other code the text of E_FAIL.
 */
#include "app/error_text.h"
#include "app/exit_codes.h"

#include "classlib/message_box.h"
#include "classlib/strings.h"

#include <cstdlib>

namespace app {

std::wstring ResultText(DWORD code) {
    if ((code & kCustomerBit) == 0) return SystemErrorText(code, 0);
    if ((code & kStringResourceFlag) != 0) {
        // Example: 0x28000012 has both bits set, so string 18 is loaded; an id of 0, or a string
        // that is missing or empty, falls through to E_FAIL.
        const UINT id = code & 0xFFFF;
        std::wstring text;
        if (id != 0 && qcl::TryLoadString(id, text) && !text.empty()) return text;
    }
    return SystemErrorText(static_cast<DWORD>(E_FAIL), 0);
}

void ReportError(DWORD code) {
    qcl::ShowMessageBox(ResultText(code), std::nullopt, MB_OK | MB_ICONEXCLAMATION);
}

void FatalInitializationReport() {
    ::MessageBoxW(nullptr, L"Initialization Error", nullptr, MB_SETFOREGROUND | MB_TASKMODAL | MB_ICONERROR);
    std::exit(kExitStartupFailed);
}

}  // namespace app
