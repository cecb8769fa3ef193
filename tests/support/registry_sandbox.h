#pragma once
// A registry key of the test's own under HKEY_CURRENT_USER, deleted with its
// subtree when the test ends; and a saved copy of a key outside it.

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

// A key outside the sandbox that a test must change (a file type below
// HKEY_CLASSES_ROOT, say): its whole tree, values and subkeys, is copied
// into a sandbox first and put back when the test ends; a key that did not
// exist is removed again.
class SavedRegistryTree {
public:
    SavedRegistryTree(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {
        HKEY key = nullptr;
        existed_ = ::RegOpenKeyExW(root_, path_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (existed_) {
            saved_ = ::RegCopyTreeW(key, nullptr, backup_.key()) == ERROR_SUCCESS;
            ::RegCloseKey(key);
        }
    }
    SavedRegistryTree(const SavedRegistryTree&) = delete;
    SavedRegistryTree& operator=(const SavedRegistryTree&) = delete;
    ~SavedRegistryTree() {
        // A copy that failed is not put back over what the test left.
        if (existed_ && !saved_) return;
        Remove();
        if (!existed_) return;
        HKEY key = nullptr;
        if (::RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        ::RegCopyTreeW(backup_.key(), nullptr, key);
        ::RegCloseKey(key);
    }

    // False when the key existed but could not be copied: the test must not
    // go on to change it.
    bool saved() const { return !existed_ || saved_; }
    // Removes the key with its subtree (a test's clean start).
    void Remove() const { ::RegDeleteTreeW(root_, path_.c_str()); }

private:
    HKEY root_;
    std::wstring path_;
    RegistrySandbox backup_;
    bool existed_ = false;
    bool saved_ = false;
};

}  // namespace testing_support
