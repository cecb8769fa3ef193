// The removal on a sandbox tree and sandbox registry keys: what goes, what
// stays, and what is refused.
#include "uninstaller/removal.h"

#include "records/log_format.h"
#include "records/install_log.h"
#include "records/log_writer.h"
#include "support/hklm_values.h"
#include "support/host_link.h"
#include "support/registry_sandbox.h"
#include "support/temp_folder.h"
#include "winutil/files.h"
#include "winutil/handles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace uninstaller;
using formats::LogEntry;
using K = formats::LogEntryKind;
using testing_support::RegistrySandbox;
using testing_support::TempFolder;

namespace {

const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

using winutil::Exists;

void Touch(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(std::filesystem::path(path)) << "x";
    ::SetFileAttributesW(path.c_str(), attributes);
}

bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

void SetString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& text) {
    HKEY key = nullptr;
    ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    ::RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>((text.size() + 1) * 2));
    ::RegCloseKey(key);
}

std::wstring PendingRenames() {
    wchar_t buffer[16384] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t) * 2;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"";
    ::RegQueryValueExW(key, kPendingRenames, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    std::wstring all(buffer, size / sizeof(wchar_t));
    for (auto& c : all)
        if (c == L'\0') c = L'|';
    return all;
}

// An installed product in a temporary folder: the installation folder, a
// Start-menu folder, a desktop with the samples folder, shared data, and its
// registry entries in a key of the test's own.
class RemovalTest : public ::testing::Test {
protected:
    RemovalTest() {
        machine.programs = {programs};
        machine.desktops = {desktop};
        machine.dataRoots = {data, documents, desktop};
        machine.systemFolders = {temp / L"Program Files", programs, desktop, data, documents, L"C:\\windows"};
        for (const auto& folder : machine.systemFolders)
            if (folder != L"C:\\windows") std::filesystem::create_directories(std::filesystem::path(folder));
        registry.keys.uninstallKey = {HKEY_CURRENT_USER, keys.path() + L"\\Uninstall", L"Sawline 6"};
        registry.keys.makerRoot = HKEY_CURRENT_USER;
        registry.keys.makerKey = keys.path() + L"\\Quillon & Ferris";
        registry.productPathValue = L"Sawline 6 Path";
        registry.keys.classesRoot = HKEY_CURRENT_USER;
        registry.keys.classesKey = keys.path() + L"\\Classes";
        registry.fileTypes = {{L".swl6", L"Sawline6.Drawing"}};
    }
    Plan PlanOf(const std::list<LogEntry>& entries) const {
        return BuildPlan(entries, PlacesOf(install, menu, machine, entries), kKeyText, machine.systemFolders, install + L"\\Uninstall.exe",
                         install + L"\\Uninstall.ulog");
    }

    Outcome Remove(const std::list<LogEntry>& entries) {
        const Plan plan = PlanOf(entries);
        Remover remover(install, TrustedRoots(), registry);
        remover.Run(plan);
        remover.Finish(plan);
        return remover.outcome();
    }

    std::vector<std::wstring> TrustedRoots() const { return machine.systemFolders; }

    // Places every file of the installation, its shared data and samples in
    // the folders given (each below one of the machine's data roots, and
    // created by the installation from there down), and writes its log as
    // the setup program does; the entries come back through the log reader.
    std::list<LogEntry> Install() { return Install(shared, samples); }
    std::list<LogEntry> Install(const std::wstring& sharedFolder, const std::wstring& samplesFolder) {
        std::list<formats::LogEntry> entries;
        auto folder = [&](const std::wstring& path) {
            std::filesystem::create_directories(std::filesystem::path(path));
            entries.emplace_back(K::CreatedFolder, path, true, -1);
        };
        auto folderChain = [&](const std::wstring& path) {
            for (const std::wstring& root : machine.dataRoots) {
                if (path.compare(0, root.size() + 1, root + L"\\") != 0) continue;
                for (std::size_t end = path.find(L'\\', root.size() + 1);; end = path.find(L'\\', end + 1)) {
                    folder(path.substr(0, end));
                    if (end == std::wstring::npos) return;
                }
            }
            ADD_FAILURE() << "no data root holds " << testing::PrintToString(path);
        };
        auto file = [&](const std::wstring& path, int kind, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
            Touch(path, attributes);
            entries.emplace_back(K::InstalledFile, path, true, kind);
        };
        folder(temp / L"Program Files\\Quillon & Ferris");
        folder(install);
        folder(install + L"\\Lang");
        file(install + L"\\Lang\\Sawline_fr.lng", 0);
        file(install + L"\\Lang\\Sawline_en.lng", 0);
        file(install + L"\\Uninstall.exe", 2, FILE_ATTRIBUTE_READONLY);
        folderChain(sharedFolder);
        file(sharedFolder + L"\\Materials.sdb", 3);
        folderChain(samplesFolder);
        file(samplesFolder + L"\\Table.saw", 4);
        file(install + L"\\Sawline.exe", 1, FILE_ATTRIBUTE_READONLY);
        folder(programs + L"\\Quillon & Ferris");
        folder(menu);
        Touch(menu + L"\\Kerfline 6.05h.lnk");
        entries.emplace_back(K::MenuShortcut, menu + L"\\Kerfline 6.05h.lnk", true, -1);
        Touch(menu + L"\\Uninstall Kerfline.lnk");
        entries.emplace_back(K::UninstallShortcut, menu + L"\\Uninstall Kerfline.lnk", true, -1);
        Touch(desktop + L"\\Kerfline 6.05h.lnk");
        entries.emplace_back(K::DesktopShortcut, desktop + L"\\Kerfline 6.05h.lnk", true, -1);
        entries.emplace_back(K::UninstallKey, L"", true, -1);
        entries.emplace_back(K::FileTypes, L"", true, -1);

        SetString(HKEY_CURRENT_USER, registry.keys.uninstallKey.path(), L"UninstallString",
                  L"\"" + install + L"\\Uninstall.exe\"");
        SetString(HKEY_CURRENT_USER, registry.keys.makerKey, registry.productPathValue, install + L"\\Sawline.exe");
        SetString(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\.swl6", L"", L"Sawline6.Drawing");
        SetString(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\Sawline6.Drawing\\shell\\open\\command", L"",
                  L"\"" + install + L"\\Sawline.exe\" \"%1\"");

        const std::wstring logFile = install + L"\\Uninstall.ulog";
        EXPECT_TRUE(records::LogWriter().Write(logFile, records::InstallLog(), entries, install, menu, L"Kerfline 6.05h"));
        const records::InstallLog read = records::InstallLog::Read(logFile);
        EXPECT_EQ(read.entries().size(), entries.size());
        return read.entries().ToList();
    }

    const std::wstring kKeyText = records::UninstallKeyLogPath();
    TempFolder temp;
    RegistrySandbox keys;
    std::wstring programs = temp / L"Programs";
    std::wstring desktop = temp / L"Desktop";
    std::wstring data = temp / L"ProgramData";
    std::wstring documents = temp / L"Documents";
    MachineFolders machine;
    RegistryPlaces registry;
    std::wstring install = temp / L"Program Files\\Quillon & Ferris\\Kerfline 6";
    std::wstring menu = temp / L"Programs\\Quillon & Ferris\\Kerfline 6";
    std::wstring shared = temp / L"ProgramData\\Quillon & Ferris\\Sawline";
    std::wstring samples = temp / L"Desktop\\Kerfline Examples";
};

TEST_F(RemovalTest, EverythingGoesButTheSharedData) {
    const Outcome outcome = Remove(Install());

    for (const std::wstring& gone :
         {temp / L"Program Files\\Quillon & Ferris", temp / L"Programs\\Quillon & Ferris", samples,
          desktop + L"\\Kerfline 6.05h.lnk"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(Exists(shared + L"\\Materials.sdb"));
    // The roots of the machine stay, even when empty.
    for (const std::wstring& root : machine.systemFolders) EXPECT_TRUE(Exists(root)) << root;

    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, registry.keys.uninstallKey.path()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, registry.keys.makerKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\.swl6"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\Sawline6.Drawing"));

    EXPECT_EQ(outcome.keptFolders, std::vector<std::wstring>{shared});
    EXPECT_TRUE(outcome.scheduled.empty());
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_TRUE(outcome.refused.empty());
}

// A maker's payload with its shared data in the public documents and its
// samples below ProgramData: removed the same way as the demo's.
TEST_F(RemovalTest, AMakersDataFoldersGoLikeTheDemos) {
    const std::wstring makerShared = documents + L"\\Fugenwerk\\Shared Projects";
    const std::wstring makerSamples = data + L"\\Fugenwerk\\Planer\\Samples";
    const Outcome outcome = Remove(Install(makerShared, makerSamples));

    EXPECT_TRUE(Exists(makerShared + L"\\Materials.sdb"));
    EXPECT_EQ(outcome.keptFolders, std::vector<std::wstring>{makerShared});
    for (const std::wstring& gone : {makerSamples, data + L"\\Fugenwerk", temp / L"Program Files\\Quillon & Ferris"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const std::wstring& root : machine.systemFolders) EXPECT_TRUE(Exists(root)) << root;
    EXPECT_TRUE(outcome.refused.empty());
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_TRUE(outcome.scheduled.empty());
}

TEST_F(RemovalTest, FoldersHoldingTheUsersFilesStayQuietly) {
    std::list<LogEntry> entries = Install();
    Touch(install + L"\\Lang\\mine.txt");
    Touch(menu + L"\\Notes.lnk");
    const Outcome outcome = Remove(entries);
    EXPECT_TRUE(Exists(install + L"\\Lang\\mine.txt"));
    EXPECT_TRUE(Exists(menu + L"\\Notes.lnk"));
    EXPECT_FALSE(Exists(install + L"\\Lang\\Sawline_fr.lng"));
    EXPECT_FALSE(Exists(install + L"\\Uninstall.exe"));
    EXPECT_FALSE(Exists(install + L"\\Uninstall.ulog"));
    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_TRUE(outcome.scheduled.empty());
}

TEST_F(RemovalTest, CraftedLogRemovesNothingOutsideTheProduct) {
    Install();
    const std::wstring elsewhere = temp / L"Elsewhere";
    Touch(elsewhere + L"\\victim.txt");
    Touch(elsewhere + L"\\victim.lnk");
    Touch(elsewhere + L"\\sample.saw");
    Touch(data + L"\\root.sdb");
    const std::wstring windowsFile = L"C:\\windows\\win.ini";
    ASSERT_TRUE(Exists(windowsFile));
    const std::list<LogEntry> entries = {
        {K::InstalledFile, windowsFile, true, 0},
        {K::InstalledFile, L"C:\\windows\\system32\\kernel32.dll", true, 1},
        {K::CreatedFolder, L"C:\\windows\\system32", true, -1},
        {K::CreatedFolder, L"C:\\windows", true, -1},
        {K::InstalledFile, elsewhere + L"\\victim.txt", true, 0},
        {K::InstalledFile, install + L"\\..\\..\\..\\Elsewhere\\victim.txt", true, 0},
        {K::CreatedFolder, elsewhere, true, -1},
        {K::CreatedFolder, temp.path(), true, -1},
        {K::DesktopShortcut, elsewhere + L"\\victim.lnk", true, -1},
        // Shared data or samples outside the data roots, or in a root itself.
        {K::InstalledFile, elsewhere + L"\\sample.saw", true, 4},
        {K::InstalledFile, data + L"\\root.sdb", true, 4},
        {K::InstalledFile, install + L"\\Sawline.exe", true, 1},
    };
    std::list<LogEntry> withAbsent = entries;
    // Nothing there: nothing to tell about.
    withAbsent.push_back({K::InstalledFile, elsewhere + L"\\never-there.txt", true, 0});
    const Outcome outcome = Remove(withAbsent);

    EXPECT_TRUE(Exists(windowsFile));
    EXPECT_TRUE(Exists(L"C:\\windows\\system32\\kernel32.dll"));
    EXPECT_TRUE(Exists(elsewhere + L"\\victim.txt"));
    EXPECT_TRUE(Exists(elsewhere + L"\\victim.lnk"));
    EXPECT_TRUE(Exists(elsewhere + L"\\sample.saw"));
    EXPECT_TRUE(Exists(data + L"\\root.sdb"));
    EXPECT_TRUE(Exists(temp.path()));
    // What lies inside is still removed.
    EXPECT_FALSE(Exists(install + L"\\Sawline.exe"));
    EXPECT_EQ(outcome.refused.size(), entries.size() - 1);
    for (const LogEntry& entry : entries) {
        if (entry.path == install + L"\\Sawline.exe") continue;
        EXPECT_NE(std::find(outcome.refused.begin(), outcome.refused.end(), entry.path), outcome.refused.end())
            << entry.path;
    }
}

TEST_F(RemovalTest, HeldFileIsScheduledForTheNextRestartAndTheRestGoes) {
    testing_support::SavedMachineValue pending(kSessionManager, kPendingRenames);
    const std::list<LogEntry> entries = Install();
    const std::wstring held = install + L"\\Lang\\Sawline_fr.lng";
    {
        winutil::FileHandle holder(
            ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        const Outcome outcome = Remove(entries);

        // The held file, and the created folders that hold nothing else, go
        // at the next restart, in this order; the report names them.
        EXPECT_TRUE(Exists(held));
        EXPECT_EQ(outcome.scheduled, (std::vector<std::wstring>{held, install + L"\\Lang", install,
                                                                 temp / L"Program Files\\Quillon & Ferris"}));
        const std::wstring renames = PendingRenames();
        EXPECT_NE(renames.find(L"\\??\\" + held + L"||"), std::wstring::npos) << renames;
        EXPECT_NE(renames.find(L"\\??\\" + install + L"\\Lang||"), std::wstring::npos) << renames;
        EXPECT_LT(renames.find(held), renames.find(install + L"\\Lang|"));
        EXPECT_LT(renames.find(install + L"\\Lang|"), renames.find(install + L"|"));
        EXPECT_TRUE(outcome.failed.empty());
    }
    EXPECT_FALSE(Exists(install + L"\\Lang\\Sawline_en.lng"));
    EXPECT_FALSE(Exists(install + L"\\Sawline.exe"));
    EXPECT_FALSE(Exists(install + L"\\Uninstall.exe"));
    EXPECT_FALSE(Exists(menu));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, registry.keys.uninstallKey.path()));
}

// A file that cannot be moved into the journal (here its backups' folder
// is taken away under the removal) stays where it is and is reported as
// failed, never counted as already gone.
TEST_F(RemovalTest, AFileTheJournalCannotTakeStaysAndIsReported) {
    const std::list<LogEntry> entries = Install();
    const Plan plan = PlanOf(entries);
    Remover remover(install, TrustedRoots(), registry);
    const std::wstring journalParent = temp / L"journal-folder-gone";
    std::filesystem::create_directories(std::filesystem::path(journalParent));
    std::wstring journal;
    bool removedFolder = false;
    remover.StartJournal({journalParent, {HKEY_CURRENT_USER, keys.path() + L"\\Journals"}}, menu,
                         [&](std::uint32_t) {
                             // The first backup folder goes as soon as a
                             // record has made it.
                             if (removedFolder || journal.empty()) return;
                             for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(journal)))
                                 if (item.is_directory()) removedFolder = ::RemoveDirectoryW(item.path().c_str()) != 0;
                         });
    journal = remover.journalRegistration().folder;
    remover.Run(plan);
    ASSERT_TRUE(removedFolder);
    const std::vector<std::wstring> failed = remover.outcome().failed;
    ASSERT_FALSE(failed.empty());
    remover.Finish(plan);
    for (const std::wstring& file : failed) EXPECT_TRUE(Exists(file)) << file;
}

// A file another program holds without sharing: tried for a bounded time,
// then the user is asked. Retry, once the program is closed, goes on from
// that file; Cancel stops the removal there and leaves its journal to put
// back what went before.
TEST_F(RemovalTest, AFileInUseIsWaitedForThenRetriedOrCancelled) {
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "Retry" : "Cancel");
        const std::list<LogEntry> entries = Install();
        const std::wstring held = install + L"\\Lang\\Sawline_en.lng";
        winutil::FileHandle holder(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holder);
        const Plan plan = PlanOf(entries);
        Remover remover(install, TrustedRoots(), registry);
        const std::wstring journalParent = temp / (retry ? L"journal-retry" : L"journal-cancel");
        std::filesystem::create_directories(std::filesystem::path(journalParent));
        remover.StartJournal({journalParent, {HKEY_CURRENT_USER, keys.path() + L"\\Journals"}}, menu);
        const std::wstring journal = remover.journalRegistration().folder;
        std::vector<std::wstring> asked;
        std::vector<DWORD> waits;
        winutil::InUseServices services;
        services.sleep = [&](DWORD ms) { waits.push_back(ms); };
        remover.WaitForFilesInUse(
            [&](const std::wstring& path, const std::vector<std::wstring>&) {
                asked.push_back(path);
                if (retry) holder.reset();  // the program is closed
                return retry;
            },
            services);
        remover.Run(plan);
        EXPECT_EQ(asked, std::vector<std::wstring>{held});
        EXPECT_EQ(waits.size(), 8u);
        EXPECT_EQ(remover.cancelled(), !retry);
        const bool final = remover.Finish(plan);
        EXPECT_EQ(final, retry);
        if (retry) {
            EXPECT_FALSE(Exists(held));
            EXPECT_FALSE(Exists(install));
            EXPECT_TRUE(remover.outcome().scheduled.empty());
            EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, registry.keys.uninstallKey.path()));
        } else {
            // Stopped at the held file (the plan runs from the last change
            // back): what comes after it is still there, what went before
            // waits in the journal to be put back.
            EXPECT_TRUE(Exists(held));
            EXPECT_TRUE(Exists(install + L"\\Lang\\Sawline_fr.lng"));
            EXPECT_TRUE(Exists(install + L"\\Uninstall.exe"));
            EXPECT_FALSE(Exists(install + L"\\Sawline.exe"));
            EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, registry.keys.uninstallKey.path()));  // the keys come last
            EXPECT_TRUE(Exists(journal));
            holder.reset();
        }
    }
}

// A link inside the installation folder that leads out of it.
TEST_F(RemovalTest, FollowsNoLink) {
    if (!testing_support::HostLink::Available()) GTEST_SKIP() << "the link is made by the host's ln under Wine";
    Install();
    const std::wstring elsewhere = temp / L"Elsewhere";
    Touch(elsewhere + L"\\victim.txt");
    const std::wstring link = install + L"\\Linked";
    const testing_support::HostLink made(link, elsewhere);
    ASSERT_TRUE(made.made()) << "no link was made";
    ASSERT_TRUE(Exists(link + L"\\victim.txt"));

    const Outcome outcome = Remove({
        {K::CreatedFolder, link, true, -1},
        {K::InstalledFile, link + L"\\victim.txt", true, 0},
        {K::InstalledFile, install + L"\\Sawline.exe", true, 1},
    });
    EXPECT_TRUE(Exists(elsewhere + L"\\victim.txt"));
    EXPECT_FALSE(Exists(install + L"\\Sawline.exe"));
    EXPECT_EQ(outcome.refused, (std::vector<std::wstring>{link + L"\\victim.txt", link}));
}

// Another user's program that swaps a folder for a link to elsewhere the
// moment the remover has looked at the path and is about to delete: the
// file-system calls of the machine, with the swap made inside the first
// deletion below the folder.
class SwappingFileSystem : public FileSystem {
public:
    SwappingFileSystem(std::wstring folder, std::wstring elsewhere)
        : folder_(std::move(folder)), elsewhere_(std::move(elsewhere)) {}

    winutil::CheckedDeleteResult Delete(const std::wstring& path, bool folder) override {
        if (!link_ && path.size() > folder_.size() && path.compare(0, folder_.size() + 1, folder_ + L"\\") == 0) {
            // Emptied out of the way (a user may: the folder is theirs),
            // then a link of the same name.
            moved_ = folder_ + L".moved";
            EXPECT_TRUE(::MoveFileW(folder_.c_str(), moved_.c_str())) << ::GetLastError();
            link_ = std::make_unique<testing_support::HostLink>(folder_, elsewhere_);
            EXPECT_TRUE(link_->made());
        }
        return FileSystem::Delete(path, folder);
    }
    bool swapped() const { return link_ && link_->made(); }

private:
    std::wstring folder_, elsewhere_, moved_;
    std::unique_ptr<testing_support::HostLink> link_;
};

TEST_F(RemovalTest, AFolderSwappedForALinkAfterTheCheckLosesNothingElsewhere) {
    if (!testing_support::HostLink::Available()) GTEST_SKIP() << "the link is made by the host's ln under Wine";
    const struct {
        const char* what;
        std::wstring folder;  // swapped before its first file is deleted
        std::wstring file;    // a file of the log in it
    } cases[] = {
        {"samples folder", samples, L"Table.saw"},
        {"a folder of the installation", install + L"\\Lang", L"Sawline_en.lng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::list<LogEntry> entries = Install();
        const std::wstring elsewhere = temp / L"Elsewhere";
        // Files of the same names elsewhere, as the victims of a redirect.
        Touch(elsewhere + L"\\" + c.file);
        Touch(elsewhere + L"\\other.txt");

        SwappingFileSystem files(c.folder, elsewhere);
        const Plan plan = PlanOf(entries);
        Remover remover(install, TrustedRoots(), registry, &files);
        remover.Run(plan);
        remover.Finish(plan);
        ASSERT_TRUE(files.swapped());

        EXPECT_TRUE(Exists(elsewhere + L"\\" + c.file));
        EXPECT_TRUE(Exists(elsewhere + L"\\other.txt"));
        const std::vector<std::wstring>& refused = remover.outcome().refused;
        EXPECT_NE(std::find(refused.begin(), refused.end(), c.folder + L"\\" + c.file), refused.end());
        // The rest of the installation still goes.
        EXPECT_FALSE(Exists(install + L"\\Sawline.exe"));
        EXPECT_FALSE(Exists(menu));
    }
}

TEST_F(RemovalTest, RegistryEntriesOfAnotherInstallationStay) {
    const std::wstring other = L"C:\\Program Files\\Elsewhere\\Kerfline 6";
    const struct {
        const char* what;
        std::wstring uninstallString;  // empty: no key
        std::wstring productPath;      // empty: no value
        bool otherMakerValue;
        RemovalResult keyResult;
        RemovalResult pathResult;
        bool makerKeyStays;
    } cases[] = {
        {"ours, quoted", L"\"" + install + L"\\Uninstall.exe\"", install + L"\\Sawline.exe", false,
         RemovalResult::Removed, RemovalResult::Removed, false},
        {"ours, unquoted", install + L"\\Uninstall.exe", install + L"\\Sawline.exe", true, RemovalResult::Removed,
         RemovalResult::Removed, true},
        {"another installation's", L"\"" + other + L"\\Uninstall.exe\"", other + L"\\Sawline.exe", false,
         RemovalResult::Refused, RemovalResult::Refused, true},
        {"nothing there", L"", L"", false, RemovalResult::Absent, RemovalResult::Absent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, (keys.path() + L"\\Uninstall").c_str());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, registry.keys.makerKey.c_str());
        if (!c.uninstallString.empty()) {
            SetString(HKEY_CURRENT_USER, registry.keys.uninstallKey.path(), L"UninstallString", c.uninstallString);
            // The values the Programs list shows go with the key.
            SetString(HKEY_CURRENT_USER, registry.keys.uninstallKey.path(), L"InstallLocation", install);
            SetString(HKEY_CURRENT_USER, registry.keys.uninstallKey.path(), L"InstallDate", L"20261213");
        }
        if (!c.productPath.empty())
            SetString(HKEY_CURRENT_USER, registry.keys.makerKey, registry.productPathValue, c.productPath);
        if (c.otherMakerValue) SetString(HKEY_CURRENT_USER, registry.keys.makerKey, L"Fugenwerk 2 Path", L"C:\\F\\F.exe");

        Remover remover(install, TrustedRoots(), registry);
        EXPECT_EQ(remover.RemoveUninstallKey(), c.keyResult);
        EXPECT_EQ(remover.RemoveProductPath(), c.pathResult);
        EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, registry.keys.uninstallKey.path()), c.keyResult == RemovalResult::Refused);
        EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, registry.keys.makerKey), c.makerKeyStays);
    }
}

TEST_F(RemovalTest, WhatIsNotWhereTheLogSays) {
    std::filesystem::create_directories(std::filesystem::path(install + L"\\Sawline.exe"));
    Touch(install + L"\\Lang");
    Remover remover(install, TrustedRoots(), registry);
    // A folder named as a file is no file to remove; a file named as a folder
    // is no folder; a path with nothing there is no failure.
    EXPECT_EQ(remover.RemoveFile(install + L"\\Sawline.exe"), RemovalResult::Refused);
    EXPECT_EQ(remover.RemoveFolder(install + L"\\Lang"), RemovalResult::Failed);
    EXPECT_EQ(remover.RemoveFile(install + L"\\Missing.dll"), RemovalResult::Absent);
    EXPECT_EQ(remover.RemoveFolder(install + L"\\Missing"), RemovalResult::Absent);
    EXPECT_EQ(remover.RemoveFile(temp / L"Nowhere\\Missing.dll"), RemovalResult::Absent);
    EXPECT_TRUE(Exists(install + L"\\Sawline.exe"));
    EXPECT_TRUE(Exists(install + L"\\Lang"));
}

TEST_F(RemovalTest, FileTypeTakenOverByAnotherProgramKeepsItsExtension) {
    SetString(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\.swl6", L"", L"Other.Drawing");
    SetString(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\Sawline6.Drawing", L"", L"Sawline drawing");
    Remover remover(install, TrustedRoots(), registry);
    EXPECT_EQ(remover.RemoveFileTypes(), RemovalResult::Removed);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\.swl6"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, registry.keys.classesKey + L"\\Sawline6.Drawing"));
    EXPECT_EQ(remover.RemoveFileTypes(), RemovalResult::Absent);
}

}  // namespace
