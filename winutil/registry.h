#pragma once
// Registry key holder and value reading.

#include "winutil/handles.h"

#include <string>

namespace winutil {

class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) noexcept : key_(key) {}

    // Opens parent\subKey with MAXIMUM_ALLOWED. A missing key gives an empty
    // holder; any other failure raises std::system_error with the Win32 code.
    static RegistryKey Open(HKEY parent, const std::wstring& subKey, REGSAM extraAccess = 0);
    // Opens or creates parent\subKey (non-volatile, MAXIMUM_ALLOWED); raises on
    // any failure.
    static RegistryKey Create(HKEY parent, const std::wstring& subKey, REGSAM extraAccess = 0);

    HKEY get() const noexcept { return key_.get(); }
    explicit operator bool() const noexcept { return static_cast<bool>(key_); }

private:
    RegKeyHandle key_;
};

// Reads a REG_SZ or REG_EXPAND_SZ value (unexpanded). False when the value is
// missing, of another type, of odd size or without its terminating NUL; other
// registry errors raise std::system_error.
bool ReadString(HKEY key, const std::wstring& name, std::wstring& text);

}  // namespace winutil
