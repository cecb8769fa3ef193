#include "engine/destination.h"
#include "engine/payload_extractor.h"

#include "payload_testing.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using namespace payload_testing;
using engine::DestinationResolver;
using engine::compress_errc;
using testing_support::TempFolder;

// Shell folders of a pretend machine; a missing CSIDL has no folder.
engine::ShellFolderLookup FakeShell(std::map<int, std::wstring> folders) {
    return [folders](int csidl) {
        auto it = folders.find(csidl);
        return it == folders.end() ? std::wstring() : it->second;
    };
}

const std::map<int, std::wstring> kMachine = {
    {0x26, L"C:\\Program Files"},
    {0x2B, L"C:\\Program Files\\Common Files"},
    {0x23, L"C:\\ProgramData"},
    {0x1A, L"C:\\users\\ann\\AppData\\Roaming"},
    {0x2E, L"C:\\users\\Public\\Documents"},
    {0x05, L"C:\\users\\ann\\Documents"},
    {0x19, L"C:\\users\\Public\\Desktop"},
    {0x10, L"C:\\users\\ann\\Desktop"},
    {0x24, L"C:\\windows"},
    {0x25, L"C:\\windows\\system32"},
};

using engine::destination_refusal;

// The resolution of destination fails for this reason and no other.
void ExpectRefusal(DestinationResolver& resolver, const std::wstring& destination, destination_refusal reason) {
    try {
        resolver.ResolveDestination(destination);
        ADD_FAILURE() << "no error for " << testing::PrintToString(destination);
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), engine::make_error_code(reason)) << testing::PrintToString(destination) << ": " << e.what();
    }
}

std::vector<std::wstring> SharedPaths(const DestinationResolver& r) {
    std::vector<std::wstring> out;
    for (const auto& s : r.sharedFolders()) out.push_back(s.path);
    return out;
}

TEST(ResolveDestination, EachTokenNamesItsFolder) {
    DestinationResolver r(L"C:\\Program Files\\Kerfline 6", L"Kerfline Examples", L"C:\\Temp\\quillon_{1}",
                          FakeShell(kMachine));
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"<InstallPath>", L"C:\\Program Files\\Kerfline 6"},
        {L"<InstallPath>\\Lang", L"C:\\Program Files\\Kerfline 6\\Lang"},
        {L"<SamplePath>", L"C:\\users\\Public\\Desktop\\Kerfline Examples"},
        {L"<ProgramFiles>\\Q", L"C:\\Program Files\\Q"},
        {L"<ProgramCommon>", L"C:\\Program Files\\Common Files"},
        {L"<CommonData>\\Quillon & Ferris\\Sawline", L"C:\\ProgramData\\Quillon & Ferris\\Sawline"},
        {L"<UserData>\\Quillon & Ferris\\Sawline", L"C:\\users\\ann\\AppData\\Roaming\\Quillon & Ferris\\Sawline"},
        {L"<CommonDocuments>\\Kerf", L"C:\\users\\Public\\Documents\\Kerf"},
        {L"<Documents>", L"C:\\users\\ann\\Documents"},
        {L"<CommonDesktop>/a//b/", L"C:\\users\\Public\\Desktop\\a\\b"},
        {L"<Desktop>", L"C:\\users\\ann\\Desktop"},
        {L"<WinDir>\\Fonts", L"C:\\windows\\Fonts"},
        {L"<System>", L"C:\\windows\\system32"},
        {L"<Temporary>\\x", L"C:\\Temp\\quillon_{1}\\x"},
        // Not placeholders: returned unchanged.
        {L"C:\\Fixed\\Folder", L"C:\\Fixed\\Folder"},
        {L"relative\\folder", L"relative\\folder"},
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"", L""},
        {L"x<InstallPath>", L"x<InstallPath>"},
    };
    for (const auto& [destination, expected] : cases)
        EXPECT_EQ(r.ResolveDestination(destination), expected) << std::wstring(destination).size();
}

TEST(ResolveDestination, UnknownOrMiscasedTokensAreRefused) {
    DestinationResolver r(L"C:\\Inst", L"", L"", FakeShell(kMachine));
    for (const wchar_t* d : {L"<installpath>\\Lang", L"<INSTALLPATH>", L"<Programs>\\x", L"<>", L"<CommonData >"})
        ExpectRefusal(r, d, destination_refusal::unknown_placeholder);
}

TEST(ResolveDestination, ContextFolders) {
    // No temporary folder: the installation folder takes its place.
    DestinationResolver noTemp(L"C:\\Inst", L"", L"", FakeShell(kMachine));
    EXPECT_EQ(noTemp.ResolveDestination(L"<Temporary>\\t"), L"C:\\Inst\\t");
    // No samples folder name: the common desktop itself.
    EXPECT_EQ(noTemp.ResolveDestination(L"<SamplePath>"), L"C:\\users\\Public\\Desktop");
    EXPECT_TRUE(noTemp.sharedFolders().empty());
    // An absolute samples folder is used as it is, and is not shared.
    DestinationResolver absolute(L"C:\\Inst", L"D:\\My Samples", L"", FakeShell(kMachine));
    EXPECT_EQ(absolute.ResolveDestination(L"<SamplePath>\\more"), L"D:\\My Samples\\more");
    EXPECT_TRUE(absolute.sharedFolders().empty());
    // A relative name goes below the common desktop and is shared.
    DestinationResolver relative(L"C:\\Inst\\", L"Exemples Sawline", L"", FakeShell(kMachine));
    EXPECT_EQ(relative.ResolveDestination(L"<SamplePath>"), L"C:\\users\\Public\\Desktop\\Exemples Sawline");
    EXPECT_EQ(SharedPaths(relative), std::vector<std::wstring>{L"C:\\users\\Public\\Desktop\\Exemples Sawline"});
    // One separator between, also after a folder ending in one.
    EXPECT_EQ(relative.ResolveDestination(L"<InstallPath>\\Lang"), L"C:\\Inst\\Lang");
    // An empty installation folder would write relative to the current one.
    DestinationResolver empty(L"", L"", L"", FakeShell(kMachine));
    ExpectRefusal(empty, L"<InstallPath>\\Lang", destination_refusal::no_folder);
}

TEST(ResolveDestination, SharedFoldersBelowCommonFoldersEnterTheListOnce) {
    DestinationResolver r(L"C:\\Inst", L"", L"", FakeShell(kMachine));
    r.ResolveDestination(L"<CommonData>\\Quillon & Ferris\\Sawline");
    r.ResolveDestination(L"<CommonData>\\Quillon & Ferris\\Sawline");
    r.ResolveDestination(L"<CommonData>\\QUILLON & FERRIS");
    r.ResolveDestination(L"<CommonData>");                // the system's folder itself: never
    r.ResolveDestination(L"<UserData>\\Quillon & Ferris");  // not shared
    r.ResolveDestination(L"<InstallPath>\\Lang");
    r.ResolveDestination(L"<CommonDocuments>\\Kerf");
    r.ResolveDestination(L"<CommonDesktop>\\Pics");
    EXPECT_EQ(SharedPaths(r), (std::vector<std::wstring>{
                                  L"C:\\ProgramData\\Quillon & Ferris",
                                  L"C:\\ProgramData\\Quillon & Ferris\\Sawline",
                                  L"C:\\users\\Public\\Documents\\Kerf",
                                  L"C:\\users\\Public\\Desktop\\Pics",
                              }));
    for (const auto& s : r.sharedFolders()) EXPECT_FALSE(s.granted);
}

TEST(ResolveDestination, CommonFoldersFallBackToTheUsersOwn) {
    auto machine = kMachine;
    machine.erase(0x23);
    machine.erase(0x2E);
    machine.erase(0x19);
    DestinationResolver r(L"C:\\Inst", L"Kerfline Examples", L"", FakeShell(machine));
    EXPECT_EQ(r.ResolveDestination(L"<CommonData>\\Quillon & Ferris\\Sawline"),
              L"C:\\users\\ann\\AppData\\Roaming\\Quillon & Ferris\\Sawline");
    EXPECT_EQ(r.ResolveDestination(L"<CommonDocuments>"), L"C:\\users\\ann\\Documents");
    EXPECT_EQ(r.ResolveDestination(L"<CommonDesktop>"), L"C:\\users\\ann\\Desktop");
    EXPECT_EQ(r.ResolveDestination(L"<SamplePath>"), L"C:\\users\\ann\\Desktop\\Kerfline Examples");
    // Still opened to all users.
    EXPECT_EQ(SharedPaths(r), (std::vector<std::wstring>{
                                  L"C:\\users\\ann\\AppData\\Roaming\\Quillon & Ferris",
                                  L"C:\\users\\ann\\AppData\\Roaming\\Quillon & Ferris\\Sawline",
                                  L"C:\\users\\ann\\Desktop\\Kerfline Examples",
                              }));
}

TEST(ResolveDestination, MissingShellFolderIsAnError) {
    auto machine = kMachine;
    machine.erase(0x23);
    machine.erase(0x1A);
    machine.erase(0x24);
    DestinationResolver r(L"C:\\Inst", L"", L"", FakeShell(machine));
    ExpectRefusal(r, L"<CommonData>\\Quillon & Ferris", destination_refusal::no_folder);
    ExpectRefusal(r, L"<UserData>", destination_refusal::no_folder);
    ExpectRefusal(r, L"<WinDir>", destination_refusal::no_folder);
    EXPECT_EQ(r.ResolveDestination(L"<System>"), L"C:\\windows\\system32");
}

TEST(ShellFolderPath, AsTheSystemGivesThem) {
    const std::wstring common = engine::ShellFolderPath(0x23);
    ASSERT_FALSE(common.empty());
    EXPECT_NE(::GetFileAttributesW(common.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(engine::ShellFolderPath(0x1A).empty());
    EXPECT_TRUE(engine::ShellFolderPath(0x7E).empty());  // no such folder
    // The default lookup of the resolver is the system's.
    DestinationResolver r(L"C:\\Inst", L"", L"");
    EXPECT_EQ(r.ResolveDestination(L"<CommonData>\\Q"), common + L"\\Q");
}

struct Grant {
    std::wstring path;
    std::uint32_t mask;
    std::uint32_t flags;
};

class SharedAccess : public ::testing::Test {
protected:
    TempFolder temp;
    std::vector<Grant> grants;
    engine::GrantAccessFunction recordGrant = [this](const std::wstring& p, std::uint32_t m, std::uint32_t f) {
        grants.push_back({p, m, f});
    };
    std::map<int, std::wstring> machine = {{0x23, temp / L"ProgramData"},
                                           {0x1A, temp / L"Roaming"},
                                           {0x2E, temp / L"PublicDocuments"},
                                           {0x19, temp / L"PublicDesktop"}};

    void SetUp() override {
        for (const auto& [csidl, folder] : machine) ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    }
    void MakeFolders(const std::wstring& path) { std::filesystem::create_directories(std::filesystem::path(path)); }
};

TEST_F(SharedAccess, GrantedOnceWhenAFileIsWrittenInOrBelowTheFolder) {
    DestinationResolver r(L"C:\\Inst", L"", L"", FakeShell(machine), recordGrant);
    const std::wstring sawline = r.ResolveDestination(L"<CommonData>\\Quillon & Ferris\\Sawline");
    const std::wstring docs = r.ResolveDestination(L"<CommonDocuments>\\Kerf");
    ASSERT_EQ(r.sharedFolders().size(), 3u);

    // A folder that does not exist yet is not opened.
    r.GrantSharedFolderAccess(docs);
    EXPECT_TRUE(grants.empty());

    MakeFolders(sawline + L"\\Sub");
    r.GrantSharedFolderAccess(sawline + L"\\Sub");
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_TRUE(winutil::SamePath(grants[0].path, temp / L"ProgramData\\Quillon & Ferris"));
    EXPECT_TRUE(winutil::SamePath(grants[1].path, sawline));
    for (const auto& g : grants) {
        EXPECT_EQ(g.mask, 0x1F01FFu);
        EXPECT_EQ(g.flags, 9u);  // files only: the folder itself gets read and execute
    }
    EXPECT_TRUE(r.sharedFolders()[0].granted);
    EXPECT_TRUE(r.sharedFolders()[1].granted);
    EXPECT_FALSE(r.sharedFolders()[2].granted);

    // Once only; unrelated folders grant nothing.
    r.GrantSharedFolderAccess(sawline);
    r.GrantSharedFolderAccess(temp / L"Roaming");
    r.GrantSharedFolderAccess(temp.path());
    EXPECT_EQ(grants.size(), 2u);

    MakeFolders(docs);
    r.GrantSharedFolderAccess(docs);
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_TRUE(winutil::SamePath(grants[2].path, docs));
}

TEST_F(SharedAccess, AFailedGrantIsIgnoredAndTheOthersGoOn) {
    int calls = 0;
    DestinationResolver r(L"C:\\Inst", L"", L"", FakeShell(machine),
                          [&](const std::wstring&, std::uint32_t, std::uint32_t) {
                              ++calls;
                              if (calls == 1) throw std::system_error(5, std::system_category(), "denied");
                          });
    const std::wstring sawline = r.ResolveDestination(L"<CommonData>\\Quillon & Ferris\\Sawline");
    MakeFolders(sawline);
    EXPECT_NO_THROW(r.GrantSharedFolderAccess(sawline));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(r.sharedFolders()[0].granted);  // tried once, not again
    EXPECT_TRUE(r.sharedFolders()[1].granted);
    r.GrantSharedFolderAccess(sawline);
    EXPECT_EQ(calls, 2);
}

TEST_F(SharedAccess, OnlyWhereTheExtractionWritesAFile) {
    const std::vector<TestFile> files = {
        {u"<CommonData>\\Quillon & Ferris\\Sawline", u"Kept.sdb", "left in place", 3},
        {u"<CommonDocuments>\\Kerf", u"doc.txt", "document", 0},
        {u"<UserData>\\Quillon & Ferris\\Sawline", u"Settings.cfg", "user", 3},
        {u"<CommonData>\\Quillon & Ferris\\Sawline", u"New.sdb", "new data", 3},
    };
    const std::string archive = Compress(RawArchive(files));
    engine::ExtractServices services{recordGrant, FakeShell(machine)};
    Recorder r([](const notification& n, Recorder&) {
        auto b = n.get<notification::file_begin>();
        if (b && b->entry->destination.find(L"Kept.sdb") != std::wstring::npos) return notification::result::skip;
        return notification::result::proceed;
    });
    // Until New.sdb, nothing was written below Quillon & Ferris: the grants
    // come in the order of the written files.
    Recorder order([&](const notification& n, Recorder& self) {
        auto b = n.get<notification::file_begin>();
        if (b && b->entry->destination.find(L"New.sdb") != std::wstring::npos) {
            EXPECT_EQ(grants.size(), 1u);
        }
        if (b && b->entry->destination.find(L"Kept.sdb") != std::wstring::npos) return notification::result::skip;
        return notification::result::proceed;
    });
    ASSERT_TRUE(ExtractBytes(archive, temp / L"Inst", order, services)) << (order.Failure() ? order.Failure()->message : "");
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_TRUE(winutil::SamePath(grants[0].path, temp / L"PublicDocuments\\Kerf"));
    EXPECT_TRUE(winutil::SamePath(grants[1].path, temp / L"ProgramData\\Quillon & Ferris"));
    EXPECT_TRUE(winutil::SamePath(grants[2].path, temp / L"ProgramData\\Quillon & Ferris\\Sawline"));
    EXPECT_FALSE(Exists(temp / L"ProgramData\\Quillon & Ferris\\Sawline\\Kept.sdb"));

    // A second extraction (after a rollback) grants again.
    grants.clear();
    ASSERT_TRUE(ExtractBytes(archive, temp / L"Inst", r, services));
    EXPECT_EQ(grants.size(), 3u);
}

TEST_F(SharedAccess, SkippedFilesOpenNothing) {
    const std::vector<TestFile> files = {
        {u"<CommonData>\\Quillon & Ferris\\Sawline", u"Kept.sdb", "left in place", 3},
    };
    engine::ExtractServices services{recordGrant, FakeShell(machine)};
    Recorder r([](const notification& n, Recorder&) {
        return n.get<notification::file_begin>() ? notification::result::skip : notification::result::proceed;
    });
    ASSERT_TRUE(ExtractBytes(Compress(RawArchive(files)), temp / L"Inst", r, services));
    EXPECT_TRUE(grants.empty());
}

TEST_F(SharedAccess, FallbackFoldersAreStillOpened) {
    machine.erase(0x23);
    const std::vector<TestFile> files = {
        {u"<CommonData>\\Quillon & Ferris\\Sawline", u"Data.sdb", "data", 3},
    };
    engine::ExtractServices services{recordGrant, FakeShell(machine)};
    Recorder r;
    ASSERT_TRUE(ExtractBytes(Compress(RawArchive(files)), temp / L"Inst", r, services));
    EXPECT_EQ(ReadAll(temp / L"Roaming\\Quillon & Ferris\\Sawline\\Data.sdb"), "data");
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_TRUE(winutil::SamePath(grants[1].path, temp / L"Roaming\\Quillon & Ferris\\Sawline"));
}

TEST_F(SharedAccess, MissingShellFolderFailsTheExtractionBeforeWriting) {
    machine.erase(0x23);
    machine.erase(0x1A);
    const std::vector<TestFile> files = {
        {u"<InstallPath>", u"first.txt", "written? no"},
        {u"<CommonData>\\Quillon & Ferris", u"Data.sdb", "data", 3},
    };
    engine::ExtractServices services{recordGrant, FakeShell(machine)};
    Recorder r;
    EXPECT_FALSE(ExtractBytes(Compress(RawArchive(files)), temp / L"Inst", r, services));
    ASSERT_NE(r.Failure(), nullptr);
    EXPECT_EQ(r.Failure()->code, engine::make_error_code(destination_refusal::no_folder));
    EXPECT_FALSE(Exists(temp / L"Inst"));
}

}  // namespace

namespace {

using engine::PlaceFacts;

// A described folder state: every listed path exists with its facts; any
// other path does not exist.
engine::PlaceProbe FakePlaces(std::map<std::wstring, PlaceFacts> places) {
    return [places](const std::wstring& path) {
        auto it = places.find(path);
        return it == places.end() ? PlaceFacts{} : it->second;
    };
}

PlaceFacts Folder(bool trusted = true) { return {true, true, false, 1, trusted}; }
PlaceFacts Link() { return {true, true, true, 1, true}; }
PlaceFacts File(std::uint32_t links = 1) { return {true, false, false, links, true}; }

const std::wstring kMaker = L"C:\\ProgramData\\Quillon & Ferris";

TEST(PlaceRules, FirstLinkBelowTheBase) {
    struct Case {
        const char* name;
        std::map<std::wstring, PlaceFacts> state;
        std::wstring path;
        std::wstring link;
    };
    const std::wstring sawline = kMaker + L"\\Sawline";
    const Case cases[] = {
        {"nothing there yet", {}, sawline + L"\\cuts.db", L""},
        {"plain folders", {{kMaker, Folder()}, {sawline, Folder()}}, sawline + L"\\cuts.db", L""},
        {"a junction planted in the maker folder", {{kMaker, Folder()}, {sawline, Link()}}, sawline + L"\\cuts.db",
         sawline},
        {"the maker folder itself a link", {{kMaker, Link()}, {sawline, Folder()}}, sawline + L"\\cuts.db", kMaker},
        {"the file itself a link", {{kMaker, Folder()}, {sawline, Folder()}, {sawline + L"\\cuts.db", Link()}},
         sawline + L"\\cuts.db", sawline + L"\\cuts.db"},
        // The base is the system's folder: not the rule's business.
        {"the base a link", {{L"C:\\ProgramData", Link()}}, sawline + L"\\cuts.db", L""},
        {"a path not below the base", {{L"D:\\x", Link()}}, L"D:\\x\\y", L""},
        // As long as the base, then a separator: still not below it.
        {"a path elsewhere on the same drive", {{L"C:\\Other\\Folde\\x", Link()}}, L"C:\\Other\\Folde\\x\\y", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine::FirstLinkBelow(L"C:\\ProgramData", c.path, FakePlaces(c.state)), c.link) << c.name;
}

TEST(PlaceRules, WhatMayBeOpenedToAllUsers) {
    struct Case {
        const char* name;
        PlaceFacts facts;
        bool folder;
        bool granted;
    };
    const Case cases[] = {
        {"own folder", Folder(), true, true},
        {"own file", File(), false, true},
        {"missing", PlaceFacts{}, true, false},
        {"junction or link", Link(), true, false},
        {"a file with a second name", File(2), false, false},
        {"a folder prepared by another user", Folder(false), true, false},
        {"a file where a folder was meant", File(), true, false},
        {"a folder where a file was meant", Folder(), false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::RefuseGrant(c.facts, c.folder) == nullptr, c.granted) << c.name;
}

TEST(PlaceRules, ResolutionRefusesLinksAndForeignSharedFolders) {
    struct Case {
        const char* name;
        std::map<std::wstring, PlaceFacts> state;
        std::optional<destination_refusal> refused;
    };
    const Case cases[] = {
        {"first installation", {}, std::nullopt},
        {"update: folders of an earlier installation", {{kMaker, Folder()}, {kMaker + L"\\Sawline", Folder()}},
         std::nullopt},
        {"junction Sawline in a planted maker folder", {{kMaker, Folder()}, {kMaker + L"\\Sawline", Link()}},
         destination_refusal::link},
        {"maker folder prepared by a standard user", {{kMaker, Folder(false)}},
         destination_refusal::foreign_shared_folder},
        {"product folder prepared by a standard user", {{kMaker, Folder()}, {kMaker + L"\\Sawline", Folder(false)}},
         destination_refusal::foreign_shared_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DestinationResolver r(L"C:\\Program Files\\Kerfline 6", L"", L"", FakeShell(kMachine), {},
                              FakePlaces(c.state));
        if (c.refused) {
            ExpectRefusal(r, L"<CommonData>\\Quillon & Ferris\\Sawline", *c.refused);
        } else {
            EXPECT_EQ(r.ResolveDestination(L"<CommonData>\\Quillon & Ferris\\Sawline"), kMaker + L"\\Sawline")
                << c.name;
        }
    }

    // Links below the installation folder and below a drive root too.
    DestinationResolver r(L"C:\\Program Files\\Kerfline 6", L"", L"", FakeShell(kMachine), {},
                          FakePlaces({{L"C:\\Program Files\\Kerfline 6\\Lang", Link()}, {L"C:\\Fixed", Link()}}));
    ExpectRefusal(r, L"<InstallPath>\\Lang", destination_refusal::link);
    ExpectRefusal(r, L"C:\\Fixed\\Folder", destination_refusal::link);
    EXPECT_EQ(r.ResolveDestination(L"<InstallPath>"), L"C:\\Program Files\\Kerfline 6");
}

TEST(PlaceRules, TheSamplesFolderIsCheckedFromTheDesktopDown) {
    const std::wstring samples = L"C:\\users\\Public\\Desktop\\Kerfline Examples";
    const std::pair<PlaceFacts, std::optional<destination_refusal>> cases[] = {
        {Folder(), std::nullopt},                                // left by an earlier installation
        {Link(), destination_refusal::link},                     // emptied and made a mount point by a user
        {Folder(false), destination_refusal::foreign_shared_folder},  // made by a standard user
    };
    for (const auto& [facts, refused] : cases) {
        DestinationResolver r(L"C:\\Program Files\\Kerfline 6", L"Kerfline Examples", L"", FakeShell(kMachine), {},
                              FakePlaces({{samples, facts}}));
        if (refused)
            ExpectRefusal(r, L"<SamplePath>", *refused);
        else
            EXPECT_EQ(r.ResolveDestination(L"<SamplePath>"), samples);
    }
}

TEST(PlaceRules, ALinkMadeAfterTheTableWasReadStopsTheFile) {
    std::map<std::wstring, PlaceFacts> state = {{kMaker, Folder()}};
    auto shared = std::make_shared<std::map<std::wstring, PlaceFacts>>(state);
    DestinationResolver r(L"C:\\Program Files\\Kerfline 6", L"", L"", FakeShell(kMachine), {},
                          [shared](const std::wstring& path) {
                              auto it = shared->find(path);
                              return it == shared->end() ? PlaceFacts{} : it->second;
                          });
    const std::wstring folder = r.ResolveDestination(L"<CommonData>\\Quillon & Ferris\\Sawline");
    r.CheckPlace(folder + L"\\cuts.db");  // still sound
    (*shared)[kMaker + L"\\Sawline"] = Link();
    try {
        r.CheckPlace(folder + L"\\cuts.db");
        ADD_FAILURE() << "a link appeared and was not refused";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), engine::make_error_code(destination_refusal::link));
    }
}

}  // namespace

namespace {

TEST(PlaceRules, WhatThisFileSystemReports) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"cuts.db", "data");
    const std::wstring folder = temp / L"Sawline";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));

    const PlaceFacts f = engine::ProbePlace(file);
    EXPECT_TRUE(f.exists && !f.directory && !f.reparsePoint && f.links == 1u && f.trustedOwner);
    const PlaceFacts d = engine::ProbePlace(folder);
    EXPECT_TRUE(d.exists && d.directory && !d.reparsePoint && d.trustedOwner);
    EXPECT_FALSE(engine::ProbePlace(temp / L"missing").exists);

    // What this program made itself may be opened to all users.
    EXPECT_NO_THROW(engine::GrantUsersAccessSafely(file, 0x13019F, 0));
    EXPECT_NO_THROW(engine::GrantUsersAccessSafely(folder, 0x1F01FF, 9));

    // A second name for the file: a grant would reach it too.
    const std::wstring second = temp / L"second.db";
    ASSERT_TRUE(::CreateHardLinkW(second.c_str(), file.c_str(), nullptr));
    EXPECT_EQ(engine::ProbePlace(file).links, 2u);
    try {
        engine::GrantUsersAccessSafely(file, 0x13019F, 0);
        ADD_FAILURE() << "granted on a file with two names";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ERROR_CANT_ACCESS_FILE);
    }
}

}  // namespace

namespace {

// Folders checked on this machine's file system are held open: a check made
// once must stay true until the extraction ends, so nothing may rename,
// remove or replace them meanwhile.
class HeldFolders : public ::testing::Test {
protected:
    TempFolder temp;
    std::wstring install = temp / L"Inst";
    std::wstring lang = install + L"\\Lang";

    void SetUp() override {
        ASSERT_TRUE(::CreateDirectoryW(install.c_str(), nullptr));
        ASSERT_TRUE(::CreateDirectoryW(lang.c_str(), nullptr));
    }

    // Renames folder away and puts a fresh folder of the same name in its
    // place: what a swap for a link does first. True when it worked.
    static bool Swap(const std::wstring& folder) {
        const std::wstring aside = folder + L".old";
        if (!::MoveFileW(folder.c_str(), aside.c_str())) return false;
        ::CreateDirectoryW(folder.c_str(), nullptr);
        return true;
    }
};

TEST_F(HeldFolders, ACheckedFolderCannotBeRenamedOrRemovedUntilTheResolverEnds) {
    {
        DestinationResolver r(install, L"", L"", FakeShell(kMachine));
        ASSERT_EQ(r.ResolveDestination(L"<InstallPath>\\Lang"), lang);
        EXPECT_EQ(r.heldFolders(), 1u);
        // Renaming needs delete access, which the holder does not share.
        EXPECT_FALSE(::MoveFileW(lang.c_str(), (temp / L"elsewhere").c_str()));
        EXPECT_FALSE(::RemoveDirectoryW(lang.c_str()));
        // Nor can it be opened for writing, as making it a junction needs.
        winutil::FileHandle writer(::CreateFileW(lang.c_str(), FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        EXPECT_FALSE(writer);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // What lies below is still the installation's to write.
        const std::wstring file = lang + L"\\fr.dll";
        winutil::FileHandle written(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(written);
        written.reset();
        EXPECT_TRUE(::DeleteFileW(file.c_str()));
        // Checked again and again: still the one folder held.
        r.CheckPlace(lang + L"\\fr.dll");
        r.ResolveDestination(L"<InstallPath>\\Lang");
        EXPECT_EQ(r.heldFolders(), 1u);
    }
    EXPECT_TRUE(::MoveFileW(lang.c_str(), (temp / L"elsewhere").c_str()));
}

TEST_F(HeldFolders, FilesAndFoldersThatAreNotThereAreNotHeld) {
    DestinationResolver r(install, L"", L"", FakeShell(kMachine));
    // Nothing below a missing folder is looked at; a file is looked at, not held.
    r.ResolveDestination(L"<InstallPath>\\New\\Deeper");
    EXPECT_EQ(r.heldFolders(), 0u);
    temp.WriteFile(L"Inst\\Lang\\fr.dll", "old");
    r.ResolveDestination(L"<InstallPath>\\Lang");
    r.CheckPlace(lang + L"\\fr.dll");
    EXPECT_EQ(r.heldFolders(), 1u);
    EXPECT_TRUE(::MoveFileW((lang + L"\\fr.dll").c_str(), (lang + L"\\de.dll").c_str()));
    // A folder made after the table was read is held at its first file.
    ASSERT_TRUE(::CreateDirectoryW((install + L"\\New").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((install + L"\\New\\Deeper").c_str(), nullptr));
    r.CheckPlace(install + L"\\New\\Deeper\\a.txt");
    EXPECT_EQ(r.heldFolders(), 3u);
    EXPECT_FALSE(::MoveFileW((install + L"\\New").c_str(), (install + L"\\Newer").c_str()));
}

// What the check of a file's place saw of the file itself is what the
// extraction goes by (it does not look again): a file or a folder at the
// path is there; nothing at it, or a missing folder above it, is not.
TEST_F(HeldFolders, CheckPlaceTellsWhatIsAtTheFilesPath) {
    temp.WriteFile(L"Inst\\Lang\\fr.dll", "old");
    ASSERT_TRUE(::CreateDirectoryW((lang + L"\\de.dll").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((temp / L"Elsewhere").c_str(), nullptr));
    temp.WriteFile(L"Elsewhere\\x.txt", "not a destination's");
    DestinationResolver r(install, L"", L"", FakeShell(kMachine));
    r.ResolveDestination(L"<InstallPath>\\Lang");
    r.ResolveDestination(L"<InstallPath>\\New\\Deeper");
    struct Row {
        std::wstring path;
        bool there;
    };
    const Row rows[] = {
        {lang + L"\\fr.dll", true},
        {lang + L"\\es.dll", false},
        {lang + L"\\de.dll", true},  // a folder where a file goes
        {install + L"\\New\\Deeper\\a.txt", false},
        // No destination names these folders: looked up as they are.
        {temp / L"Elsewhere\\x.txt", true},
        {temp / L"Elsewhere\\y.txt", false},
    };
    for (int pass = 0; pass < 2; ++pass)  // the second with the folders held
        for (const Row& row : rows) EXPECT_EQ(r.CheckPlace(row.path), row.there) << testing::PrintToString(row.path);
    ASSERT_TRUE(::DeleteFileW((lang + L"\\fr.dll").c_str()));
    EXPECT_FALSE(r.CheckPlace(lang + L"\\fr.dll"));
}

// The extraction's own folders, those found and those it makes, cannot be
// swapped between two of their files: the callback (standing for another
// program) tries at every file after the first.
TEST_F(HeldFolders, NoFolderOfTheExtractionCanBeSwappedBetweenItsFiles) {
    const std::vector<TestFile> files = {
        {u"<InstallPath>\\Lang", u"fr.dll", "french"},
        {u"<InstallPath>\\Lang", u"de.dll", "german"},
        {u"<InstallPath>\\Made\\Here", u"a.txt", "first in a new folder"},
        {u"<InstallPath>\\Made\\Here", u"b.txt", "second"},
        {u"<InstallPath>", u"Sawline.exe", "program"},
    };
    std::vector<std::wstring> swapped;
    int begun = 0;
    Recorder r([&](const notification& n, Recorder&) {
        if (n.get<notification::file_begin>() && ++begun > 1) {
            for (const std::wstring& folder : {lang, install + L"\\Made\\Here", install + L"\\Made"})
                if (Exists(folder) && Swap(folder)) swapped.push_back(folder);
        }
        return notification::result::proceed;
    });
    ASSERT_TRUE(ExtractBytes(Compress(RawArchive(files)), install, r)) << (r.Failure() ? r.Failure()->message : "");
    EXPECT_TRUE(swapped.empty()) << std::string(swapped.front().begin(), swapped.front().end());
    EXPECT_EQ(ReadAll(lang + L"\\fr.dll"), "french");
    EXPECT_EQ(ReadAll(lang + L"\\de.dll"), "german");
    EXPECT_EQ(ReadAll(install + L"\\Made\\Here\\a.txt"), "first in a new folder");
    EXPECT_EQ(ReadAll(install + L"\\Made\\Here\\b.txt"), "second");
    // Once the extraction is over, the folders are free again.
    EXPECT_TRUE(Swap(install + L"\\Made"));
}

}  // namespace
