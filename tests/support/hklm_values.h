/*
 * The constructor snapshots the value's type and bytes, asking for the size before the data.
 * SetString, SetDword and Remove then change the value through the key path as often as a test
 * likes. The destructor restores the snapshot. Copying is deleted so that one snapshot is put back
 * exactly once.
 */
#pragma once
// Sets values of the product's machine-wide keys for one test and puts back
// what was there before (or removes what was not), whatever the test does.

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

class SavedMachineValue {
public:
    SavedMachineValue(std::wstring keyPath, std::wstring name) : key_(std::move(keyPath)), name_(std::move(name)) {
        HKEY key = nullptr;
        // keyExisted_ decides the destructor's course: a key missing now is later deleted with its
        // whole subtree, along with any other values a test put in it.
        keyExisted_ = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (keyExisted_) {
            DWORD size = 0;
            if (::RegQueryValueExW(key, name_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
                data_.resize(size);
                ::RegQueryValueExW(key, name_.c_str(), nullptr, &type_, data_.data(), &size);
                existed_ = true;
            }
            ::RegCloseKey(key);
        }
    }
    SavedMachineValue(const SavedMachineValue&) = delete;
    SavedMachineValue& operator=(const SavedMachineValue&) = delete;
    ~SavedMachineValue() {
        if (!keyExisted_) {
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key_.c_str());
            return;
        }
        HKEY key = nullptr;
        // When the key can be neither opened nor created at the end, nothing is put back.
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr) != ERROR_SUCCESS)
            return;
        if (existed_)
            ::RegSetValueExW(key, name_.c_str(), 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
        else
            ::RegDeleteValueW(key, name_.c_str());
        ::RegCloseKey(key);
    }

    void SetString(const std::wstring& text) const {
        // The size counts the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
        Set(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void SetDword(DWORD value) const { Set(REG_DWORD, &value, sizeof value); }
    void Remove() const {
        HKEY key = nullptr;
        // Only an existing key is opened here, so removing a value from a missing key creates
        // nothing.
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
        ::RegDeleteValueW(key, name_.c_str());
        ::RegCloseKey(key);
    }

    void Set(DWORD type, const void* data, DWORD size) const {
        HKEY key = nullptr;
        // This creates the key when it is missing; a key that was missing at construction is
        // removed again by the destructor.
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr) != ERROR_SUCCESS)
            return;
        ::RegSetValueExW(key, name_.c_str(), 0, type, static_cast<const BYTE*>(data), size);
        ::RegCloseKey(key);
    }

private:
    std::wstring key_;
    std::wstring name_;
    bool keyExisted_ = false;
    bool existed_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

}  // namespace testing_support
