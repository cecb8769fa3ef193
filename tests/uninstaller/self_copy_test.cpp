// The uninstaller's temporary copy: nothing may take its place between its
// writing and its start, its folder keeps others out, and it lives where a
// removal at the next restart cannot be pointed elsewhere.
#include "uninstaller/self_copy.h"

#include "app/exit_codes.h"

#include "support/process_driver.h"
#include "support/temp_folder.h"
#include "winutil/paths.h"
#include "winutil/security.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <optional>
#include <thread>

using namespace uninstaller;
using testing_support::BuildFile;
using testing_support::TempFolder;

namespace {

std::wstring Probe(const wchar_t* name) { return BuildFile(std::wstring(L"tests\\copy_probe_") + name + L".exe"); }

DWORD RunToEnd(TemporaryCopy& copy) {
    PROCESS_INFORMATION info{};
    if (!copy.Start(L"", info)) return 0xFFFFFFFF;
    winutil::KernelHandle process(info.hProcess), thread(info.hThread);
    DWORD exitCode = 0xFFFFFFFE;
    if (::WaitForSingleObject(process.get(), 20000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.get(), &exitCode);
    return exitCode;
}

// What another user's program (a file watcher that acts the moment the copy
// is written) tries before the copy starts; each must fail, and the copy
// that starts must be the uninstaller's.
TEST(TemporaryCopy, NothingTakesItsPlaceBeforeItStarts) {
    const std::wstring evil = Probe(L"evil");
    const struct {
        const char* what;
        std::function<bool(const TemporaryCopy&, const std::wstring& scratch)> attack;
    } attacks[] = {
        {"rename a program over the copy",
         [&](const TemporaryCopy& copy, const std::wstring& scratch) {
             const std::wstring own = scratch + L"\\own.exe";
             ::CopyFileW(evil.c_str(), own.c_str(), FALSE);
             return ::MoveFileExW(own.c_str(), copy.path().c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
         }},
        {"write into the copy",
         [](const TemporaryCopy& copy, const std::wstring&) {
             winutil::FileHandle file(::CreateFileW(copy.path().c_str(), GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
             return static_cast<bool>(file);
         }},
        {"delete the copy",
         [](const TemporaryCopy& copy, const std::wstring&) { return ::DeleteFileW(copy.path().c_str()) != FALSE; }},
        {"move the folder away to put another in its place",
         [](const TemporaryCopy& copy, const std::wstring& scratch) {
             return ::MoveFileExW(copy.folder().c_str(), (scratch + L"\\moved").c_str(), 0) != FALSE;
         }},
    };
    for (const auto& a : attacks) {
        SCOPED_TRACE(a.what);
        TempFolder base, scratch;
        std::optional<TemporaryCopy> copy = TemporaryCopy::Make(Probe(L"good"), base.path());
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(winutil::FileName(copy->path()), L"copy_probe_good.exe");
        EXPECT_EQ(copy->folder().rfind(base.path() + L"\\qu_uninstall_", 0), 0u) << copy->folder();
        EXPECT_FALSE(a.attack(*copy, scratch.path())) << "the attack succeeded";
        EXPECT_EQ(RunToEnd(*copy), 21u) << "not the uninstaller's copy ran";
    }
}

// The copy's folder gets an access list of its own: the folder the copies
// live in lets its users read (on Windows, %TEMP% also lets them write);
// nothing of that is inherited. Wine keeps no access lists, but it does
// turn what it is given into the folder's mode: without the descriptor the
// folder would read back with an entry for Everyone.
TEST(TemporaryCopy, FolderHasAnAccessListOfItsOwn) {
    EXPECT_EQ(winutil::DescriptorToSddl(winutil::AdministratorsOnlyDescriptor().get(),
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
              L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");

    TempFolder base;
    std::optional<TemporaryCopy> copy = TemporaryCopy::Make(Probe(L"good"), base.path());
    ASSERT_TRUE(copy.has_value());
    const std::wstring folder = copy->folder();
    copy.reset();  // the holds end; the folder stays
    winutil::FileHandle handle(::CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(handle);
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_EQ(::GetSecurityInfo(handle.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &raw),
              static_cast<DWORD>(ERROR_SUCCESS));
    winutil::SecurityDescriptorHandle descriptor(raw);
    const std::wstring sddl = winutil::DescriptorToSddl(descriptor.get());
    for (const wchar_t* others : {L";WD)", L";BU)", L";AU)", L";IU)"})
        EXPECT_EQ(sddl.find(others), std::wstring::npos) << winutil::DescriptorToSddl(descriptor.get());
    EXPECT_FALSE(winutil::LetsOthersWrite(descriptor.get()));
}

// The original ends with the code the copy hands over once it reached the
// original's own files (a removal that left files for the next restart:
// 3010), or with the copy's own exit code when the copy ends first.
TEST(HandOff, TheOriginalEndsWithTheCodeHandedOverOrTheCopysOwn) {
    struct Row {
        const char* what;
        std::optional<int> handedOver;  // none: the copy ends without
        int expected;
    };
    const Row rows[] = {
        {"restart needed", app::kExitRestartNeeded, app::kExitRestartNeeded},
        {"removed", app::kExitDone, app::kExitDone},
        {"the copy ends first", std::nullopt, 21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const HandOff handOff = MakeHandOff();
        ASSERT_TRUE(handOff.done);
        ASSERT_TRUE(handOff.outcome);
        winutil::KernelHandle copy;
        std::thread hander;
        if (row.handedOver) {
            // A copy that goes on running after it handed over: this process.
            HANDLE self = nullptr;
            ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                                          SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0));
            copy.reset(self);
            hander = std::thread([&] { HandOver(handOff.done.get(), handOff.outcome.get(), *row.handedOver); });
        } else {
            STARTUPINFOW startup{sizeof startup};
            PROCESS_INFORMATION info{};
            std::wstring command = L"\"" + Probe(L"good") + L"\"";
            ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                         &info));
            ::CloseHandle(info.hThread);
            copy.reset(info.hProcess);
        }
        EXPECT_EQ(AwaitHandOver(handOff, copy.get()), row.expected);
        if (hander.joinable()) hander.join();
    }
}

TEST(TemporaryCopy, FailsWithoutAProgramAndLeavesNothing) {
    TempFolder base;
    EXPECT_FALSE(TemporaryCopy::Make(base / L"missing.exe", base.path()).has_value());
    EXPECT_FALSE(TemporaryCopy::Make(Probe(L"good"), base / L"no such folder").has_value());
    WIN32_FIND_DATAW data;
    winutil::FindHandle find(::FindFirstFileW((base / L"qu_uninstall_*").c_str(), &data));
    EXPECT_FALSE(find) << "left behind";
}

// The copies go where users may add their own entries but not rename or
// remove an administrator's: a removal at the next restart, which acts by
// name with the system's rights, then finds what was put there.
TEST(TemporaryCopy, LivesInTheSystemsTemporaryFolder) {
    bool restartRemoval = false;
    const std::wstring base = CopyBaseFolder(restartRemoval);
    wchar_t windows[MAX_PATH + 1] = {};
    ASSERT_NE(::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
    EXPECT_TRUE(winutil::PathsEqualIgnoringCase(base, std::wstring(windows) + L"\\Temp")) << base;
    EXPECT_TRUE(restartRemoval);
}

}  // namespace
