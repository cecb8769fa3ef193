#include "classlib/strings.h"

#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <vector>

namespace qcl {

bool TryLoadString(UINT id, std::wstring& text) {
    // With a zero length LoadStringW hands out a pointer into the resource,
    // so strings of any length load whole.
    const wchar_t* resource = nullptr;
    int length = ::LoadStringW(::GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&resource), 0);
    if (length <= 0 || resource == nullptr) return false;
    text.assign(resource, static_cast<size_t>(length));
    return true;
}

std::wstring LoadString(UINT id) {
    std::wstring text;
    TryLoadString(id, text);
    return text;
}

std::wstring FormatString(const std::wstring& format, std::initializer_list<std::wstring> inserts) {
    std::vector<DWORD_PTR> arguments;
    arguments.reserve(inserts.size());
    for (const auto& insert : inserts) arguments.push_back(reinterpret_cast<DWORD_PTR>(insert.c_str()));
    winutil::LocalMemory<wchar_t> buffer;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        format.c_str(), 0, 0, reinterpret_cast<LPWSTR>(buffer.put()), 0,
        reinterpret_cast<va_list*>(arguments.empty() ? nullptr : arguments.data()));
    if (length == 0) {
        DWORD error = ::GetLastError();
        // An empty result is not an error of the format.
        if (error == ERROR_SUCCESS) return std::wstring();
        winutil::ThrowWin32(error, "FormatMessageW");
    }
    return std::wstring(buffer.get(), length);
}

}  // namespace qcl
