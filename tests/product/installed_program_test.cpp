/*
 * Checks how a program path is read from a registry value: ProgramPathFromValue returns the stored
 * text only when it names an existing file or folder, and an empty path for other value types,
 * missing values or keys, strings with a bad end, and a parent handle that fails.
 * InstalledProgramPath reads the maker's value below HKEY_LOCAL_MACHINE once and keeps that
 * answer, while ComputeInstalledProgramPath reads it again on each call. The sandbox gives a
 * scratch key, and SavedMachineValue puts the real machine value back afterwards.
 */
#include "product/identity.h"
#include "product/installed_program.h"

#include "support/hklm_values.h"
#include "support/registry_sandbox.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

using namespace product;
using testing_support::RegistrySandbox;
using testing_support::TempFolder;

namespace {

TEST(ProgramPathFromValue, OnlyAnExistingObjectCounts) {
    RegistrySandbox sandbox;
    TempFolder folder;
    const std::wstring program = folder.WriteFile(L"Kerfline.exe", "MZ");
    const std::wstring deleted = folder.WriteFile(L"Deleted.exe", "MZ");
    ::DeleteFileW(deleted.c_str());
    const DWORD number = 1;
    const wchar_t noNul[] = {L'C', L':', L'\\', L'X'};

    sandbox.SetString(L"file", program);
    sandbox.SetString(L"folder", folder.path());
    sandbox.SetString(L"deleted", deleted);
    sandbox.SetRaw(L"dword", REG_DWORD, &number, sizeof(number));
    sandbox.SetString(L"expand", program, REG_EXPAND_SZ);
    sandbox.SetString(L"unexpanded", L"%TEMP%", REG_EXPAND_SZ);
    sandbox.SetString(L"empty", L"");
    // Only the three characters "C:\" are stored, with no closing nul; that names an existing
    // folder, yet the value must still give an empty path.
    sandbox.SetRaw(L"noNul", REG_SZ, noNul, 3 * sizeof(wchar_t));
    // The text up to the inner nul is an existing folder, but the stored data goes on past it, so
    // the value is refused.
    const std::wstring innerNul = folder.path() + std::wstring(1, L'\0') + L"x";
    sandbox.SetRaw(L"innerNul", REG_SZ, innerNul.c_str(), static_cast<DWORD>((innerNul.size() + 1) * sizeof(wchar_t)));

    struct Case {
        const wchar_t* value;
        std::wstring expected;
    } cases[] = {
        {L"file", program},
        {L"folder", folder.path()},
        {L"deleted", L""},
        {L"dword", L""},
        {L"expand", program},
        {L"unexpanded", L""},  // used as it stands: no such file
        {L"empty", L""},
        {L"noNul", L""},
        {L"innerNul", L""},
        {L"missing", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramPathFromValue(HKEY_CURRENT_USER, sandbox.path(), c.value), c.expected) << c.value;
    }
    EXPECT_EQ(ProgramPathFromValue(HKEY_CURRENT_USER, sandbox.path() + L"\\missing key", L"file"), L"");
    // A parent that is not a key raises inside, and gives an empty path.
    EXPECT_EQ(ProgramPathFromValue(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234)), L"x", L"file"), L"");
}

TEST(InstalledProgramPath, ReadsTheMakersKeyOnceAndKeepsIt) {
    // The real value below HKEY_LOCAL_MACHINE, put back as it was afterwards.
    testing_support::SavedMachineValue value(kMakerKey, ProductPathValueName());
    TempFolder folder;
    const std::wstring program = folder.WriteFile(L"Kerfline.exe", "MZ");
    const std::wstring deleted = folder.WriteFile(L"Old.exe", "MZ");
    ::DeleteFileW(deleted.c_str());

    // The first call of InstalledProgramPath in this process takes the value set here and keeps
    // it.
    value.SetString(program);
    EXPECT_EQ(ComputeInstalledProgramPath(), program);
    const std::wstring kept = InstalledProgramPath();
    EXPECT_EQ(kept, program);

    value.SetString(deleted);
    EXPECT_EQ(ComputeInstalledProgramPath(), L"");
    const DWORD number = 7;
    value.Set(REG_DWORD, &number, sizeof(number));
    EXPECT_EQ(ComputeInstalledProgramPath(), L"");
    // The first answer stays for the whole process.
    EXPECT_EQ(InstalledProgramPath(), kept);
}

TEST(InstalledProgramPath, MissingKeyGivesEmptyPath) {
    // The same computation over a key path that does not exist below HKLM.
    EXPECT_EQ(ProgramPathFromValue(HKEY_LOCAL_MACHINE, std::wstring(kMakerKey) + L"\\no such key",
                                   ProductPathValueName()),
              L"");
}

}  // namespace
