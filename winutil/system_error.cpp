/*
 * Turns Windows failure numbers into text and into standard error codes. SystemMessage asks
 * FormatMessageW for the system's text. HresultCategory uses that text for message() and maps
 * Win32-facility HRESULTs onto the system category's conditions. SystemErrorText falls back from
 * an HRESULT to its wrapped Win32 code, then to E_FAIL.
 */
#include "winutil/system_error.h"

#include "winutil/handles.h"

#include <cstdio>

namespace winutil {
namespace {

// FAILED is checked too, so a success value that happens to carry facility 7 is not unwrapped as a
// Win32 code.
bool IsWin32Hresult(HRESULT hr) noexcept { return HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr); }

std::string Utf8(const wchar_t* text, int length) {
    // The first call, with no buffer, returns the needed byte count. A zero size (failed or empty
    // input) leaves the result empty.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size : 0, '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

// FormatMessageW's text for a message number of the system, without the
// trailing line ends; false when the system has none (or only line ends).
bool SystemMessage(DWORD id, WORD languageId, std::wstring& text) {
    auto format = [id](DWORD language, LocalMemory<wchar_t>& buffer) {
        return ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id,
            language, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
    };
    LocalMemory<wchar_t> buffer;
    // Language 0 is retried only when the asked language has no resource; any other failure
    // returns false.
    DWORD length = format(languageId, buffer);
    if (length == 0 && languageId != 0 && ::GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND)
        length = format(0, buffer);
    if (length == 0 || !buffer) return false;
    text.assign(buffer.get(), length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return !text.empty();
}

class HresultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "hresult"; }

    std::string message(int value) const override {
        std::wstring text;
        // Trailing spaces are trimmed as well as line ends, before the UTF-8 conversion.
        if (SystemMessage(static_cast<DWORD>(value), 0, text)) {
            while (!text.empty() && text.back() == L' ') text.pop_back();
            if (!text.empty()) return Utf8(text.data(), static_cast<int>(text.size()));
        }
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "HRESULT 0x%08lX", static_cast<unsigned long>(value));
        return fallback;
    }

    // An HRESULT wrapping a Win32 code means what that code means.
    std::error_condition default_error_condition(int value) const noexcept override {
        const HRESULT hr = static_cast<HRESULT>(value);
        // For example, 0x80070005 unwraps to code 5 (ERROR_ACCESS_DENIED), whose condition is
        // permission_denied.
        if (IsWin32Hresult(hr)) return std::system_category().default_error_condition(HRESULT_CODE(hr));
        return {value, *this};
    }
};

}  // namespace

const std::error_category& hresult_category() noexcept {
    // There is only one instance, because categories compare by address in Win32Code and in
    // equivalence checks.
    static const HresultCategory category;
    return category;
}

DWORD Win32Code(const std::error_code& code) noexcept {
    if (code.category() == std::system_category()) return static_cast<DWORD>(code.value());
    if (code.category() == hresult_category()) {
        const HRESULT hr = static_cast<HRESULT>(code.value());
        if (IsWin32Hresult(hr)) return HRESULT_CODE(hr);
    }
    return 0;
}

std::wstring SystemErrorText(DWORD code, WORD languageId) {
    std::wstring text;
    if (SystemMessage(code, languageId, text)) return text;
    const HRESULT hr = static_cast<HRESULT>(code);
    if (IsWin32Hresult(hr) && SystemMessage(HRESULT_CODE(hr), languageId, text)) return text;
    // The recursion ends here: the call for E_FAIL skips this step and returns "Error" when E_FAIL
    // has no text.
    if (code != static_cast<DWORD>(E_FAIL)) return SystemErrorText(static_cast<DWORD>(E_FAIL), languageId);
    return L"Error";
}

std::wstring SystemErrorText(const std::error_code& code) {
    if (code.category() == std::system_category() || code.category() == hresult_category())
        return SystemErrorText(static_cast<DWORD>(code.value()));
    // Values of other categories are not Windows numbers, so they are not looked up.
    return SystemErrorText(static_cast<DWORD>(E_FAIL));
}

}  // namespace winutil
