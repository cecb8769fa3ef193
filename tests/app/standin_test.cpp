// The stand-in application keeps the promises the setup program relies on.
#include "standin/registration.h"
#include "winutil/registry.h"

#include "support/process_driver.h"
#include "support/registry_sandbox.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Matching ignores case and splits on any whitespace, including tabs, CR and LF. /Register and
// /Background must be separate words and both present for registerRun, and /update= needs exactly
// 16 hexadecimal digits. Any other word, a bad update value or a lone /Register makes valid false,
// though registerRun can still be set then.
TEST(StandInArguments, RegistrationRunAndUpdateVersion) {
    struct Case {
        const wchar_t* arguments;
        bool valid;
        bool registerRun;
        std::optional<std::uint64_t> update;
    };
    const Case cases[] = {
        {L"", true, false, std::nullopt},
        {L" /Register /Background", true, true, std::nullopt},
        {L"/register /background", true, true, std::nullopt},
        {L" /Register /Background /update=0006000500080000", true, true, 0x0006000500080000ull},
        {L" /Register /Background /update=0006000500080000 ", true, true, 0x0006000500080000ull},
        {L" /Register /Background /update=00060005000800", false, true, std::nullopt},     // 14 digits
        {L" /Register /Background /update=0006000500080000a", false, true, std::nullopt},  // 17 digits
        {L" /Register /Background /update=000600050008000g", false, true, std::nullopt},
        {L" /Register", false, false, std::nullopt},
        {L" /update=0006000500080000", false, false, 0x0006000500080000ull},
        {L" drawing.swl6", false, false, std::nullopt},
        {L"\t/Register\r\n  /Background\t/update=0006000500080000\n", true, true, 0x0006000500080000ull},
        {L"/Register/Background", false, false, std::nullopt},
        {L"/Register /Background /update=", false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = standin::ParseArguments(c.arguments);
        std::string shown(c.arguments, c.arguments + wcslen(c.arguments));
        EXPECT_EQ(parsed.valid, c.valid) << shown;
        EXPECT_EQ(parsed.registerRun, c.registerRun) << shown;
        // updateFrom is checked only for valid cases; the invalid cases still record what it
        // holds, as in the update-only case.
        if (c.valid) {
            EXPECT_EQ(parsed.updateFrom, c.update) << shown;
        }
    }
}

TEST(StandInApplication, RegistrationRunRegistersItsFileTypeAndEndsWithMinusTen) {
    // The file type's keys are the machine's: put back as they were.
    SavedRegistryTree extensionKey(HKEY_CLASSES_ROOT, L".swl6");
    SavedRegistryTree progIdKey(HKEY_CLASSES_ROOT, L"Sawline6.Drawing");
    ASSERT_TRUE(extensionKey.saved() && progIdKey.saved());
    // Removing both keys before the run means that finding them afterwards can only come from the
    // run itself.
    extensionKey.Remove();
    progIdKey.Remove();
    const std::wstring program = BuildFile(L"standin\\Sawline.exe");
    {
        ChildProcess run(program, L"/Register /Background /update=0006000500080000");
        ASSERT_TRUE(run.started()) << run.startError();
        DWORD exitCode = 0;
        ASSERT_TRUE(run.WaitForExit(20000, exitCode));
        // -10 is the exit code of a successful registration run.
        EXPECT_EQ(static_cast<int>(exitCode), -10);
    }
    winutil::RegistryKey extension = winutil::RegistryKey::Open(HKEY_CLASSES_ROOT, L".swl6");
    ASSERT_TRUE(extension);
    std::wstring progId, command;
    EXPECT_TRUE(winutil::ReadString(extension.get(), L"", progId));
    EXPECT_EQ(progId, L"Sawline6.Drawing");
    winutil::RegistryKey open = winutil::RegistryKey::Open(HKEY_CLASSES_ROOT, L"Sawline6.Drawing\\shell\\open\\command");
    ASSERT_TRUE(open);
    EXPECT_TRUE(winutil::ReadString(open.get(), L"", command));
    // The command must quote both the program path and the "%1" document argument.
    EXPECT_NE(command.find(L"Sawline.exe\" \"%1\""), std::wstring::npos) << "command names the program";

    // A malformed update argument is a failed run.
    ChildProcess bad(program, L"/Register /Background /update=12");
    DWORD exitCode = 0;
    ASSERT_TRUE(bad.WaitForExit(20000, exitCode));
    EXPECT_NE(static_cast<int>(exitCode), -10);
}

}  // namespace
