/*
 * Tests opening and creating registry keys and reading string values, each under a RegistrySandbox
 * key in HKEY_CURRENT_USER. Open returns an empty holder for a missing key but throws
 * std::system_error carrying the Win32 code for other failures. ReadString returns true only for
 * well-formed REG_SZ or REG_EXPAND_SZ data.
 */
#include "winutil/registry.h"

#include "support/registry_sandbox.h"

#include <gtest/gtest.h>

#include <system_error>

using testing_support::RegistrySandbox;
using winutil::ReadString;
using winutil::RegistryKey;

namespace {

TEST(RegistryKey, MissingKeyGivesEmptyHolder) {
    RegistrySandbox sandbox;
    // A missing key raises no exception; the holder just tests false.
    RegistryKey key = RegistryKey::Open(HKEY_CURRENT_USER, sandbox.path() + L"\\does\\not\\exist");
    EXPECT_FALSE(key);
}

TEST(RegistryKey, CreateThenOpen) {
    RegistrySandbox sandbox;
    const std::wstring sub = sandbox.path() + L"\\Quillon & Ferris";
    {
        // The key is created inside a block, so its handle is closed before the key is opened
        // again below.
        RegistryKey created = RegistryKey::Create(HKEY_CURRENT_USER, sub);
        ASSERT_TRUE(created);
        // Size 4 covers L"x" and its terminating NUL at two bytes each.
        ASSERT_EQ(::RegSetValueExW(created.get(), L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4),
                  ERROR_SUCCESS);
    }
    RegistryKey opened = RegistryKey::Open(HKEY_CURRENT_USER, sub);
    ASSERT_TRUE(opened);
    std::wstring text;
    EXPECT_TRUE(ReadString(opened.get(), L"v", text));
    EXPECT_EQ(text, L"x");
}

TEST(RegistryKey, OtherOpenErrorsRaiseTheWin32Code) {
    // A parent that is not a key handle fails with ERROR_INVALID_HANDLE.
    try {
        RegistryKey::Open(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234)), L"x");
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_INVALID_HANDLE);
    }
    EXPECT_THROW(RegistryKey::Create(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234)), L"x"),
                 std::system_error);
}

TEST(ReadString, WellFormedAndMalformedValues) {
    RegistrySandbox sandbox;
    // Windows adds the terminator itself when the character after the given
    // data happens to be NUL, so the data is followed by a non-NUL one.
    const wchar_t noNul[] = {L'a', L'b', L'c', L'X'};
    // Five bytes is not a whole number of wchar_t.
    const BYTE odd[] = {'a', 0, 'b', 0, 0, 'X', 'X'};
    const DWORD number = 42;
    sandbox.SetString(L"plain", L"C:\\Program Files\\Q\\app.exe");
    sandbox.SetString(L"expand", L"%ProgramFiles%\\Q", REG_EXPAND_SZ);
    sandbox.SetRaw(L"empty", REG_SZ, nullptr, 0);
    // The stored data is three characters (six bytes) with no terminator inside it.
    sandbox.SetRaw(L"noNul", REG_SZ, noNul, 3 * sizeof(wchar_t));
    sandbox.SetRaw(L"odd", REG_SZ, odd, 5);
    sandbox.SetRaw(L"dword", REG_DWORD, &number, sizeof number);
    // These are text bytes stored under a non-string type, so ReadString must refuse them.
    sandbox.SetRaw(L"binary", REG_BINARY, L"abc", 8);
    // The 8 bytes are 'a', NUL, 'b', NUL. The final NUL is dropped but the inner one is kept,
    // giving three characters.
    sandbox.SetRaw(L"inner", REG_SZ, L"a\0b", 8);

    struct Case {
        const wchar_t* name;
        bool ok;
        std::wstring text;
    };
    const Case cases[] = {
        {L"plain", true, L"C:\\Program Files\\Q\\app.exe"},
        {L"expand", true, L"%ProgramFiles%\\Q"},  // not expanded
        {L"empty", true, L""},
        {L"noNul", false, L""},
        {L"odd", false, L""},
        {L"dword", false, L""},
        {L"binary", false, L""},
        {L"missing", false, L""},
        {L"inner", true, std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty text makes a success that wrote nothing fail the comparison.
        // On failure the text is not checked.
        std::wstring text = L"unchanged";
        bool ok = ReadString(sandbox.key(), c.name, text);
        EXPECT_EQ(ok, c.ok) << "value " << std::string(c.name, c.name + wcslen(c.name));
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

}  // namespace
