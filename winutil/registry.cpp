/*
 * Opens and creates registry keys with MAXIMUM_ALLOWED plus any extra bits the caller adds,
 * failures being raised through ThrowWin32 except a missing key on open. String values are read in
 * two calls, size then data, and what the second call really returned is checked for type, whole
 * characters and a terminating NUL before it becomes text.
 */
#include "winutil/registry.h"

#include "winutil/system_error.h"

#include <vector>

namespace winutil {

RegistryKey RegistryKey::Open(HKEY parent, const std::wstring& subKey, REGSAM extraAccess) {
    HKEY key = nullptr;
    // extraAccess is ORed in for bits that MAXIMUM_ALLOWED does not imply, such as
    // KEY_WOW64_64KEY.
    LSTATUS status = ::RegOpenKeyExW(parent, subKey.c_str(), 0, MAXIMUM_ALLOWED | extraAccess, &key);
    // Only a missing key gives an empty holder; access denied and every other failure raise.
    if (status == ERROR_FILE_NOT_FOUND) return RegistryKey();
    if (status != ERROR_SUCCESS) ThrowWin32(static_cast<DWORD>(status), "RegOpenKeyExW");
    return RegistryKey(key);
}

RegistryKey RegistryKey::Create(HKEY parent, const std::wstring& subKey, REGSAM extraAccess) {
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       MAXIMUM_ALLOWED | extraAccess, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) ThrowWin32(static_cast<DWORD>(status), "RegCreateKeyExW");
    return RegistryKey(key);
}

bool ReadString(HKEY key, const std::wstring& name, std::wstring& text) {
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer the call reports the type and the byte size, including the terminating
    // NUL when the value has one.
    LSTATUS status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS) ThrowWin32(static_cast<DWORD>(status), "RegQueryValueExW");
    // A size that is not a whole number of wchar_t is rejected, e.g. 7 bytes.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(wchar_t) != 0) return false;
    if (size == 0) {
        text.clear();
        return true;
    }
    std::vector<wchar_t> buffer(size / sizeof(wchar_t), L'\0');
    DWORD read = size;
    // read carries the buffer's capacity in bytes. A value that grew since the first call makes
    // this call fail with ERROR_MORE_DATA, which raises.
    status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(buffer.data()), &read);
    if (status != ERROR_SUCCESS) ThrowWin32(static_cast<DWORD>(status), "RegQueryValueExW");
    // The value may have changed in between: judge what was really read.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || read % sizeof(wchar_t) != 0) return false;
    if (read == 0) {
        text.clear();
        return true;
    }
    size_t count = read / sizeof(wchar_t);
    // "ab" stored with its NUL is 6 bytes, so count is 3, the last character is NUL and the text
    // is "ab". A value stored without the NUL is rejected.
    if (count > buffer.size() || buffer[count - 1] != L'\0') return false;
    text.assign(buffer.data(), count - 1);
    return true;
}

}  // namespace winutil
