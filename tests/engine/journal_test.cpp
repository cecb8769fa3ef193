#include "engine/folder_creation.h"
#include "formats/journal_records.h"
#include "records/journal.h"
#include "records/journal_file.h"
#include "records/journal_recovery.h"
#include "records/journal_rules.h"
#include "records/registry_snapshot.h"
#include "records/uninstall_log.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"

#include "support/journal_sandbox.h"
#include "support/registry_sandbox.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <system_error>

using formats::LogEntryKind;
using formats::RegistryTree;
using records::TemporaryFile;
using records::UninstallKeyLocation;
using records::InstallLog;
using records::Journal;
using testing_support::JournalSandbox;
using testing_support::TempFolder;

namespace {

using K = LogEntryKind;

// The journal told of each folder made, as the installation tells it.
engine::FolderHooks JournalFolders(Journal& journal) {
    return {[&journal](const std::wstring& folder) { journal.RecordFolder(folder); },
            [&journal](const std::wstring&, bool created) { journal.SettleFolder(created); }};
}

// A file recorded, then its missing folders made, as the installation does
// before it writes the file.
records::JournalStep RecordFile(Journal& journal, const std::wstring& path, std::int32_t tag, bool copy) {
    records::JournalStep step = journal.RecordFile(path, tag, copy);
    engine::CreateFolderChain(winutil::ParentFolder(path), JournalFolders(journal));
    return step;
}

// The file an installation creates at path, as the extraction creates it:
// through a handle whose identity the journal takes first.
void Place(records::JournalStep& step, const std::wstring& path, const std::string& content) {
    winutil::FileHandle made(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(made) << ::GetLastError();
    step.KeepCreated(made.get());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(made.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
}

std::string ReadHeld(const std::wstring& path);

// Where the journal put the earlier content of the file at path (empty:
// its record names none), from the journal's own records.
std::wstring BackupOf(const Journal& journal, const std::wstring& path) {
    if (journal.disk() == nullptr) return std::wstring();
    const auto contents = formats::journal::DecodeJournal(
        ReadHeld(journal.disk()->folder() + L"\\" + records::kJournalFileName));
    std::wstring backup;
    for (const auto& record : contents.records)
        if (record.type == formats::journal::RecordType::FilePlaced && formats::journal::PathText(record.path) == path)
            backup = formats::journal::PathText(record.backup);
    return backup.empty() ? backup : journal.disk()->PathOf(backup);
}

const wchar_t kUninstallParent[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a file that this process holds open for writing or deleting: the
// reader must share both.
std::string ReadHeld(const std::wstring& path) {
    winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (file && ::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    return content;
}

void WriteAll(const std::wstring& path, const std::string& content) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out << content;
}

using winutil::Exists;

// A product key of the test's own under the real HKLM Uninstall key,
// removed when the test ends.
class TestProductKey {
public:
    TestProductKey() {
        static unsigned counter = 0;
        location.root = HKEY_LOCAL_MACHINE;
        location.parent = kUninstallParent;
        location.name = L"QuRecordsTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
        Remove();
    }
    ~TestProductKey() { Remove(); }

    std::wstring Path() const { return location.path(); }
    HKEY Create() const {
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        return key;
    }
    bool Present() const {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        ::RegCloseKey(key);
        return true;
    }
    RegistryTree Tree() const {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
        RegistryTree tree = records::CaptureRegistryTree(key);
        ::RegCloseKey(key);
        return tree;
    }
    void Remove() const { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, Path().c_str()), ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, Path().c_str()); }

    UninstallKeyLocation location;
};

void SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetDword(HKEY key, const wchar_t* name, DWORD value) {
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

HKEY Subkey(HKEY parent, const wchar_t* name) {
    HKEY key = nullptr;
    ::RegCreateKeyExW(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

// Points the temporary folder of this process elsewhere for a while.
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const std::wstring& folder) {
        for (const wchar_t* name : {L"TMP", L"TEMP"}) {
            wchar_t old[32768] = {};
            DWORD n = ::GetEnvironmentVariableW(name, old, 32768);
            saved_.emplace_back(name, n ? std::optional<std::wstring>(old) : std::nullopt);
            ::SetEnvironmentVariableW(name, folder.c_str());
        }
    }
    ~TemporaryFolderOverride() {
        for (const auto& [name, value] : saved_) ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }

private:
    std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

std::size_t FilesIn(const std::wstring& folder) {
    std::size_t count = 0;
    for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(folder))) {
        (void)item;
        ++count;
    }
    return count;
}

TEST(TemporaryFile, BackupsAreHeldAndDeleteThemselves) {
    TempFolder temp;
    TempFolder privateTemp;
    TemporaryFolderOverride useIt(privateTemp.path() + L"\\");
    std::error_code error;
    {
        TemporaryFile fresh = TemporaryFile::Create(error);
        ASSERT_TRUE(fresh) << error.message();
        EXPECT_EQ(fresh.path().substr(0, privateTemp.path().size() + 3), privateTemp.path() + L"\\qu");
        EXPECT_EQ(ReadHeld(fresh.path()), "");
    }
    EXPECT_EQ(FilesIn(privateTemp.path()), 0u);  // dropped: gone

    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    const std::wstring source = temp.WriteFile(L"app.exe", "content");
    ASSERT_TRUE(::SetFileAttributesW(source.c_str(), attributes));
    for (bool copy : {true, false}) {
        TemporaryFile backup = TemporaryFile::BackUp(source, copy, error);
        ASSERT_TRUE(backup) << copy << " " << error.message();
        EXPECT_EQ(Exists(source), copy);
        EXPECT_EQ(ReadHeld(backup.path()), "content");
        EXPECT_EQ(::GetFileAttributesW(backup.path().c_str()), attributes);
        if (copy) {
            EXPECT_EQ(::GetFileAttributesW(source.c_str()), attributes);
        }
        // Nobody else may change, replace or delete a held backup.
        winutil::FileHandle writer(::CreateFileW(backup.path().c_str(), GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(writer) << copy;
        EXPECT_FALSE(::DeleteFileW(backup.path().c_str())) << copy;
        EXPECT_FALSE(::MoveFileExW(backup.path().c_str(), (temp / L"swapped").c_str(), MOVEFILE_COPY_ALLOWED)) << copy;
        if (!copy) {
            ASSERT_TRUE(backup.RestoreTo(source, error)) << error.message();
            EXPECT_FALSE(backup);
            EXPECT_EQ(ReadAll(source), "content");
            EXPECT_EQ(::GetFileAttributesW(source.c_str()), attributes);
        }
    }
    EXPECT_EQ(FilesIn(privateTemp.path()), 0u);

    // A failed backup leaves nothing behind.
    EXPECT_FALSE(TemporaryFile::BackUp(temp / L"missing.dll", false, error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(TemporaryFile::BackUp(temp / L"missing.dll", true, error));
    EXPECT_EQ(FilesIn(privateTemp.path()), 0u);
    ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A restore never writes through another name of the file in place (a
// hard link made to a file elsewhere): that file keeps its bytes and its
// attributes (a read-only mark is the file's, shared by its names), and the
// target gets a file of its own. Both kinds of backup: one adopted from a
// journal's folder (written into place) and a copy.
TEST(TemporaryFile, RestoreNeverWritesThroughAnotherNameOfTheTarget) {
    struct Row {
        bool adopted;
        DWORD otherAttributes;
    };
    for (const Row row : {Row{false, FILE_ATTRIBUTE_ARCHIVE}, Row{true, FILE_ATTRIBUTE_ARCHIVE},
                          Row{false, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
                          Row{true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
        SCOPED_TRACE(testing::Message() << "adopted " << row.adopted << ", attributes " << row.otherAttributes);
        TempFolder temp;
        const std::wstring target = temp / L"settings.ini", other = temp / L"elsewhere.ini";
        WriteAll(target, "earlier");
        std::error_code error;
        TemporaryFile backup;
        if (row.adopted) {
            ASSERT_TRUE(::CopyFileW(target.c_str(), (temp / L"b00000001.bak").c_str(), TRUE));
            backup = TemporaryFile::Adopt(temp / L"b00000001.bak", error);
        } else {
            backup = TemporaryFile::BackUpAs(target, true, temp / L"b00000001.bak", error);
        }
        ASSERT_TRUE(backup) << error.message();
        ASSERT_TRUE(::DeleteFileW(target.c_str()));
        WriteAll(other, "another program's");
        ASSERT_TRUE(::SetFileAttributesW(other.c_str(), row.otherAttributes));
        if (!::CreateHardLinkW(target.c_str(), other.c_str(), nullptr)) {
            GTEST_SKIP() << "no hard links here: " << ::GetLastError();
        }
        ASSERT_TRUE(backup.RestoreTo(target, error)) << error.message();
        EXPECT_EQ(ReadAll(target), "earlier");
        EXPECT_EQ(ReadAll(other), "another program's");
        // The archive mark may come with the name that went.
        constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
        EXPECT_EQ(::GetFileAttributesW(other.c_str()) & kKept, row.otherAttributes & kKept);
        winutil::FileHandle restored(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        ASSERT_TRUE(::GetFileInformationByHandle(restored.get(), &info));
        EXPECT_EQ(info.nNumberOfLinks, 1u);
        restored.reset();
        ::SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

TEST(Rollback, FileHeldWithoutDeleteSharingIsCopiedAndComesBack) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"Sawline.exe", "earlier program");
    // Another program holds it: others may read and write, not delete.
    winutil::FileHandle holder(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    step = RecordFile(log, file, 1, false);
    EXPECT_FALSE(step.backupError()) << step.backupError().message();
    ASSERT_FALSE(BackupOf(log, file).empty());
    EXPECT_EQ(ReadHeld(BackupOf(log, file)), "earlier program");
    WriteAll(file, "new program");  // overwritten in place
    step.Complete(true);
    holder.reset();

    log.Rollback();
    EXPECT_EQ(ReadAll(file), "earlier program");
    EXPECT_TRUE(log.Problems().empty());
}

TEST(Rollback, FileThatCannotBeBackedUpIsReportedAndKept) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"Sawline.exe", "earlier program");
    // Held without any sharing: neither moved nor read.
    winutil::FileHandle holder(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    step = RecordFile(log, file, 1, false);
    EXPECT_TRUE(step.backupError());
    EXPECT_FALSE(Exists(BackupOf(log, file)));
    step.Complete(false);  // the caller fails the file instead of writing it
    holder.reset();
    log.Rollback();
    EXPECT_EQ(ReadAll(file), "earlier program");
    EXPECT_TRUE(log.Problems().empty());

    // A file that simply is not there needs no backup.
    journals.Start(log, temp.path());
    step = RecordFile(log, temp / L"new.dll", 0, false);
    EXPECT_FALSE(step.backupError());
    log.Rollback();
}

TEST(Rollback, FailedRestoreKeepsTheBackupAndNamesIt) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"Sawline.exe", "earlier program");
    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    const records::JournalRegistration run = log.disk()->registration();
    step = RecordFile(log, file, 1, false);
    const std::wstring backup = BackupOf(log, file);
    ASSERT_FALSE(backup.empty());
    Place(step, file, "new program");
    step.Complete(true);
    // The new file is held by a program that shares nothing: it can be
    // neither deleted nor replaced.
    winutil::FileHandle holder(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    log.Rollback();
    holder.reset();
    ASSERT_FALSE(log.Problems().empty());
    bool named = false;
    for (const auto& text : log.Problems()) named |= text.find(backup) != std::wstring::npos;
    EXPECT_TRUE(named);
    EXPECT_EQ(ReadAll(backup), "earlier program");  // kept, not lost
    EXPECT_EQ(ReadAll(file), "new program");

    // The journal stays with it, registered: the next start puts it back.
    ASSERT_EQ(records::RegisteredJournals(journals.registry()).size(), 1u);
    records::RecoveryTarget target;
    target.places.windowsFolder = L"C:\\Windows";
    target.registry = journals.registry();
    const records::RecoveryResult result = records::RecoverJournal(run, target);
    EXPECT_EQ(result.outcome, records::RecoveryOutcome::Recovered) << testing::PrintToString(result.problems);
    EXPECT_EQ(ReadAll(file), "earlier program");
    EXPECT_FALSE(Exists(run.folder));
    EXPECT_TRUE(records::RegisteredJournals(journals.registry()).empty());
}

TEST(Rollback, AHeldFileThatCannotBeUndoneKeepsItsAttributes) {
    TempFolder temp;
    const std::wstring file = temp / L"Sawline.exe";
    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    step = RecordFile(log, file, 1, false);
    Place(step, file, "new program");
    step.Complete(true);
    // The installed program is read-only, and held by a program that shares
    // nothing: the rollback cannot delete it.
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    winutil::FileHandle holder(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    log.Rollback();
    holder.reset();
    ASSERT_FALSE(log.Problems().empty());
    EXPECT_NE(log.Problems().front().find(file), std::wstring::npos) << log.Problems().front();
    EXPECT_EQ(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReadAll(file), "new program");
}

TEST(Rollback, NewFolderInstallationLeavesNothingBehind) {
    TempFolder temp;
    const std::wstring root = temp / L"Quillon & Ferris";
    const std::wstring product = root + L"\\Sawline 6";
    const std::wstring deep = product + L"\\lang\\fr";
    const std::wstring shared = temp / L"Shared";
    ASSERT_TRUE(::CreateDirectoryW(shared.c_str(), nullptr));

    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, product);
    const std::wstring files[] = {product + L"\\Sawline.exe", deep + L"\\fr.dll", shared + L"\\Data\\cuts.db"};
    for (const auto& file : files) {
        step = RecordFile(log, file, 0, false);
        Place(step, file, "new");
        step.Complete(true);
    }
    // Another program drops a file into a folder the installation created.
    const std::wstring foreign = shared + L"\\Data\\foreign.txt";
    WriteAll(foreign, "not ours");
    // The last placement fails midway: its file exists, not settled.
    step = RecordFile(log, product + L"\\broken.dll", 0, false);
    Place(step, product + L"\\broken.dll", "part");

    // Folders were recorded before their files, outermost first.
    std::vector<std::wstring> folders;
    for (const auto& e : log.entries())
        if (e.kind == K::CreatedFolder) folders.push_back(e.path);
    EXPECT_EQ(folders, (std::vector<std::wstring>{root, product, product + L"\\lang", deep, shared + L"\\Data"}));

    log.Rollback();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(Exists(foreign));
    EXPECT_TRUE(Exists(shared + L"\\Data"));
    EXPECT_FALSE(Exists(files[2]));
}

TEST(Rollback, OverwrittenReadOnlyFileComesBack) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"Sawline.exe", "earlier program");
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), attributes));

    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    step = RecordFile(log, file, 1, false);
    ASSERT_EQ(log.entries().size(), 1u);
    const std::wstring backup = BackupOf(log, file);
    ASSERT_FALSE(backup.empty());
    EXPECT_FALSE(Exists(file));  // moved away for the new one
    WriteAll(file, "new program");
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    step.Complete(true);

    log.Rollback();
    EXPECT_EQ(ReadAll(file), "earlier program");
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), attributes);
    EXPECT_FALSE(Exists(backup));
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Rollback, SharedFileBackedUpByCopyIsLeftAsItWas) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"cuts.db", "user data");
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    WIN32_FILE_ATTRIBUTE_DATA before{};
    ASSERT_TRUE(::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &before));

    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    step = RecordFile(log, file, 3, true);
    const std::wstring backup = BackupOf(log, file);
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(ReadAll(file), "user data");  // left in place
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), before.dwFileAttributes);
    step.Complete(true);
    log.Rollback();

    WIN32_FILE_ATTRIBUTE_DATA after{};
    ASSERT_TRUE(::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &after));
    EXPECT_EQ(ReadAll(file), "user data");
    EXPECT_EQ(after.dwFileAttributes, before.dwFileAttributes);
    EXPECT_EQ(CompareFileTime(&after.ftLastWriteTime, &before.ftLastWriteTime), 0);
    EXPECT_FALSE(Exists(backup));
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Rollback, EarlierShortcutReturnsToItsPlace) {
    struct Case {
        const char* name;
        bool created;           // the new shortcut was made
        const wchar_t* newName;  // where
    };
    const Case cases[] = {
        {"creation failed", false, L""},
        {"created at the same place", true, L"Sawline 6.lnk"},
        {"created elsewhere", true, L"Other.lnk"},
    };
    for (const auto& c : cases) {
        TempFolder temp;
        const std::wstring menu = temp / L"Menu";
        ASSERT_TRUE(::CreateDirectoryW(menu.c_str(), nullptr));
        const std::wstring earlier = temp.WriteFile(L"Menu\\Sawline 6.lnk", "earlier link");
        std::list<formats::LogEntry> earlierEntries;
        earlierEntries.emplace_back(K::DesktopShortcut, temp / L"desk.lnk", true, -1);
        earlierEntries.emplace_back(K::MenuShortcut, earlier, true, -1);
        const InstallLog earlierLog(std::move(earlierEntries));
        Journal log(earlierLog);
        records::JournalStep step;
        JournalSandbox journals(temp.path());
        journals.Start(log, temp / L"Product", menu);
        log.SetShortcutRoots({temp.path()});

        step = log.RecordShortcut(K::MenuShortcut, menu);
        ASSERT_EQ(log.entries().back().kind, K::MenuShortcut) << c.name;
        EXPECT_FALSE(Exists(earlier)) << c.name;  // moved to a backup
        if (c.created) {
            const std::wstring made = menu + L"\\" + c.newName;
            WriteAll(made, "new link");
            step.Complete(true, made);
        } else {
            step.Complete(false);
        }
        log.Rollback();
        EXPECT_EQ(ReadAll(earlier), "earlier link") << c.name;
        EXPECT_FALSE(Exists(menu + L"\\Other.lnk")) << c.name;
    }
}

TEST(Rollback, UpdatedUninstallKeyGetsItsValuesAndSubkeysBack) {
    TestProductKey product;
    HKEY key = product.Create();
    ASSERT_NE(key, nullptr);
    SetString(key, L"DisplayName", L"Sawline 6.05g");
    SetString(key, L"UninstallString", L"C:\\Program Files\\Q\\Uninstall.exe");
    SetString(key, L"", L"default value");
    SetDword(key, L"EstimatedSize", 4096);
    const BYTE blob[] = {0, 1, 2, 0xFF};
    ::RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof blob);
    HKEY sub = Subkey(key, L"Languages\\fr");
    SetDword(sub, L"Installed", 1);
    ::RegCloseKey(sub);
    const RegistryTree before = product.Tree();
    ASSERT_EQ(before.values.size(), 5u);
    ASSERT_EQ(before.subkeys.size(), 1u);

    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    TempFolder temp;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp / L"Product");
    log.SetProductKeys({product.location});
    // The snapshot lies in the journal's folder, the administrators' alone.
    step = log.RecordUninstallKey(key);

    // The installation rewrites the key.
    SetString(key, L"DisplayName", L"Sawline 6.05h");
    ::RegDeleteValueW(key, L"Blob");
    SetString(key, L"New", L"added");
    ::RegDeleteTreeW(key, L"Languages");
    ::RegDeleteKeyW(key, L"Languages");
    ::RegCloseKey(Subkey(key, L"Added\\Deeper"));
    ::RegCloseKey(key);
    step.Complete(true);

    log.Rollback();
    EXPECT_TRUE(product.Tree() == before);
    EXPECT_TRUE(log.Problems().empty());
}

TEST(Rollback, NewUninstallKeyIsDeletedWithEverythingBelow) {
    TestProductKey product;
    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    TempFolder temp;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp / L"Product");
    log.SetProductKeys({product.location});
    step = log.RecordUninstallKey(nullptr);
    HKEY key = product.Create();
    SetString(key, L"DisplayName", L"Sawline 6.05h");
    ::RegCloseKey(Subkey(key, L"a\\b\\c"));
    ::RegCloseKey(key);
    step.Complete(true);
    log.Rollback();
    EXPECT_FALSE(product.Present());
}

// Files that cannot be backed up (held by a program that shares nothing):
// recording goes on; one to be replaced is refused, one left in place is
// safe without a backup, and the rollback leaves both where they are.
TEST(Rollback, FilesThatCannotBeBackedUpStayAndRecordingGoesOn) {
    TempFolder temp;
    TestProductKey product;
    const std::wstring file = temp.WriteFile(L"shared.db", "keep me");
    const std::wstring replaced = temp.WriteFile(L"replaced.dll", "old");
    HKEY key = product.Create();
    SetString(key, L"DisplayName", L"Sawline 6.05g");

    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    log.SetProductKeys({product.location});
    {
        winutil::FileHandle holdShared(::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        winutil::FileHandle holdReplaced(
            ::CreateFileW(replaced.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(holdShared && holdReplaced);
        step = RecordFile(log, file, 3, true);
        EXPECT_FALSE(step.backupError());  // left in place: safe without one
        step.Complete(true);
        step = RecordFile(log, replaced, 0, false);
        EXPECT_TRUE(step.backupError());  // must not be overwritten
        step.Complete(false);
        step = RecordFile(log, temp / L"sub\\new.dll", 0, false);
        Place(step, temp / L"sub\\new.dll", "new");
        step.Complete(true);
        step = log.RecordUninstallKey(key);
    }
    SetString(key, L"DisplayName", L"Sawline 6.05h");
    ::RegCloseKey(key);
    step.Complete(true);

    ASSERT_EQ(log.entries().size(), 5u);  // three files, one folder, the key
    EXPECT_FALSE(Exists(BackupOf(log, file)));
    EXPECT_FALSE(Exists(BackupOf(log, replaced)));
    EXPECT_EQ(ReadAll(replaced), "old");  // not moved away without a backup

    log.Rollback();
    // What existed and could not be saved is left in place; what is new goes;
    // the key's values, saved in the journal, come back.
    EXPECT_TRUE(log.Problems().empty()) << testing::PrintToString(log.Problems());
    EXPECT_EQ(ReadAll(file), "keep me");
    EXPECT_EQ(ReadAll(replaced), "old");
    EXPECT_FALSE(Exists(temp / L"sub"));
    EXPECT_TRUE(product.Present());
    EXPECT_EQ(product.Tree().values.size(), 1u);
}

TEST(Rollback, FileTypesAndUnsettledEntriesAreHandled) {
    TempFolder temp;
    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    step = log.RecordFileTypes();
    step = RecordFile(log, temp / L"a.txt", 0, false);  // never settled, file never written
    step.Complete(false);
    EXPECT_FALSE(log.pending());
    log.Rollback();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(Exists(temp.path()));
}

// Files recorded ahead: their records are on disk, in one write, before the
// first of them is placed; each placement then takes its own record, and
// one that came or went since it was recorded is refused before anything
// of it moves. A rollback undoes what was placed and nothing else.
// A journal started on disk in folder for the installation folder product,
// registered below a registry sandbox of its own.
struct JournalOnDisk {
    JournalOnDisk(const std::wstring& folder, const std::wstring& product) {
        journal.StartOnDisk({folder, {HKEY_CURRENT_USER, registry.path() + L"\\Journals"}}, product, L"");
    }
    const InstallLog earlier;
    Journal journal{earlier};
    testing_support::RegistrySandbox registry;
};

TEST(RecordedAhead, FilesTakeTheirRecordsAndAChangeMeanwhileIsRefused) {
    using formats::journal::RecordType;
    TempFolder temp;
    const std::wstring product = temp / L"Product";
    ASSERT_TRUE(::CreateDirectoryW(product.c_str(), nullptr));
    const std::wstring replaced = product + L"\\replaced.dll", added = product + L"\\added.dll",
                       came = product + L"\\came.dll", gone = product + L"\\gone.dll", later = product + L"\\later.dll";
    WriteAll(replaced, "earlier");
    WriteAll(gone, "there when recorded");

    JournalOnDisk onDisk(temp.path(), product);
    Journal& journal = onDisk.journal;
    records::JournalStep step;
    testing_support::RegistrySandbox& registry = onDisk.registry;
    ASSERT_NE(journal.disk(), nullptr);
    const std::wstring folder = journal.disk()->folder();
    const auto filesOnDisk = [&] {
        std::vector<formats::journal::Record> files;
        const auto contents = formats::journal::DecodeJournal(ReadHeld(folder + L"\\" + records::kJournalFileName));
        EXPECT_FALSE(contents.damaged || contents.tornTail);
        for (const auto& record : contents.records)
            if (record.type == RecordType::FilePlaced) files.push_back(record);
        return files;
    };

    // A path named a second time ends the files taken.
    journal.RecordFilesAhead({{replaced, true}, {added, false}, {came, false}, {gone, true}, {added, false}, {later, false}});
    EXPECT_TRUE(journal.RecordedAhead(gone));
    EXPECT_FALSE(journal.RecordedAhead(later));
    const auto ahead = filesOnDisk();
    ASSERT_EQ(ahead.size(), 4u);
    for (std::size_t i = 0; i < ahead.size(); ++i) {
        const bool existed = i == 0 || i == 3;
        EXPECT_EQ(ahead[i].number, existed ? formats::journal::kExistedBefore : 0u) << i;
        EXPECT_EQ(ahead[i].backup.empty(), !existed) << i;  // where a file that is there goes
    }

    step = journal.RecordFile(replaced, 0, false, true);
    EXPECT_FALSE(Exists(replaced));  // moved to its backup
    WriteAll(replaced, "new");
    step.Complete(true);
    step = journal.RecordFile(added, 0, false, false);
    WriteAll(added, "new");
    step.Complete(true);
    EXPECT_EQ(filesOnDisk().size(), 4u);  // no record of their own
    ASSERT_EQ(journal.entries().size(), 2u);

    // Someone put a file where none was, and one recorded as there is gone:
    // the records would no longer tell the recovery what to undo.
    WriteAll(came, "someone else's");
    EXPECT_THROW(journal.RecordFile(came, 0, false, true), std::system_error);
    ASSERT_TRUE(::DeleteFileW(gone.c_str()));
    EXPECT_THROW(journal.RecordFile(gone, 0, false, false), std::system_error);
    EXPECT_EQ(journal.entries().size(), 2u);
    // A file not recorded ahead gets its own record.
    step = journal.RecordFile(later, 0, false, false);
    EXPECT_EQ(filesOnDisk().size(), 5u);

    journal.Rollback();
    EXPECT_TRUE(journal.Problems().empty());
    EXPECT_EQ(ReadAll(replaced), "earlier");
    EXPECT_FALSE(Exists(added));
    EXPECT_EQ(ReadAll(came), "someone else's");
    EXPECT_FALSE(Exists(folder));  // nothing is left for a recovery
    EXPECT_TRUE(records::RegisteredJournals({HKEY_CURRENT_USER, registry.path() + L"\\Journals"}).empty());
}

TEST(JournalFolder, BackupsLieInAFolderForEachRunOfStepsAndGoWithTheJournal) {
    using formats::journal::RecordType;
    TempFolder temp;
    const std::wstring product = temp / L"Product";
    ASSERT_TRUE(::CreateDirectoryW(product.c_str(), nullptr));
    testing_support::RegistrySandbox registry;
    const records::JournalPlace place{temp.path(), {HKEY_CURRENT_USER, registry.path() + L"\\Journals"}};
    auto journal = records::JournalFile::Begin(place, formats::journal::RunKind::Installation, product, L"");
    const std::wstring folder = journal->folder();
    // Records of files that were there, each naming its backup; the
    // backups of the first and the last step, and a copy cut off halfway.
    std::vector<std::wstring> names;
    for (std::uint32_t i = 0; i < records::kStepsPerBackupFolder + 10; ++i) {
        const std::wstring name = records::BackupName(journal->NextStep());
        journal->AppendAhead({RecordType::FilePlaced, 0, formats::journal::kExistedBefore,
                              formats::journal::RecordText(product + L"\\f" + std::to_wstring(i) + L".txt"),
                              formats::journal::RecordText(name)});
        names.push_back(name);
    }
    journal->Flush();
    EXPECT_EQ(names.front(), L"g00000000\\b00000001.bak");
    EXPECT_EQ(names.back(), L"g00000001\\b0000010A.bak");
    for (const std::wstring& path : {journal->PathOf(names.front()), journal->PathOf(names.back()),
                                     journal->PathOf(names[records::kStepsPerBackupFolder]) + L".part"}) {
        WriteAll(path, "earlier");
        EXPECT_EQ(ReadAll(path), "earlier") << path;
    }
    journal->Finish();
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(records::RegisteredJournals(place.registry).empty());
}

// The file index of the file at path (0 when it cannot be opened).
std::uint64_t FileIndexOf(const std::wstring& path) {
    winutil::FileHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !::GetFileInformationByHandle(file.get(), &info)) return 0;
    return (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

TEST(JournalFolder, AReplacedFileWaitsClosedInTheJournalAndComesBackItself) {
    TempFolder temp;
    const std::wstring product = temp / L"Product";
    ASSERT_TRUE(::CreateDirectoryW(product.c_str(), nullptr));
    const std::wstring file = product + L"\\replaced.dll";
    WriteAll(file, "earlier");
    const std::uint64_t before = FileIndexOf(file);
    ASSERT_NE(before, 0u);

    JournalOnDisk onDisk(temp.path(), product);
    Journal& journal = onDisk.journal;
    records::JournalStep step;
    ASSERT_NE(journal.disk(), nullptr);
    const std::wstring folder = journal.disk()->folder();
    step = journal.RecordFile(file, 0, false, true);
    ASSERT_FALSE(Exists(file));
    const std::wstring backup = BackupOf(journal, file);
    ASSERT_EQ(backup.rfind(folder + L"\\", 0), 0u) << backup;
    // Nothing of this process holds it: a handle a replaced file runs out
    // of handles with tens of thousands of files.
    {
        winutil::FileHandle alone(
            ::CreateFileW(backup.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(alone) << ::GetLastError();
    }
    Place(step, file, "new");
    step.Complete(true);

    journal.Rollback();
    EXPECT_TRUE(journal.Problems().empty());
    EXPECT_EQ(ReadAll(file), "earlier");
    EXPECT_EQ(FileIndexOf(file), before);  // renamed back, not written again
    EXPECT_FALSE(Exists(folder));
}

// A run cut off after it created a file: the recovery deletes that file
// only while it is still the one the run created (its identity is in the
// journal), never another put at its path since. Without the identity on
// disk a file recorded ahead (the run's own installation folder, its
// identity flushed with the next batch) goes by its path; one whose
// identity was to be flushed first was never made, and what is there stays.
TEST(Recovery, DeletesACreatedFileOnlyByItsIdentity) {
    struct Row {
        const char* name;
        bool ahead;     // recorded ahead in a batch, or one by one
        bool created;   // the run reached the file and created it
        bool replaced;  // another file is at its path when the recovery runs
        bool stays;
    };
    const Row rows[] = {
        {"one by one, created", false, true, false, false},
        {"one by one, created, another put in its place", false, true, true, true},
        {"recorded ahead, created", true, true, false, false},
        {"recorded ahead, created, another put in its place", true, true, true, true},
        {"one by one, never created, another's file there", false, false, true, true},
        {"recorded ahead, never created, a file there goes by its path", true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder temp;
        const std::wstring product = temp / L"Product", file = product + L"\\Sawline.exe";
        ASSERT_TRUE(::CreateDirectoryW(product.c_str(), nullptr));
        testing_support::RegistrySandbox registry;
        const records::JournalRegistry journals{HKEY_CURRENT_USER, registry.path() + L"\\Journals"};
        records::JournalRegistration run;
        {
            const InstallLog earlier;
            Journal journal(earlier);
            records::JournalStep step;
            journal.StartOnDisk({temp.path(), journals}, product, L"");
            run = journal.disk()->registration();
            if (row.ahead) journal.RecordFilesAhead({{file, false}});
            step = journal.RecordFile(file, 0, false, false);
            if (row.created) {
                winutil::FileHandle made(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
                ASSERT_TRUE(made);
                step.KeepCreated(made.get());
                DWORD written = 0;
                ASSERT_TRUE(::WriteFile(made.get(), "run's", 5, &written, nullptr));
                step.Complete(true);
            }
            // Cut off here: the journal stays for the recovery.
        }
        if (row.replaced) {
            // Made while the run's file is there (a file system may give a
            // deleted file's number to the next one made), then moved over it.
            const std::wstring another = temp / L"another.exe";
            WriteAll(another, "another's");
            ASSERT_TRUE(::MoveFileExW(another.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
        }
        records::RecoveryTarget target;
        target.places.windowsFolder = L"C:\\Windows";
        target.registry = journals;
        const records::RecoveryResult result = records::RecoverJournal(run, target);
        EXPECT_EQ(result.outcome, records::RecoveryOutcome::Recovered) << testing::PrintToString(result.problems);
        EXPECT_EQ(Exists(file), row.stays);
        EXPECT_TRUE(records::RegisteredJournals(journals).empty());
    }
}

// What a folder holds: each file's path below it, with its bytes and its
// attributes, and each folder's.
std::map<std::wstring, std::string> TreeOf(const std::wstring& root) {
    std::map<std::wstring, std::string> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(std::filesystem::path(root))) {
        const std::wstring path = item.path().wstring();
        const std::wstring name = path.substr(root.size());
        if (name.find(L".journal") != std::wstring::npos) continue;  // the journals' own folders
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        tree[name] = (item.is_directory() ? std::string("folder") : ReadAll(path)) + " attributes " +
                     std::to_string(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    }
    return tree;
}

// The same run undone in the process (Rollback) and after a cut (the
// recovery at the next start) leaves the same machine: both plan from the
// run's records and do the steps through one executor. The run holds every
// kind of change the installation makes before its point of no return, and
// a file recorded one by one that the run never created while another's
// file took its path (the old rollback deleted it by its path).
TEST(Undo, RollbackAndRecoveryLeaveTheSameMachine) {
    std::map<std::wstring, std::string> undone[2];
    RegistryTree keys[2];
    for (int cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut ? "recovered after a cut" : "rolled back");
        TempFolder temp;
        TestProductKey productKey;
        const std::wstring product = temp / L"Product", shared = temp / L"Shared", menu = temp / L"Menu";
        for (const std::wstring& folder : {product, shared, menu})
            ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        const std::wstring replaced = product + L"\\Sawline.exe", ahead = product + L"\\Lang\\fr.dll",
                           alone = shared + L"\\Data\\cuts.db", kept = shared + L"\\user.db",
                           others = shared + L"\\other.db", earlierLink = temp.WriteFile(L"Menu\\Sawline 6.lnk", "earlier link");
        WriteAll(replaced, "earlier program");
        WriteAll(kept, "user data");
        ASSERT_TRUE(::SetFileAttributesW(replaced.c_str(), FILE_ATTRIBUTE_READONLY));
        HKEY key = productKey.Create();
        SetString(key, L"DisplayName", L"Sawline 6.05g");
        const std::map<std::wstring, std::string> before = TreeOf(temp.path());

        const InstallLog earlier({{K::MenuShortcut, earlierLink, true, -1}});
        JournalSandbox journals(temp.path());
        records::JournalRegistration run;
        {
            Journal log(earlier);
            records::JournalStep step;
            journals.Start(log, product, menu);
            run = log.disk()->registration();
            log.SetShortcutRoots({menu});
            log.SetProductKeys({productKey.location});
            log.RecordFilesAhead({{replaced, true}, {ahead, false}, {product + L"\\never.dll", false}});
            step = log.RecordFile(replaced, 1, false, true);
            Place(step, replaced, "new program");
            step.Complete(true);
            step = RecordFile(log, ahead, 0, false);
            Place(step, ahead, "new");
            step.Complete(true);
            step = RecordFile(log, alone, 3, true);
            Place(step, alone, "new data");
            step.Complete(true);
            step = RecordFile(log, kept, 3, true);  // shared, left in place and copied
            step.Complete(true);
            step = RecordFile(log, others, 3, true);  // never created: another's file takes its path
            WriteAll(others, "another program's");
            step.Complete(false);
            step = log.RecordShortcut(K::MenuShortcut, menu, menu + L"\\Sawline 6.lnk");
            WriteAll(menu + L"\\Sawline 6.lnk", "new link");
            step.Complete(true, menu + L"\\Sawline 6.lnk");
            step = log.RecordUninstallKey(key);
            SetString(key, L"DisplayName", L"Sawline 6.05h");
            step.Complete(true);
            if (!cut) {
                log.Rollback();
                EXPECT_TRUE(log.Problems().empty()) << testing::PrintToString(log.Problems());
            }
            // Cut: the journal is closed where it stands, for the recovery.
        }
        ::RegCloseKey(key);
        if (cut) {
            records::RecoveryTarget target;
            target.places.shortcutRoots = {menu};
            target.places.dataFolders = {shared};
            target.places.windowsFolder = L"C:\\Windows";
            target.keys.uninstallKey = productKey.location;
            target.registry = journals.registry();
            const records::RecoveryResult result = records::RecoverJournal(run, target);
            EXPECT_EQ(result.outcome, records::RecoveryOutcome::Recovered) << testing::PrintToString(result.problems);
            EXPECT_TRUE(result.leftOut.empty()) << testing::PrintToString(result.leftOut);
        }
        EXPECT_FALSE(Exists(run.folder));
        EXPECT_TRUE(records::RegisteredJournals(journals.registry()).empty());
        undone[cut] = TreeOf(temp.path());
        keys[cut] = productKey.Tree();
        // The machine as it was, but for the other's file, which stays.
        std::map<std::wstring, std::string> expected = before;
        expected[others.substr(temp.path().size())] = "another program's attributes 0";
        EXPECT_EQ(undone[cut], expected);
        ::SetFileAttributesW(replaced.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_EQ(undone[0], undone[1]);
    EXPECT_TRUE(keys[0] == keys[1]);
    ASSERT_EQ(keys[0].values.size(), 1u);
}

// Each recording hands back its step, which settles its own entry and
// record: explicitly, or as not done when it is dropped; a step that a
// newer recording left open settles nothing any more.
TEST(JournalStep, SettlesItsOwnRecording) {
    using formats::journal::RecordType;
    TempFolder temp;
    const InstallLog earlier;
    Journal log(earlier);
    JournalSandbox journals(temp.path());
    journals.Start(log, temp / L"a");
    const std::wstring journalFile = log.disk()->folder() + L"\\" + records::kJournalFileName;
    // The outcomes on disk, as (step, done) pairs.
    const auto outcomes = [&] {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
        for (const auto& record : formats::journal::DecodeJournal(ReadHeld(journalFile)).records)
            if (record.type == RecordType::Outcome) found.emplace_back(record.step, record.number);
        return found;
    };
    engine::CreateFolderChain(temp / L"a\\b", JournalFolders(log));
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_FALSE(log.pending());
    records::JournalStep none;
    EXPECT_FALSE(none.open());
    none.Complete(false, std::wstring(L"changed"));  // settles nothing
    EXPECT_TRUE(log.entries().back().done);
    EXPECT_EQ(log.entries().back().path, temp / L"a\\b");

    records::JournalStep desktop = log.RecordShortcut(K::DesktopShortcut, temp / L"a\\b");
    EXPECT_TRUE(desktop.open());
    EXPECT_TRUE(log.pending());
    desktop.Complete(true, temp / L"a\\b\\Sawline 6.lnk");
    EXPECT_FALSE(desktop.open());
    EXPECT_EQ(log.entries().back().kind, K::DesktopShortcut);
    EXPECT_TRUE(log.entries().back().done);
    EXPECT_EQ(log.entries().back().path, temp / L"a\\b\\Sawline 6.lnk");
    desktop.Complete(false);  // settled already
    EXPECT_TRUE(log.entries().back().done);

    // Dropped unsettled (an exception passing): settled as not done, on
    // disk too.
    const std::size_t before = outcomes().size();
    try {
        records::JournalStep types = log.RecordFileTypes();
        throw std::runtime_error("the registration failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(log.pending());
    EXPECT_EQ(log.entries().back().kind, K::FileTypes);
    EXPECT_FALSE(log.entries().back().done);
    ASSERT_EQ(outcomes().size(), before + 1);
    EXPECT_EQ(outcomes().back().second, 0u);

    // A recording made while one is open leaves the earlier one unsettled,
    // and its step inert.
    records::JournalStep types = log.RecordFileTypes();
    records::JournalStep uninstall = log.RecordShortcut(K::UninstallShortcut, temp / L"a\\b");
    EXPECT_FALSE(types.open());
    types.Complete(true);
    uninstall.Complete(true);
    auto last = log.entries().rbegin();
    EXPECT_EQ(last->kind, K::UninstallShortcut);
    EXPECT_TRUE(last->done);
    EXPECT_EQ(std::next(last)->kind, K::FileTypes);
    EXPECT_FALSE(std::next(last)->done);
    EXPECT_EQ(outcomes().size(), before + 2);
    log.Rollback();
    EXPECT_FALSE(Exists(temp / L"a"));
}

TEST(FolderChain, PrefixesAndOverlongPaths) {
    using records::FolderPrefixes;
    EXPECT_EQ(FolderPrefixes(L"C:\\a\\b"), (std::vector<std::wstring>{L"C:\\a", L"C:\\a\\b"}));
    EXPECT_EQ(FolderPrefixes(L"C:\\a\\b\\"), (std::vector<std::wstring>{L"C:\\a", L"C:\\a\\b"}));
    EXPECT_EQ(FolderPrefixes(L"C:\\"), std::vector<std::wstring>{});
    EXPECT_EQ(FolderPrefixes(L"\\\\server\\share\\x"), (std::vector<std::wstring>{L"\\\\server\\share\\x"}));
    const std::wstring longest = L"C:\\" + std::wstring(256, L'x');  // 259 characters: fits
    EXPECT_EQ(FolderPrefixes(longest).size(), 1u);
    EXPECT_TRUE(FolderPrefixes(longest + L"y").empty());

    // A path longer than the buffer creates nothing rather than a cut folder.
    TempFolder temp;
    std::wstring deep = temp.path();
    while (deep.size() < 300) deep += L"\\abcdefghij";
    const InstallLog earlier;
    Journal log(earlier);
    records::JournalStep step;
    JournalSandbox journals(temp.path());
    journals.Start(log, temp.path());
    EXPECT_THROW(engine::CreateFolderChain(deep, JournalFolders(log)), std::system_error);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(Exists(temp / L"abcdefghij"));
    log.Rollback();
}

}  // namespace
