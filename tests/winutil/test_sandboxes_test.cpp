// The sandboxes the tests rely on keep their promises: a test that cannot
// get a temporary folder fails instead of hanging, and a key outside the
// sandbox is put back exactly as it was.
#include "winutil/registry.h"

#include "support/registry_sandbox.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using testing_support::RegistrySandbox;
using testing_support::SavedRegistryTree;
using testing_support::TempFolder;

namespace {

// Sets an environment variable for the test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[32768];
        const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
        had_ = length > 0 && length < 32768;
        if (had_) old_ = old;
        ::SetEnvironmentVariableW(name, value);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

TEST(TempFolder, AMissingTemporaryFolderFailsTheTestAtOnce) {
    TempFolder base;  // a real one, to hold the missing folder's parent
    ScopedVariable tmp(L"TMP", (base / L"missing\\deeper").c_str());
    EXPECT_THROW(TempFolder(), std::runtime_error);
}

TEST(TempFolder, EachIsNewAndGoesWithItsContent) {
    std::wstring first;
    {
        TempFolder one, two;
        EXPECT_NE(one.path(), two.path());
        first = one.path();
        one.WriteFile(L"a.txt", "content");
        ASSERT_TRUE(::CreateDirectoryW((one / L"sub").c_str(), nullptr));
    }
    EXPECT_EQ(::GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES);
}

std::wstring ValueOf(HKEY root, const std::wstring& path, const wchar_t* name) {
    winutil::RegistryKey key = winutil::RegistryKey::Open(root, path);
    std::wstring text;
    if (!key || !winutil::ReadString(key.get(), name, text)) return L"<none>";
    return text;
}

TEST(SavedRegistryTree, PutsBackTheTreeOrRemovesWhatWasNotThere) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "the key existed" : "the key was new");
        RegistrySandbox outside;  // stands for a machine key such as a file type
        const std::wstring path = outside.path() + L"\\.swl6";
        if (existed) {
            winutil::RegistryKey sub = winutil::RegistryKey::Create(HKEY_CURRENT_USER, path + L"\\shell\\open");
            ASSERT_TRUE(sub);
            winutil::RegistryKey key = winutil::RegistryKey::Open(HKEY_CURRENT_USER, path);
            ASSERT_EQ(::RegSetValueExW(key.get(), L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Old.Type"), 18),
                      ERROR_SUCCESS);
            ASSERT_EQ(::RegSetValueExW(sub.get(), L"cmd", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"old"), 8),
                      ERROR_SUCCESS);
        }
        {
            SavedRegistryTree saved(HKEY_CURRENT_USER, path);
            ASSERT_TRUE(saved.saved());
            saved.Remove();
            EXPECT_FALSE(winutil::RegistryKey::Open(HKEY_CURRENT_USER, path));
            // The test registers a type of its own, deeper than the old one.
            winutil::RegistryKey key = winutil::RegistryKey::Create(HKEY_CURRENT_USER, path + L"\\shell\\edit");
            ASSERT_EQ(::RegSetValueExW(key.get(), L"cmd", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"new"), 8),
                      ERROR_SUCCESS);
        }
        if (existed) {
            EXPECT_EQ(ValueOf(HKEY_CURRENT_USER, path, L""), L"Old.Type");
            EXPECT_EQ(ValueOf(HKEY_CURRENT_USER, path + L"\\shell\\open", L"cmd"), L"old");
            EXPECT_FALSE(winutil::RegistryKey::Open(HKEY_CURRENT_USER, path + L"\\shell\\edit"));
        } else {
            EXPECT_FALSE(winutil::RegistryKey::Open(HKEY_CURRENT_USER, path));
        }
    }
}

}  // namespace
