// The product's Uninstall entry, the product path value, the registration
// run and the shell links, against keys and folders of the test's own.

#include "engine/registration.h"
#include "engine/shortcuts.h"
#include "records/journal.h"

#include "support/journal_sandbox.h"
#include "support/registry_sandbox.h"
#include "support/temp_folder.h"
#include "winutil/handles.h"
#include "winutil/registry.h"

#include <gtest/gtest.h>

#include <shobjidl.h>
#include <shlobj.h>

namespace {

using testing_support::RegistrySandbox;
using testing_support::TempFolder;

std::vector<engine::RegistryValue> Values() {
    return engine::UninstallEntryValues(L"Kerfline 6.05h", L"C:\\P Q\\Uninstall.exe", L"C:\\P Q\\Sawline.exe", 2,
                                        {L"C:\\P Q", 5000, L"20261213"});
}

std::wstring ReadText(HKEY root, const std::wstring& key, const std::wstring& name) {
    std::wstring text;
    winutil::RegistryKey k = winutil::RegistryKey::Open(root, key);
    if (k) winutil::ReadString(k.get(), name, text);
    return text;
}

TEST(UninstallEntry, NewKeyIsCreatedWithItsValuesAndRecordedForDeletion) {
    RegistrySandbox sandbox;
    const std::wstring parent = sandbox.path() + L"\\Uninstall";
    winutil::RegistryKey::Create(HKEY_CURRENT_USER, parent);
    const records::UninstallKeyLocation location{HKEY_CURRENT_USER, parent, L"Sawline 6"};
    const records::InstallLog earlier;
    records::Journal log(earlier);
    TempFolder temp;
    testing_support::JournalSandbox journals(temp.path());
    journals.Start(log, temp / L"P Q");
    log.SetProductKeys({location});

    ASSERT_TRUE(engine::WriteUninstallEntry(location, Values(), log));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries().back().kind, formats::LogEntryKind::UninstallKey);
    EXPECT_TRUE(log.entries().back().done);
    EXPECT_FALSE(log.pending());
    const std::wstring key = parent + L"\\Sawline 6";
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"UninstallString"), L"\"C:\\P Q\\Uninstall.exe\"");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"DisplayIcon"), L"C:\\P Q\\Sawline.exe,0");
    DWORD language = 0, size = sizeof language;
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"QuLanguage", RRF_RT_REG_DWORD, nullptr, &language,
                             &size),
              ERROR_SUCCESS);
    EXPECT_EQ(language, 2u);
    // What the Programs list shows besides the name: place, date and size.
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"InstallLocation"), L"C:\\P Q");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"InstallDate"), L"20261213");
    DWORD kb = 0;
    size = sizeof kb;
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"EstimatedSize", RRF_RT_REG_DWORD, nullptr, &kb, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(kb, 5u);

    log.Rollback();
    EXPECT_FALSE(winutil::RegistryKey::Open(HKEY_CURRENT_USER, key));
}

TEST(UninstallEntry, ExistingKeyIsOverwrittenValueByValueAndKeepsOthers) {
    RegistrySandbox sandbox;
    const std::wstring parent = sandbox.path() + L"\\Uninstall";
    const std::wstring key = parent + L"\\Sawline 6";
    {
        winutil::RegistryKey k = winutil::RegistryKey::Create(HKEY_CURRENT_USER, key);
        const std::wstring old = L"Kerfline 6.05g", extra = L"kept";
        ::RegSetValueExW(k.get(), L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(old.c_str()),
                         static_cast<DWORD>((old.size() + 1) * 2));
        ::RegSetValueExW(k.get(), L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(extra.c_str()),
                         static_cast<DWORD>((extra.size() + 1) * 2));
    }
    const records::UninstallKeyLocation location{HKEY_CURRENT_USER, parent, L"Sawline 6"};
    const records::InstallLog earlier;
    records::Journal log(earlier);
    TempFolder temp;
    testing_support::JournalSandbox journals(temp.path());
    journals.Start(log, temp / L"P Q");
    log.SetProductKeys({location});
    ASSERT_TRUE(engine::WriteUninstallEntry(location, Values(), log));
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"DisplayName"), L"Kerfline 6.05h");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"Comments"), L"kept");
    // Recorded as there before, with its values: an undo gives them back.
    log.Rollback();
    EXPECT_TRUE(log.Problems().empty());
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"DisplayName"), L"Kerfline 6.05g");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"Comments"), L"kept");
}

TEST(UninstallEntry, MissingUninstallKeyRecordsNothing) {
    RegistrySandbox sandbox;
    const records::UninstallKeyLocation location{HKEY_CURRENT_USER, sandbox.path() + L"\\Missing", L"Sawline 6"};
    const records::InstallLog earlier;
    records::Journal log(earlier);
    TempFolder temp;
    testing_support::JournalSandbox journals(temp.path());
    journals.Start(log, temp / L"P Q");
    EXPECT_FALSE(engine::WriteUninstallEntry(location, Values(), log));
    EXPECT_TRUE(log.entries().empty());
    log.Commit();
    EXPECT_FALSE(winutil::RegistryKey::Open(HKEY_CURRENT_USER, sandbox.path() + L"\\Missing"));
}

TEST(ProductPath, CreatesTheMakersKeyOrRaises) {
    RegistrySandbox sandbox;
    const std::wstring maker = sandbox.path() + L"\\Quillon & Ferris";
    engine::WriteProductPath(HKEY_CURRENT_USER, maker, L"Sawline 6 Path", L"C:\\P Q\\Sawline.exe");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, maker, L"Sawline 6 Path"), L"C:\\P Q\\Sawline.exe");
    // A key name longer than the registry takes.
    EXPECT_THROW(engine::WriteProductPath(HKEY_CURRENT_USER, sandbox.path() + L"\\" + std::wstring(300, L'k'),
                                          L"Sawline 6 Path", L"C:\\P Q\\Sawline.exe"),
                 std::system_error);
}

TEST(RegistrationRun, ReportsTheExitCodeAndTakesTheMutexBack) {
    const std::wstring name = L"QuRegistrationRunTest_" + std::to_wstring(::GetCurrentProcessId());
    winutil::NamedMutex mutex(name, true, false);
    ASSERT_TRUE(mutex.owned());
    struct Row {
        std::wstring program;
        const wchar_t* commandLine;
        bool started;
        DWORD exitCode;
    };
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    const Row rows[] = {
        {cmd, L"cmd.exe /c exit -10", true, engine::kRegisteredExitCode},
        {cmd, L"cmd.exe /c exit 0", true, 0},
        {L"C:\\no such folder\\Sawline.exe", L"\"C:\\no such folder\\Sawline.exe\" /Register /Background", false, 0},
        // The program named apart is the one run, whatever the line's first word says.
        {cmd, L"C:\\no\\such.exe /c exit 0", true, 0},
    };
    for (const auto& r : rows) {
        DWORD exitCode = 12345;
        EXPECT_EQ(engine::RunRegistration(r.program, r.commandLine, L"", mutex, exitCode), r.started);
        EXPECT_EQ(exitCode, r.exitCode);
        EXPECT_TRUE(mutex.owned());
    }
}

struct LinkInfo {
    std::wstring target, workingFolder;
};

LinkInfo ReadLink(const std::wstring& path) {
    LinkInfo info;
    winutil::ComApartment apartment;
    winutil::ComPtr<IShellLinkW> link;
    winutil::ComPtr<IPersistFile> file;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.put()))) ||
        FAILED(link.As(file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
        return info;
    wchar_t buffer[MAX_PATH] = {};
    link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
    info.target = buffer;
    buffer[0] = L'\0';
    link->GetWorkingDirectory(buffer, MAX_PATH);
    info.workingFolder = buffer;
    return info;
}

TEST(Shortcut, LinkNamesTargetAndWorkingFolder) {
    TempFolder temp;
    const std::wstring target = temp.WriteFile(L"Sawline.exe", "MZ");
    std::wstring link;
    ASSERT_EQ(engine::CreateShortcut(target, temp.path(), L"Kerfline 6.05h", &link), S_OK);
    EXPECT_EQ(link, temp / L"Kerfline 6.05h.lnk");
    LinkInfo info = ReadLink(link);
    EXPECT_EQ(info.target, target);
    EXPECT_EQ(info.workingFolder, temp.path());

    // Without a name: the target's name without extension; an existing link is replaced.
    const std::wstring other = temp.WriteFile(L"Uninstall.exe", "MZ");
    ASSERT_EQ(engine::CreateShortcut(other, temp.path(), L"", &link), S_OK);
    EXPECT_EQ(link, temp / L"Uninstall.lnk");
    ASSERT_EQ(engine::CreateShortcut(other, temp.path(), L"Kerfline 6.05h", nullptr), S_OK);
    EXPECT_EQ(ReadLink(temp / L"Kerfline 6.05h.lnk").target, other);
}

TEST(Shortcut, RefusesPlacesThatAreNotFullPaths) {
    TempFolder temp;
    const std::wstring target = temp.WriteFile(L"Sawline.exe", "MZ");
    std::wstring link = L"unchanged";
    EXPECT_EQ(engine::CreateShortcut(target, L"", L"Kerfline", &link), E_INVALIDARG);  // no desktop found
    EXPECT_EQ(engine::CreateShortcut(target, L"Relative\\Menu", L"Kerfline", &link), E_INVALIDARG);
    EXPECT_EQ(engine::CreateShortcut(L"Sawline.exe", temp.path(), L"Kerfline", &link), E_INVALIDARG);  // no folder to work in
    EXPECT_EQ(engine::CreateShortcut(target, temp.path(), std::wstring(MAX_PATH, L'k'), &link), E_INVALIDARG);  // too long
    EXPECT_EQ(link, L"unchanged");
    // The shell link object's own failure comes back as it is.
    const HRESULT missing = engine::CreateShortcut(target, temp / L"missing folder", L"Kerfline", &link);
    EXPECT_TRUE(FAILED(missing) && missing != E_INVALIDARG) << std::hex << missing;
    EXPECT_EQ(link, L"unchanged");
}

TEST(Shortcut, DesktopFallsBackToTheUsersDesktop) {
    const auto lookup = [](std::wstring common, std::wstring user) {
        return engine::ShellFolderLookup([=](int csidl) {
            return csidl == CSIDL_COMMON_DESKTOPDIRECTORY ? common : csidl == CSIDL_DESKTOPDIRECTORY ? user : L"";
        });
    };
    EXPECT_EQ(engine::DesktopFolder(lookup(L"C:\\Public\\Desktop", L"C:\\Me\\Desktop")), L"C:\\Public\\Desktop");
    EXPECT_EQ(engine::DesktopFolder(lookup(L"", L"C:\\Me\\Desktop")), L"C:\\Me\\Desktop");
    EXPECT_EQ(engine::DesktopFolder(lookup(L"", L"")), L"");
}

}  // namespace
