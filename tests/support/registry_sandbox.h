#pragma once
// A registry key of the test's own under HKEY_CURRENT_USER, deleted with its
// subtree when the test ends.

#include <windows.h>

#include <string>

namespace testing_support {

class RegistrySandbox {
public:
    RegistrySandbox() {
        static unsigned counter = 0;
        path_ = L"Software\\QuInstallTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                std::to_wstring(++counter);
        ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                          nullptr);
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;
    ~RegistrySandbox() {
        if (key_) ::RegCloseKey(key_);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    }

    HKEY key() const { return key_; }
    const std::wstring& path() const { return path_; }

    // Stores raw bytes with the given type, exactly as given.
    void SetRaw(const std::wstring& name, DWORD type, const void* data, DWORD size) const {
        ::RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    }
    void SetString(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ) const {
        SetRaw(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

}  // namespace testing_support
