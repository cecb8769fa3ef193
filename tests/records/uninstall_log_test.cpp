/*
 * Tests how LogWriter writes the uninstall log and how InstallLog reads it back, and how Journal
 * and SampleFolders feed it. Write takes the target file, the earlier InstallLog, the new entries,
 * the install and shortcut paths and the install text. It writes a BOM-led UTF-16LE file of
 * comment header lines and one line per entry, marks it read-only, and merges those entries of the
 * earlier log that still pass its checks. Read parses such a file, or an ANSI one, into header
 * fields and entries. Each test clears the read-only bit at its end, because Windows will not
 * delete a read-only file.
 */
#include "records/uninstall_log.h"

#include "records/install_log.h"
#include "records/journal.h"
#include "records/log_writer.h"

#include "records/log_format.h"
#include "support/host_link.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "support/journal_sandbox.h"
#include "support/registry_sandbox.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

using formats::LogEntry;
using formats::LogEntryKind;
using records::InstallLog;
using records::Journal;
using records::LogWriter;
using testing_support::RegistrySandbox;
using testing_support::TempFolder;

namespace {

using K = LogEntryKind;

// Reads the whole file as raw bytes with no text-mode line-end translation, so UTF-16 content and
// CR LF compare exactly.
std::string ReadAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lays out each UTF-16 unit low byte first, as the log file stores it: u'Q' (0x0051) becomes 0x51
// then 0x00. A BOM appears only if the text itself holds one.
std::string Utf16Bytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Wine's ntdll exports wine_get_version and the Windows one does not, so the presence of that
// export tells the two apart.
bool RunsOnWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

using winutil::Exists;

TEST(UninstallLogWrite, GoldenBytes) {
    TempFolder temp;
    std::list<LogEntry> entries;
    entries.emplace_back(K::CreatedFolder, L"C:\\Program Files\\Q", true, -1);
    entries.emplace_back(K::InstalledFile, L"C:\\Program Files\\Q\\Sawline.exe", true, 1);
    entries.emplace_back(K::DesktopShortcut, L"C:\\users\\Public\\Desktop\\Sawline 6.lnk", true, -1);
    // Given with an empty path. The writer puts a fixed registry path in its place, as the
    // expected text shows.
    entries.emplace_back(K::UninstallKey, L"", true, -1);
    entries.emplace_back(K::FileTypes, L"", false, -1);
    const std::wstring file = temp / L"Uninstall.ulog";
    ASSERT_TRUE(LogWriter().Write(file, InstallLog(), entries, L"C:\\Program Files\\Q", L"", L"Sawline 6.05h"));

    // Each entry line holds a four-digit hex index, the kind and the tag as two hex digits each,
    // and the done flag as 0 or 1. For example, InstalledFile with tag 1 gives 0101, and a tag of
    // -1 gives ff.
    const std::u16string expected =
        u"\uFEFF"
        u"// Uninstall Log File v1\r\n"
        u"// ############ WARNING: Do not delete or modify this file. ############\r\n"
        u"// Install Sawline 6.05h\r\n"
        u"// Install Path : C:\\Program Files\\Q\r\n"
        u"// Shortcut Path : \r\n"
        u"// ----------------\r\n"
        u"0000:00ff:1 -- C:\\Program Files\\Q\r\n"
        u"0001:0101:1 -- C:\\Program Files\\Q\\Sawline.exe\r\n"
        u"0002:04ff:1 -- C:\\users\\Public\\Desktop\\Sawline 6.lnk\r\n"
        u"0003:05ff:1 -- HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sawline 6\r\n"
        u"0004:06ff:0 -- HKEY_CLASSES_ROOT\\...\r\n";
    EXPECT_EQ(ReadAll(file), Utf16Bytes(expected));
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    // Wine keeps no "not content indexed" bit; Windows keeps all three.
    EXPECT_EQ(attributes & ~DWORD(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    if (!RunsOnWine()) {
        // 0x2021 is read-only (0x1), archive (0x20) and not content indexed (0x2000) together.
        EXPECT_EQ(attributes, 0x2021u);
    }
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(UninstallLogWrite, ThenReadGivesTheSameEntries) {
    TempFolder temp;
    const std::wstring installFolder = temp / L"Program";
    ASSERT_TRUE(::CreateDirectoryW(installFolder.c_str(), nullptr));
    std::list<LogEntry> written;
    written.emplace_back(K::CreatedFolder, installFolder, true, -1);
    // The path contains the same " -- " that separates an entry's fields from its path, and it
    // must still read back whole.
    written.emplace_back(K::InstalledFile, installFolder + L"\\a -- b.exe", true, 1);
    // Not done and with tag 0. Both fields must survive the round trip like the others.
    written.emplace_back(K::InstalledFile, installFolder + L"\\lang.dll", false, 0);
    written.emplace_back(K::InstalledFile, installFolder + L"\\Uninstall.exe", true, 2);
    written.emplace_back(K::InstalledFile, installFolder + L"\\shared.dat", true, 3);
    // Characters whose low byte is a line feed (U+4E0A, U+010A).
    written.emplace_back(K::InstalledFile, installFolder + L"\\\u4E0A\u010A\\b\u4E0A.txt", true, 4);
    written.emplace_back(K::MenuShortcut, L"", false, -1);
    written.emplace_back(K::UninstallShortcut, temp / L"u.lnk", true, -1);
    written.emplace_back(K::UninstallKey, L"", true, -1);
    written.emplace_back(K::FileTypes, L"", false, -1);
    const std::wstring file = temp / L"Uninstall.ulog";
    ASSERT_TRUE(LogWriter().Write(file, InstallLog(), written, installFolder, L"", L"Kerfline 6.05h"));

    // Read returns the log by value. The header's "Install Kerfline 6.05h" line becomes
    // installText without the word Install.
    const InstallLog read = InstallLog::Read(file);
    EXPECT_EQ(read.installPath(), installFolder);
    EXPECT_EQ(read.shortcutPath(), L"");
    EXPECT_EQ(read.installText(), L"Kerfline 6.05h");
    ASSERT_EQ(read.entries().size(), written.size());
    auto w = written.begin();
    for (const auto& r : read.entries()) {
        EXPECT_EQ(r.kind, w->kind);
        EXPECT_EQ(r.done, w->done);
        EXPECT_EQ(r.tag, w->tag);
        // UninstallKey and FileTypes lines hold the writer's fixed path, which Read gives back as
        // an empty path, the same as what was written.
        const bool fixedPath = w->kind == K::UninstallKey || w->kind == K::FileTypes;
        EXPECT_EQ(r.path, fixedPath ? std::wstring() : w->path);
        ++w;
    }
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(UninstallLogWrite, UpdateReplacesAReadOnlyLogAndMergesTheEarlierOne) {
    TempFolder temp;
    const std::wstring folder = temp.path();
    // WriteFile puts real files in the folder, and the update below relies on them existing.
    const std::wstring kept = temp.WriteFile(L"kept.dll", "k");
    const std::wstring again = temp.WriteFile(L"Again.dll", "a");
    const std::wstring file = temp / L"Uninstall.ulog";
    {
        std::list<LogEntry> first;
        first.emplace_back(K::InstalledFile, kept, true, 0);
        first.emplace_back(K::InstalledFile, again, true, 0);
        first.emplace_back(K::MenuShortcut, temp / L"old.lnk", true, -1);
        // Written with the folder as the shortcut path. The folder exists, so Read proposes it
        // again below.
        ASSERT_TRUE(LogWriter().Write(file, InstallLog(), first, folder, folder, L"Sawline 6.05g"));
    }
    const InstallLog second = InstallLog::Read(file);
    EXPECT_EQ(second.shortcutPath(), folder);
    // The same file named in other letter case: it exists, so it is the same.
    std::list<LogEntry> secondRun;
    // AGAIN.DLL names the existing Again.dll in other letter case, so it takes the place of the
    // earlier Again.dll entry instead of being added beside it.
    secondRun.emplace_back(K::InstalledFile, temp / L"AGAIN.DLL", true, 3);
    // A menu shortcut not made this time, with no path.
    secondRun.emplace_back(K::MenuShortcut, L"", false, -1);
    // The file being replaced is still read-only from the first write.
    ASSERT_TRUE(LogWriter().Write(file, second, secondRun, folder, folder, L"Sawline 6.05h"));
    // The replacing log is read-only again.
    EXPECT_TRUE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);

    const std::string text = ReadAll(file);
    const std::u16string expected =
        u"\uFEFF"
        u"// Uninstall Log File v1\r\n"
        u"// ############ WARNING: Do not delete or modify this file. ############\r\n"
        u"// Install Sawline 6.05h -- Update (Sawline 6.05g)\r\n";
    // Twice the unit count, as each UTF-16 unit takes two bytes on disk.
    ASSERT_GE(text.size(), expected.size() * 2);
    EXPECT_EQ(text.substr(0, expected.size() * 2), Utf16Bytes(expected));

    const InstallLog third = InstallLog::Read(file);
    // The update suffix on the header line is not part of installText.
    EXPECT_EQ(third.installText(), L"Sawline 6.05h");
    // These are kept.dll carried from before, AGAIN.DLL from this run, and the shortcut entry. The
    // earlier old.lnk entry is not carried.
    ASSERT_EQ(third.entries().size(), 3u);
    auto e = third.entries().begin();
    EXPECT_EQ(e->path, kept);  // untouched earlier file first
    ++e;
    EXPECT_EQ(e->path, temp / L"AGAIN.DLL");
    EXPECT_EQ(e->tag, 3);
    ++e;
    EXPECT_EQ(e->kind, K::MenuShortcut);
    EXPECT_EQ(e->path, L"");
    EXPECT_FALSE(e->done);
    // Renumbered from 0 in the file.
    const std::string first = Utf16Bytes(u"0000:0100:1 -- ");
    // kept.dll, carried with tag 0, is written first with index 0000.
    EXPECT_NE(text.find(first), std::string::npos);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// When the old log cannot be replaced, Write fails and leaves it byte for byte as it was and still
// read-only.
TEST(UninstallLogWrite, AnEarlierLogThatCannotBeReplacedStaysReadOnly) {
    TempFolder temp;
    const std::wstring file = temp / L"Uninstall.ulog";
    {
        std::list<LogEntry> first;
        first.emplace_back(K::CreatedFolder, temp.path(), true, -1);
        ASSERT_TRUE(LogWriter().Write(file, InstallLog(), first, temp.path(), L"", L"Sawline 6.05g"));
    }
    const std::string before = ReadAll(file);
    {
        // Held open by another reader: it cannot be written now.
        winutil::FileHandle held(
            ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // Opened with only read sharing, so any open for writing or deleting fails while held
        // lives.
        ASSERT_TRUE(held);
        std::list<LogEntry> second;
        second.emplace_back(K::CreatedFolder, temp / L"other", true, -1);
        EXPECT_FALSE(LogWriter().Write(file, InstallLog(), second, temp.path(), L"", L"Sawline 6.05h"));
    }
    EXPECT_TRUE(::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(ReadAll(file), before);
}

// Runs once with a log that can be written and once with one whose folder is missing. Commit must
// clear the journal in both cases.
TEST(JournalCommit, DiscardsBackupsWhetherOrNotTheLogIsWritten) {
    for (bool writable : {true, false}) {
        TempFolder temp;
        const std::wstring target = temp.WriteFile(L"app.exe", "old");
        const InstallLog earlier;
        Journal log(earlier);
        records::JournalStep step;
        testing_support::JournalSandbox journals(temp.path());
        journals.Start(log, temp.path());
        // Taken now so the folder's existence can be checked again after Commit.
        const std::wstring journalFolder = log.disk()->folder();
        // The earlier app.exe is moved into the journal folder as a backup, not deleted.
        step = log.RecordFile(target, 1, false);
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_FALSE(Exists(target));  // moved into the journal
        step.Complete(true);
        RegistrySandbox earlierKey;
        earlierKey.SetString(L"DisplayName", L"Sawline 6.05g");
        // Adds a second entry, for the earlier uninstall key held in the sandbox.
        step = log.RecordUninstallKey(earlierKey.key());
        step.Complete(true);

        // Write does not create the missing subfolder, so that write fails.
        const std::wstring file = writable ? temp / L"Uninstall.ulog" : temp / L"missing\\Uninstall.ulog";
        // Write's result follows writable exactly.
        EXPECT_EQ(LogWriter().Write(file, earlier, log.entries(), temp.path(), L"", L"Sawline 6.05h"), writable);
        EXPECT_TRUE(Exists(journalFolder)) << writable;  // until the changes are final
        log.Commit();
        EXPECT_TRUE(log.Problems().empty());
        EXPECT_FALSE(Exists(journalFolder)) << writable;  // with the backups and the snapshot
        // Commit removes the journal from disk but keeps both recorded entries.
        EXPECT_EQ(log.entries().size(), 2u);
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A log that cannot be written whole (a path with a line break) is not
// written at all: the earlier log, or its absence, stays as it was, and
// nothing of the new one is left beside it.
TEST(UninstallLogWrite, APathWithALineBreakIsNotWritten) {
    // Checked with no earlier log and with a valid one already in place.
    for (const bool earlierThere : {false, true}) {
        TempFolder temp;
        std::list<LogEntry> entries;
        // Written as is, the CR LF and the text after it would read as a second entry line.
        entries.emplace_back(K::InstalledFile, L"C:\\a.txt\r\n0001:00ff:1 -- C:\\Windows", true, 0);
        entries.emplace_back(K::InstalledFile, L"C:\\b.txt", true, 0);
        const std::wstring file = temp / L"Uninstall.ulog";
        std::string earlier;
        if (earlierThere) {
            std::list<LogEntry> first;
            first.emplace_back(K::InstalledFile, L"C:\\first.txt", true, 0);
            ASSERT_TRUE(LogWriter().Write(file, InstallLog(), first, L"", L"", L"Sawline 6.05h"));
            earlier = ReadAll(file);
        }
        // Taken before the failed write so the attribute bits can be compared afterwards. It is
        // only used when an earlier log exists.
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        EXPECT_FALSE(LogWriter().Write(file, InstallLog(), entries, L"", L"", L"Sawline 6.05h")) << earlierThere;
        EXPECT_EQ(Exists(file), earlierThere);
        if (earlierThere) {
            EXPECT_EQ(ReadAll(file), earlier);
            EXPECT_EQ(::GetFileAttributesW(file.c_str()), attributes);
        }
        // PendingLogPath names where the new log would stand beside the old one, and nothing may
        // remain there.
        EXPECT_FALSE(Exists(records::PendingLogPath(file))) << earlierThere;
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Reads a single-byte log rather than a UTF-16 one. Its second-last line ends in LF alone and the
// last line has no line end at all.
TEST(UninstallLogRead, AnsiLogAndEdgeCases) {
    TempFolder temp;
    const std::wstring folder = temp.path();
    // Each wide character is cut to one byte to put the folder into the ANSI text.
    const std::string narrowFolder(folder.begin(), folder.end());
    const std::wstring file = temp.WriteFile(L"ansi.ulog", "// Uninstall Log File v1\r\n// warning\r\n"
                                                           "// Install Sawline 6.05g\r\n"
                                                           "// Install Path : " + narrowFolder + "\r\n"
                                                           "// Shortcut Path : C:\\gone\\nowhere\r\n// ---\r\n"
                                                           "0000:0101:1 -- C:\\x\\a.exe\n"
                                                           "0001:0103:0 -- C:\\x\\b.dat");
    const InstallLog log = InstallLog::Read(file);
    EXPECT_EQ(log.installPath(), folder);
    EXPECT_EQ(log.shortcutPath(), L"");  // a folder that no longer exists is not proposed
    EXPECT_EQ(log.installText(), L"Sawline 6.05g");
    ASSERT_EQ(log.entries().size(), 2u);
    // The final line, without CR LF, is still read whole.
    EXPECT_EQ(log.entries().back().path, L"C:\\x\\b.dat");

    // WasInstalledBefore matches the whole path of a done entry, never a prefix of one.
    EXPECT_TRUE(log.WasInstalledBefore(L"C:\\x\\a.exe"));
    EXPECT_FALSE(log.WasInstalledBefore(L"C:\\X\\A.EXE"));  // exactly, letter case included
    EXPECT_FALSE(log.WasInstalledBefore(L"C:\\x\\b.dat"));  // not done
    EXPECT_FALSE(log.WasInstalledBefore(L"C:\\x"));

    // Without a path nothing is read.
    EXPECT_TRUE(InstallLog::Read(L"").entries().empty());
    EXPECT_TRUE(InstallLog::Read(L"").installPath().empty());

    // The same log named by a device path is not read: only local drive
    // paths are opened (a "\\host\share" path would reach another machine).
    EXPECT_TRUE(InstallLog::Read(L"\\\\?\\" + file).entries().empty());
    // A missing file or a folder in place of the log: nothing read.
    for (const std::wstring& other : {temp / L"missing.ulog", folder}) {
        const InstallLog read = InstallLog::Read(other);
        EXPECT_TRUE(read.entries().empty());
        EXPECT_TRUE(read.installPath().empty());
    }
}

}  // namespace

namespace {

// An earlier log planted or edited by someone else: what a successful
// installation does with its entries.
TEST(PlantedLog, ForeignEntriesAreNeitherMovedNorCarried) {
    TempFolder temp;
    const std::wstring install = temp / L"Program Files\\Q";
    const std::wstring menu = temp / L"Start Menu\\Q";
    const std::wstring elsewhere = temp / L"Windows";
    for (const auto& folder : {install, menu, elsewhere}) std::filesystem::create_directories(folder);
    // victim is the same file as the earlier log's elsewhere\system.dll entry.
    const std::wstring victim = temp.WriteFile(L"Windows\\system.dll", "system");
    const std::wstring victimLink = temp.WriteFile(L"Windows\\Foreign.lnk", "link elsewhere");
    const std::wstring folderLink = menu + L"\\Folder.lnk";
    // A folder, not a file, at a path ending in .lnk.
    std::filesystem::create_directories(folderLink);
    const std::wstring ownLink = temp.WriteFile(L"Start Menu\\Q\\Sawline 6.lnk", "earlier link");
    const std::wstring file = temp / L"Program Files\\Q\\Uninstall.ulog";

    // moved says whether RecordShortcut takes the earlier path away into the journal.
    struct Case {
        const char* name;
        K kind;
        std::wstring earlier;
        bool moved;
    };
    const Case cases[] = {
        {"a program file named as a shortcut", K::MenuShortcut, victim, false},
        {"a shortcut outside the shortcut folders", K::DesktopShortcut, victimLink, false},
        {"a folder named like a shortcut", K::UninstallShortcut, folderLink, false},
        {"the earlier shortcut itself", K::MenuShortcut, ownLink, true},
    };
    for (const auto& c : cases) {
        // Besides the case's shortcut, the earlier log names a file and a folder outside the
        // install folder and one file inside it.
        const InstallLog earlier({{c.kind, c.earlier, true, -1},
                                  {K::InstalledFile, elsewhere + L"\\system.dll", true, 0},
                                  {K::CreatedFolder, elsewhere, true, -1},
                                  {K::InstalledFile, install + L"\\old.dll", true, 0}});
        Journal log(earlier);
        records::JournalStep step;
        testing_support::JournalSandbox journals(temp.path());
        journals.Start(log, install, menu);
        LogWriter writer;
        // Only Start Menu counts as a shortcut root for the journal. Of the writer's four root
        // lists, only the first is set.
        log.SetShortcutRoots({temp / L"Start Menu"});
        writer.SetPlaceRoots({{temp / L"Start Menu"}, {}, {}, {}});
        // Of the four earlier paths, only the earlier shortcut under the shortcut roots is moved
        // aside.
        step = log.RecordShortcut(c.kind, menu);
        EXPECT_EQ(!Exists(c.earlier), c.moved) << c.name;
        step.Complete(false);
        ASSERT_TRUE(writer.Write(file, earlier, log.entries(), install, menu, L"Sawline 6.05h")) << c.name;
        // The backups go: what was not moved must still be there.
        log.Commit();
        // Commit deletes the backups. In the moved case the menu folder must survive, and
        // otherwise the earlier path must.
        EXPECT_TRUE(Exists(c.moved ? menu : c.earlier)) << c.name;

        const InstallLog next = InstallLog::Read(file);
        std::vector<std::wstring> carried;
        for (const auto& e : next.entries()) carried.push_back(e.path);
        // Only old.dll inside the install folder is carried, though it was never created. It is
        // followed by an entry with an empty path.
        EXPECT_EQ(carried, (std::vector<std::wstring>{install + L"\\old.dll", L""})) << c.name;
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // After all four cases, the foreign files still hold their first contents.
    EXPECT_EQ(ReadAll(victim), "system");
    EXPECT_EQ(ReadAll(victimLink), "link elsewhere");
}

// A reinstallation in another language: the earlier run's samples folder is
// not this run's, and its entries are carried while they still name what was
// placed there, reached through no link.
TEST(PlantedLog, AnotherLanguagesSamplesAreCarriedWhileThere) {
    TempFolder temp;
    const std::wstring install = temp / L"Program Files\\Q";
    const std::wstring desktop = temp / L"Desktop";
    const std::wstring english = desktop + L"\\Kerfline Examples";
    const std::wstring elsewhere = temp / L"Elsewhere";
    for (const auto& folder : {install, english, elsewhere}) std::filesystem::create_directories(folder);
    const std::wstring table = temp.WriteFile(L"Desktop\\Kerfline Examples\\Table.saw", "table");
    const std::wstring victim = temp.WriteFile(L"Elsewhere\\victim.txt", "victim");
    const std::wstring linked = english + L"\\Linked";
    // The link from inside the English samples folder to Elsewhere is made only where HostLink is
    // available. Without it, Linked is simply absent.
    std::unique_ptr<testing_support::HostLink> link;
    if (testing_support::HostLink::Available()) {
        link = std::make_unique<testing_support::HostLink>(linked, elsewhere);
        ASSERT_TRUE(link->made()) << "no link was made";
        ASSERT_TRUE(Exists(linked + L"\\victim.txt"));
    }
    const std::wstring file = install + L"\\Uninstall.ulog";

    LogWriter writer;
    const std::wstring french = desktop + L"\\Exemples Sawline";
    // The desktop is set in the second and third of the writer's four root lists.
    writer.SetPlaceRoots({{}, {desktop}, {desktop}, {}});
    // Both names on the desktop count as other sample folders, so the English one from the earlier
    // run may be carried.
    writer.SetOtherSampleFolders(records::SampleFolders({desktop}, {L"Kerfline Examples", L"Exemples Sawline"}));
    const InstallLog earlier({
        {K::CreatedFolder, english, true, -1},
        {K::InstalledFile, table, true, 4},
        {K::InstalledFile, english + L"\\Chair.saw", true, 4},  // deleted since
        {K::CreatedFolder, linked, true, -1},
        {K::InstalledFile, linked + L"\\victim.txt", true, 4},
        {K::InstalledFile, victim, true, 4},
        {K::InstalledFile, desktop + L"\\Kerfline Examples.saw", true, 4},
    });
    const std::list<LogEntry> entries = {{K::InstalledFile, french + L"\\Table.saw", true, 4}};
    ASSERT_TRUE(writer.Write(file, earlier, entries, install, L"", L"Sawline 6.05h"));

    const InstallLog next = InstallLog::Read(file);
    std::vector<std::wstring> carried;
    for (const auto& e : next.entries()) carried.push_back(e.path);
    // Traced: the English folder and Table.saw are carried because they still exist. Chair.saw is
    // gone. Linked and its victim.txt lie through the link, or are absent without it. victim lies
    // outside every samples folder. Kerfline Examples.saw sits on the desktop itself. The new
    // French entry follows.
    EXPECT_EQ(carried, (std::vector<std::wstring>{english, table, french + L"\\Table.saw"}));
    EXPECT_EQ(ReadAll(victim), "victim");
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(SampleFolders, EachDesktopWithEachPlainName) {
    struct Case {
        const char* what;
        std::vector<std::wstring> desktops;
        std::vector<std::wstring> names;
        std::vector<std::wstring> folders;
    } cases[] = {
        {"two desktops, two names",
         {L"C:\\users\\Public\\Desktop", L"C:\\users\\me\\Desktop\\"},
         {L"Kerfline Examples", L"Exemples Sawline"},
         {L"C:\\users\\Public\\Desktop\\Kerfline Examples", L"C:\\users\\Public\\Desktop\\Exemples Sawline",
          L"C:\\users\\me\\Desktop\\Kerfline Examples", L"C:\\users\\me\\Desktop\\Exemples Sawline"}},
        {"names that climb or nest are no folder names",
         {L"C:\\Desktop"},
         {L"..", L".", L"..\\Windows", L"a/b", L"", L"Ok"},
         {L"C:\\Desktop\\Ok"}},
        {"a desktop that is no local path",
         {L"", L"\\\\host\\share\\Desktop", L"Desktop"},
         {L"Kerfline Examples"},
         {}},
        {"a name with a stream colon", {L"C:\\Desktop"}, {L"x:stream"}, {}},
    };
    // Results list the first desktop's folders before the second's, each in name order, and a
    // trailing backslash adds no second one. Dot names, separators, empty names, colons and
    // desktops that are not local paths yield nothing.
    for (const Case& c : cases) EXPECT_EQ(records::SampleFolders(c.desktops, c.names), c.folders) << c.what;
}

}  // namespace
