#include "formats/log_entry_list.h"
#include "formats/path_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using formats::LogEntry;
using formats::LogEntryList;
using formats::PathStore;
using K = formats::LogEntryKind;

// Paths as a log or an archive's table may spell them: each comes back as
// it was given, cut after its last separator.
struct Spelling {
    std::wstring path;
    std::wstring folder;
    std::wstring name;
};
const std::vector<Spelling>& Spellings() {
    static const std::vector<Spelling> cases = {
        {L"C:\\Program Files\\Sawline 6\\Sawline.exe", L"C:\\Program Files\\Sawline 6\\", L"Sawline.exe"},
        {L"C:\\Program Files\\Sawline 6\\Uninstall.exe", L"C:\\Program Files\\Sawline 6\\", L"Uninstall.exe"},
        {L"C:\\Program Files\\Sawline 6\\Lang\\de.lng", L"C:\\Program Files\\Sawline 6\\Lang\\", L"de.lng"},
        // The folder met again after another one.
        {L"C:\\Program Files\\Sawline 6\\Readme.txt", L"C:\\Program Files\\Sawline 6\\", L"Readme.txt"},
        // Letter case and separators are kept as they are: another folder.
        {L"c:/program files/sawline 6/readme.txt", L"c:/program files/sawline 6/", L"readme.txt"},
        {L"C:\\Program Files\\Sawline 6/Mixed.txt", L"C:\\Program Files\\Sawline 6/", L"Mixed.txt"},
        {L"C:\\Program Files\\\\Sawline 6\\\\Double.txt", L"C:\\Program Files\\\\Sawline 6\\\\", L"Double.txt"},
        // A folder's own path ends with its separator: no name.
        {L"C:\\Program Files\\Sawline 6\\", L"C:\\Program Files\\Sawline 6\\", L""},
        {L"C:\\", L"C:\\", L""},
        {L"C:", L"", L"C:"},
        {L"", L"", L""},
        {L"name only.txt", L"", L"name only.txt"},
        // Blanks, dots and characters beyond ASCII, surrogate pairs included.
        {L"C:\\Data\\ trailing. \\ a . b ", L"C:\\Data\\ trailing. \\", L" a . b "},
        {L"C:\\Données\\Überblick\\日本語\\\xD83D\xDE00.txt", L"C:\\Données\\Überblick\\日本語\\", L"\xD83D\xDE00.txt"},
        {L"\\\\?\\C:\\long\\path.txt", L"\\\\?\\C:\\long\\", L"path.txt"},
        {L"C:\\Data\\x", L"C:\\Data\\", L"x"},
        {L"C:\\Data\\x\\y", L"C:\\Data\\x\\", L"y"},
    };
    return cases;
}

TEST(PathStore, GivesEachPathBackAsItWasGiven) {
    PathStore store;
    for (const Spelling& c : Spellings()) {
        const std::size_t before = store.size();
        EXPECT_EQ(store.Add(c.path), before) << c.path;
    }
    ASSERT_EQ(store.size(), Spellings().size());
    for (PathStore::Id id = 0; id < store.size(); ++id) {
        const Spelling& c = Spellings()[id];
        EXPECT_EQ(store.Path(id), c.path);
        EXPECT_EQ(store.Folder(id), c.folder) << c.path;
        EXPECT_EQ(store.Name(id), c.name) << c.path;
    }
    // A copy holds its own folders: it goes on after the original is gone,
    // and finds the folders it has.
    auto original = std::make_unique<PathStore>(store);
    PathStore copy = *original;
    original.reset();
    const PathStore::Id again = copy.Add(L"C:\\Program Files\\Sawline 6\\Lang\\fr.lng");
    EXPECT_EQ(copy.Path(again), L"C:\\Program Files\\Sawline 6\\Lang\\fr.lng");
    EXPECT_EQ(copy.Folder(again).data(), copy.Folder(2).data());  // the folder is held once
    for (PathStore::Id id = 0; id < store.size(); ++id) EXPECT_EQ(copy.Path(id), Spellings()[id].path);
    EXPECT_THROW(copy.Path(static_cast<PathStore::Id>(copy.size())), std::out_of_range);
}

// Compare orders as std::wstring::compare does: a sorted index of the
// paths can be searched for a text without building each path.
TEST(PathStore, ComparesAsTheTextItHolds) {
    PathStore store;
    std::vector<std::wstring> texts;
    for (const Spelling& c : Spellings()) texts.push_back(c.path);
    // Prefixes of each other across the cut between folder and name.
    for (const wchar_t* more : {L"C:\\Data", L"C:\\Data\\", L"C:\\Data\\xy", L"C:\\Datax", L"C:\\Data\\x\\",
                                L"C:\\Program Files\\Sawline 6\\Sawline.ex", L"C:\\Program Files\\Sawline 6\\Sawline.exe2",
                                L"\xFFFF", L"\x00FF"})
        texts.push_back(more);
    for (const std::wstring& text : texts) store.Add(text);
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (PathStore::Id a = 0; a < store.size(); ++a) {
        for (PathStore::Id b = 0; b < store.size(); ++b) {
            const int expected = sign(texts[a].compare(texts[b]));
            EXPECT_EQ(sign(store.Compare(a, b)), expected) << texts[a] << L" / " << texts[b];
            EXPECT_EQ(sign(store.Compare(a, texts[b])), expected) << texts[a] << L" / " << texts[b];
        }
    }
}

// A log's entries as read: files and folders kept as paths, the others
// whole; every field a log line holds comes back, in the order given.
TEST(LogEntryList, GivesTheEntriesBackInTheirOrder) {
    const std::list<LogEntry> entries = {
        {K::CreatedFolder, L"C:\\Program Files\\Sawline 6", true, -1},
        {K::InstalledFile, L"C:\\Program Files\\Sawline 6\\Sawline.exe", true, 1},
        {K::InstalledFile, L"C:\\Program Files\\Sawline 6\\Lang\\de.lng", false, 0},
        {K::MenuShortcut, L"C:\\ProgramData\\Start Menu\\Sawline 6\\Sawline 6.lnk", true, -1},
        {K::MenuShortcut, L"", false, -1},
        {K::UninstallKey, L"", true, -1},
        {K::FileTypes, L"", false, -1},
        {K::InstalledFile, L"C:\\Users\\Public\\Sawline\\Settings.cfg", true, 3},
        {K::InstalledFile, L"C:\\Program Files\\Sawline 6\\odd tag.dat", true, 70000},  // kept whole
        {K::InstalledFile, L"C:\\Program Files\\Sawline 6\\", true, 255},
        {K::CreatedFolder, L"", true, -1},
    };
    const LogEntryList list(entries);
    ASSERT_EQ(list.size(), entries.size());
    std::size_t i = 0;
    for (const LogEntry& read : list) {
        const LogEntry& given = *std::next(entries.begin(), static_cast<std::ptrdiff_t>(i));
        for (const LogEntry& got : {read, list[i]}) {
            EXPECT_EQ(got.kind, given.kind) << i;
            EXPECT_EQ(got.path, given.path) << i;
            EXPECT_EQ(got.done, given.done) << i;
            EXPECT_EQ(got.tag, given.tag) << i;
        }
        ++i;
    }
    EXPECT_EQ(i, entries.size());
    EXPECT_EQ(list.front().path, entries.front().path);
    EXPECT_EQ(list.back().kind, K::CreatedFolder);
    EXPECT_EQ(list.ToList().size(), entries.size());
    EXPECT_TRUE(LogEntryList().empty());

    // An entry other than a file's or a folder's stays where it is after
    // the reading has moved on (the journal keeps the earlier shortcut it
    // found).
    const LogEntry* shortcut = nullptr;
    for (const LogEntry& entry : list) {
        if (entry.kind != K::MenuShortcut) continue;
        shortcut = &entry;
        break;
    }
    ASSERT_NE(shortcut, nullptr);
    std::wstring paths;  // the whole list read again meanwhile
    for (const LogEntry& entry : list) paths += entry.path;
    EXPECT_NE(paths.find(L"odd tag.dat"), std::wstring::npos);
    EXPECT_EQ(shortcut->path, L"C:\\ProgramData\\Start Menu\\Sawline 6\\Sawline 6.lnk");

    // Paths compare as their text, kept as a path or whole.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (std::size_t a = 0; a < list.size(); ++a) {
        for (std::size_t b = 0; b < list.size(); ++b) {
            const int expected = sign(list[a].path.compare(list[b].path));
            EXPECT_EQ(sign(list.ComparePaths(a, b)), expected) << a << " / " << b;
            EXPECT_EQ(sign(list.ComparePath(a, list[b].path)), expected) << a << " / " << b;
        }
    }
}

}  // namespace
