#include "winutil/system_error.h"

#include "winutil/handles.h"

#include <cstdio>

namespace winutil {
namespace {

bool IsWin32Hresult(HRESULT hr) noexcept { return HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr); }

std::string Utf8(const wchar_t* text, int length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size : 0, '\0');
    if (size > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

class HresultCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "hresult"; }

    std::string message(int value) const override {
        LocalMemory<wchar_t> buffer;
        wchar_t* raw = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(value), 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
        buffer.reset(raw);
        if (length != 0 && raw != nullptr) {
            int end = static_cast<int>(length);
            while (end > 0 && (raw[end - 1] == L'\r' || raw[end - 1] == L'\n' || raw[end - 1] == L' ')) --end;
            if (end > 0) return Utf8(raw, end);
        }
        char fallback[32];
        std::snprintf(fallback, sizeof fallback, "HRESULT 0x%08lX", static_cast<unsigned long>(value));
        return fallback;
    }

    // An HRESULT wrapping a Win32 code means what that code means.
    std::error_condition default_error_condition(int value) const noexcept override {
        const HRESULT hr = static_cast<HRESULT>(value);
        if (IsWin32Hresult(hr)) return std::system_category().default_error_condition(HRESULT_CODE(hr));
        return {value, *this};
    }
};

}  // namespace

const std::error_category& hresult_category() noexcept {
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

}  // namespace winutil
