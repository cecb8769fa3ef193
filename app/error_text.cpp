#include "app/error_text.h"

#include "classlib/message_box.h"
#include "classlib/strings.h"
#include "winutil/handles.h"

#include <cstdlib>

namespace app {

std::wstring SystemErrorText(DWORD code, WORD languageId) {
    auto format = [code](DWORD language, winutil::LocalMemory<wchar_t>& buffer) {
        return ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                nullptr, code, language, reinterpret_cast<LPWSTR>(buffer.put()), 0, nullptr);
    };
    winutil::LocalMemory<wchar_t> buffer;
    DWORD length = format(languageId, buffer);
    if (length == 0 && ::GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND) length = format(0, buffer);
    if (length != 0 && buffer) {
        std::wstring text(buffer.get(), length);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
        return text;
    }
    if (code == static_cast<DWORD>(E_FAIL)) return L"Error";
    return SystemErrorText(static_cast<DWORD>(E_FAIL), languageId);
}

std::wstring ResultText(DWORD code) {
    if ((code & kCustomerBit) == 0) return SystemErrorText(code, 0);
    if ((code & kStringResourceFlag) != 0) {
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
    std::exit(-11);
}

}  // namespace app
