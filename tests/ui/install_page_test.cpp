// The progress page with the real installation sequence, in process, on a
// host window: the archive embedded in the test program (the demo payload
// with the stand-in application) installed into a sandbox.

#include "support/file_holder.h"
#include "engine/install_rules.h"
#include "engine/space_check.h"
#include "support/message_box_capture.h"
#include "install_testing.h"

#include "winutil/files.h"
#include "winutil/handles.h"

#include <gtest/gtest.h>

#include <shobjidl.h>

#include <algorithm>
#include <optional>
#include <set>

namespace {

using namespace install_testing;

// Passed as the earlier version to the update host below; its sixteen hex digits reappear verbatim
// in the "/update=" argument expected of the registration run.
constexpr std::uint64_t kVersion6570 = 0x0006000500070000ull;

// Casts each wide character to char, so only ASCII text comes through intact; it is used just to
// make gtest failure messages printable.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Quotes a path only when it holds a space, the form the log and command lines are expected to
// use: "C:\\a b" becomes "\"C:\\a b\"", while "C:\\ab" stays as it is.
std::wstring Quoted(const std::wstring& path) {
    return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

// An empty tail always matches; the size test comes first so the compare offset cannot go below
// zero.
bool EndsWith(const std::wstring& s, const std::wstring& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

using winutil::Exists;

// A missing file gives INVALID_FILE_ATTRIBUTES and counts as not read-only, rather than having
// that value's bits read as flags.
bool IsReadOnly(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Returns the first payload entry whose file name matches exactly, or nullptr; the tests
// dereference the result directly, so the names they pass must be in the payload.
const PayloadFile* FindFile(const std::vector<PayloadFile>& payload, const std::wstring& name) {
    for (const auto& f : payload)
        if (FileNameOf(f) == name) return &f;
    return nullptr;
}

// Takes the payload by value and returns the filtered copy; the enum is cast because records keep
// kinds as plain 32-bit numbers.
std::vector<PayloadFile> Without(std::vector<PayloadFile> payload, fmt::PayloadKind kind) {
    payload.erase(std::remove_if(payload.begin(), payload.end(),
                                 [&](const PayloadFile& f) { return f.record.kind == static_cast<std::uint32_t>(kind); }),
                  payload.end());
    return payload;
}

// A heading line: dashes, the text with a blank either side, dashes; the
// two runs differ by one dash at most.
void ExpectHeading(const std::wstring& line, const std::wstring& text) {
    // The blanks belong to the search, so "--- Installation Options ----" gives a left run of
    // three dashes and a right run of four.
    const std::wstring padded = L" " + text + L" ";
    const auto at = line.find(padded);
    ASSERT_NE(at, std::wstring::npos) << Narrow(line);
    const std::wstring left = line.substr(0, at), right = line.substr(at + padded.size());
    EXPECT_GT(left.size(), 0u);
    EXPECT_EQ(left.find_first_not_of(L'-'), std::wstring::npos);
    EXPECT_EQ(right.find_first_not_of(L'-'), std::wstring::npos);
    // The right run may be one longer but never shorter: left 5 and right 6 passes, left 6 and
    // right 5 fails.
    EXPECT_TRUE(right.size() == left.size() || right.size() == left.size() + 1) << Narrow(line);
}

// What a .lnk file points to, as ReadLink returns it; both fields stay empty when the link cannot
// be loaded.
struct LinkInfo {
    std::wstring target;
    std::wstring workingFolder;
};

// Loads a shortcut file through the shell link object and reads its raw target and its working
// folder; a failing COM step returns whatever has been read so far.
LinkInfo ReadLink(const std::wstring& path) {
    LinkInfo info;
    // Keeps COM initialised on this thread for the whole call, which CoCreateInstance and the link
    // calls need.
    winutil::ComApartment apartment;
    winutil::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.put()))))
        return info;
    winutil::ComPtr<IPersistFile> file;
    if (FAILED(link.As(file)) || FAILED(file->Load(path.c_str(), STGM_READ))) return info;
    // Zero-filled so that a failing GetPath leaves an empty string; SLGP_RAWPATH asks for the
    // target without expanding environment variables.
    wchar_t buffer[MAX_PATH] = {};
    if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH))) info.target = buffer;
    // Cleared between the two reads so that a failing GetWorkingDirectory does not pass the target
    // on as the working folder.
    buffer[0] = L'\0';
    if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH))) info.workingFolder = buffer;
    return info;
}

// One registry value: text is filled only for REG_SZ and number only for REG_DWORD; values of any
// other type keep the empty and zero defaults.
struct ValueRead {
    std::wstring name;
    DWORD type;
    std::wstring text;
    DWORD number;
};

// Enumerates the values of a key under HKEY_CURRENT_USER by index until RegEnumValueW stops
// succeeding; a key that cannot be opened gives an empty list, which the tests read as "absent".
std::vector<ValueRead> ReadValues(const std::wstring& keyPath) {
    std::vector<ValueRead> values;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        BYTE data[2048] = {};
        // The size handed over is two bytes short of the zeroed buffer, so even a string of the
        // full length is followed by zero bytes and reads as terminated.
        DWORD nameLength = 256, type = 0, size = sizeof data - 2;
        if (::RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        ValueRead v{name, type, L"", 0};
        if (type == REG_SZ) v.text = reinterpret_cast<const wchar_t*>(data);
        if (type == REG_DWORD) v.number = *reinterpret_cast<const DWORD*>(data);
        values.push_back(v);
    }
    ::RegCloseKey(key);
    return values;
}

// One entry of the uninstall log; these tests treat kind 0 as a folder, 1 as a placed file, 2 to 4
// as the three links, 5 as a registry key and 6 as the file types.
struct LogLine {
    int kind;
    int tag;
    bool done;
    std::wstring path;
};

// The entry lines of an uninstall log file.
std::vector<LogLine> ReadInstallLog(const std::wstring& path) {
    // Returns nothing unless the text starts with the UTF-16 mark 0xFEFF; comment lines starting
    // with "//" are skipped, as are lines lacking two colons or " -- ".
    std::vector<LogLine> entries;
    std::wstring text = ReadUtf16(path);
    if (text.empty() || text[0] != 0xFEFF) return entries;
    for (const auto& line : SplitLines(text.substr(1))) {
        if (line.rfind(L"//", 0) == 0) continue;
        const auto a = line.find(L':'), b = line.find(L':', a + 1), c = line.find(L" -- ");
        if (a == std::wstring::npos || b == std::wstring::npos || c == std::wstring::npos) continue;
        // The hex field between the first two colons packs kind and tag. A line "x:0103:1 --
        // C:\\p" gives field 0x103, so kind 1 and tag 3; the '1' after the second colon means
        // done, and the path is "C:\\p".
        const unsigned field = std::stoul(line.substr(a + 1, b - a - 1), nullptr, 16);
        entries.push_back({static_cast<int>(field >> 8), static_cast<int>(field & 0xFF), line[b + 1] == L'1',
                           line.substr(c + 4)});
    }
    return entries;
}

// One start of the stand-in as its trace records it.
struct StandinRun {
    // Everything before the second-last tab of the trace line, tabs included.
    std::wstring commandLine;
    std::wstring workingFolder;
    std::wstring installerMutex;  // "installer mutex free", "... held", "no installer mutex"
};

std::vector<StandinRun> ReadTrace(const InstallSandbox& sandbox) {
    std::vector<StandinRun> runs;
    for (const std::wstring& line : SplitLines(ReadUtf16(sandbox.tracePath()))) {
        // The command line may hold tabs; the last two fields cannot.
        const std::size_t second = line.rfind(L'\t');
        // Without the second == 0 guard, second - 1 would wrap to npos and rfind would find the
        // same tab at 0 again, giving first == second.
        const std::size_t first = second == std::wstring::npos || second == 0 ? std::wstring::npos
                                                                              : line.rfind(L'\t', second - 1);
        if (first == std::wstring::npos) {
            runs.push_back({line, L"", L""});
            continue;
        }
        // "a\tb\tC:\\i\tinstaller mutex free" splits into the command line "a\tb", the folder
        // "C:\\i" and the mutex text.
        runs.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
    }
    return runs;
}

// Builds an archive of the 28 embedded files plus a temporary helper and installs it as a first
// installation through the page. It then checks the log lines, the placed bytes and read-only
// flags, the grants, the links, the registry values, the registration run, the uninstall log and
// the progress positions.
TEST(InstallPage, FirstInstallationPlacesTheProductAndWritesItsRecords) {
    InstallSandbox sandbox;
    auto payload = EmbeddedPayload();
    // The expected log below is built on this count: the 28 files plus the helper give 29 copy
    // lines.
    ASSERT_EQ(payload.size(), 28u);
    // A temporary helper travels with the payload and is gone afterwards.
    PayloadFile helper = WithContent(payload.front(), "helper used during installation");
    helper.record.sourcePath = u"/build/Helper.tmp";
    helper.record.destination = u"<Temporary>";
    helper.record.kind = static_cast<std::uint32_t>(fmt::PayloadKind::TemporaryFile);
    auto withHelper = payload;
    // Inserted at index 3, so the helper's copy line is the fourth of the copy lines rather than
    // the first or the last.
    withHelper.insert(withHelper.begin() + 3, helper);
    const std::string archive = BuildArchive(withHelper);

    // NotInstalled with version 0 makes this a first installation from the archive built just
    // above.
    PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
    ASSERT_TRUE(host.Open());
    EXPECT_EQ(host.Status(), L"Click on 'Install' to start Installation.");
    ASSERT_TRUE(host.Install());
    const std::wstring workFolder = host.context().workFolder;
    const std::wstring install = sandbox.installFolder();
    const std::wstring mainProgram = install + L"\\Sawline.exe";
    const std::wstring uninstaller = install + L"\\Uninstall.exe";

    // The log, line by line.
    const auto lines = host.LogLines();
    // Seven fixed lines come first, then one copy line per archived file in archive order, then
    // three closing steps. The placeholders at indices 1 and 5 are checked by their shape below,
    // because their lengths are not fixed text.
    std::vector<std::wstring> expected = {
        L"'Kerfline 6.05h' Installation.",
        L"(heading)",
        L"Installation Folder: " + Quoted(install) + L".",
        L"Creating a Shortcut in the Start Menu (Folder " + Quoted(sandbox.startMenuFolder()) + L").",
        L"Creating a Shortcut on the Desktop.",
        L"(dashes)",
        L"Preparing Installation...OK",
    };
    for (const auto& f : withHelper) {
        // The helper is expected under the work folder rather than at its "<Temporary>"
        // destination, so its copy line names that path.
        const std::wstring path = f.record.kind == 5 ? workFolder + L"\\Helper.tmp" : sandbox.Destination(f);
        expected.push_back(L"Copying File  " + Quoted(path) + L"...OK");
    }
    expected.insert(expected.end(),
                    {L"Shortcuts Creation...OK", L"Registry Data Writing...OK", L"Installation Data Writing...OK"});
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Index 1 must be the options heading; index 5 must be dashes only, at least as long as
        // the heading minus nine.
        if (i == 1) {
            ExpectHeading(lines[i], L"Installation Options");
        } else if (i == 5) {
            EXPECT_GT(lines[i].size(), lines[1].size() - 10);
            EXPECT_EQ(lines[i].find_first_not_of(L'-'), std::wstring::npos) << Narrow(lines[i]);
        } else {
            EXPECT_EQ(lines[i], expected[i]) << "line " << i;
        }
    }
    EXPECT_EQ(host.Status(), L"Click on 'Next' to continue.");

    // The files, byte for byte; the two programs read-only; the helper and
    // the work folder gone.
    for (const auto& f : payload) {
        const std::wstring path = sandbox.Destination(f);
        EXPECT_EQ(ReadBytes(path), f.content) << Narrow(path);
        EXPECT_EQ(IsReadOnly(path), f.record.kind == 1 || f.record.kind == 2) << Narrow(path);
    }
    EXPECT_EQ(host.page().mainProgramPath(), mainProgram);
    EXPECT_EQ(host.page().uninstallerPath(), uninstaller);
    // The work folder's name is expected to contain "quillon_{"; after installing, the folder must
    // be gone, together with the helper inside it.
    EXPECT_NE(workFolder.find(L"quillon_{"), std::wstring::npos);
    EXPECT_FALSE(Exists(workFolder + L"\\Helper.tmp"));
    EXPECT_FALSE(Exists(workFolder));

    // Shared data opened to users, file by file.
    for (const auto& f : payload) {
        if (f.record.kind != 3) continue;
        // Each file of kind 3 must appear in the sandbox's grant list with exactly this mask;
        // grants to other paths do not fail the check.
        const std::pair<std::wstring, std::uint32_t> grant{sandbox.Destination(f), 0x13019F};
        EXPECT_NE(std::find(sandbox.grants.begin(), sandbox.grants.end(), grant), sandbox.grants.end())
            << Narrow(grant.first);
    }

    // Three links, read back through the shell link object.
    const std::wstring menuLink = sandbox.startMenuFolder() + L"\\Kerfline 6.05h.lnk";
    const std::wstring uninstallLink = sandbox.startMenuFolder() + L"\\Uninstall Kerfline.lnk";
    const std::wstring desktopLink = sandbox.commonDesktop() + L"\\Kerfline 6.05h.lnk";
    // An unreadable link gives empty fields from ReadLink and so fails both comparisons.
    for (const auto& [link, target] : std::vector<std::pair<std::wstring, std::wstring>>{
             {menuLink, mainProgram}, {uninstallLink, uninstaller}, {desktopLink, mainProgram}}) {
        const LinkInfo info = ReadLink(link);
        EXPECT_EQ(info.target, target) << Narrow(link);
        EXPECT_EQ(info.workingFolder, install) << Narrow(link);
    }

    // The Uninstall entry: fifteen values in order; the product path.
    const std::vector<std::wstring> names = {L"DisplayName",     L"UninstallString", L"DisplayIcon", L"DisplayVersion",
                                             L"Publisher",       L"URLInfoAbout",    L"HelpLink",    L"URLUpdateInfo",
                                             L"HelpTelephone",   L"NoModify",        L"NoRepair",    L"QuLanguage",
                                             L"InstallLocation", L"InstallDate",     L"EstimatedSize"};
    const auto values = ReadValues(sandbox.uninstallKey());
    // (Wine enumerates values by name, not in the order they were set.)
    std::map<std::wstring, ValueRead> byName;
    // Values are compared by name, because the enumeration order is not the order of writing; the
    // set comparison catches missing or extra names and the size check holds the count to fifteen.
    for (const auto& v : values) byName[v.name] = v;
    EXPECT_EQ(std::set<std::wstring>(names.begin(), names.end()), (std::set<std::wstring>{
        [&] { std::set<std::wstring> s; for (const auto& v : values) s.insert(v.name); return s; }()}));
    EXPECT_EQ(values.size(), names.size());
    EXPECT_EQ(byName[L"DisplayName"].text, L"Kerfline 6.05h");
    EXPECT_EQ(byName[L"UninstallString"].text, L"\"" + uninstaller + L"\"");
    EXPECT_EQ(byName[L"DisplayIcon"].text, mainProgram + L",0");
    EXPECT_EQ(byName[L"DisplayVersion"].text, L"6.5.8.1");
    EXPECT_EQ(byName[L"Publisher"].text, L"Quillon & Ferris");
    // Where, when and how much, as the Programs list shows them: the files
    // placed (not the temporary helper), in whole KB.
    EXPECT_EQ(byName[L"InstallLocation"].text, install);
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    // The expected date is built with the engine's own formatter from today's local date.
    const std::wstring date = engine::InstallDateText(today.wYear, today.wMonth, today.wDay);
    EXPECT_EQ(byName[L"InstallDate"].text.size(), 8u);
    // Compared as text of equal length; a run that crosses midnight leaves the stored date one day
    // behind today's and still passes.
    EXPECT_LE(byName[L"InstallDate"].text, date);  // written today (or just before midnight)
    EXPECT_EQ(byName[L"EstimatedSize"].type, static_cast<DWORD>(REG_DWORD));
    std::uint64_t placedBytes = 0;
    for (const auto& f : payload) placedBytes += f.content.size();
    // The sum covers the 28 payload files only, not withHelper, so the helper's bytes must not
    // count towards the estimated size.
    EXPECT_EQ(byName[L"EstimatedSize"].number, engine::EstimatedSizeKb(placedBytes));
    EXPECT_EQ(byName[L"NoModify"].type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(byName[L"NoModify"].number, 1u);
    EXPECT_EQ(byName[L"NoRepair"].number, 1u);
    EXPECT_EQ(byName[L"QuLanguage"].number, static_cast<DWORD>(lang::kEnglish));
    // The maker's key must hold exactly one value, the main program's path.
    const auto maker = ReadValues(sandbox.makerKey());
    ASSERT_EQ(maker.size(), 1u);
    EXPECT_EQ(maker[0].name, L"Sawline 6 Path");
    EXPECT_EQ(maker[0].text, mainProgram);

    // The registration run: the quoted program, no update argument; the
    // application registered its file type.
    const auto trace = ReadTrace(sandbox);
    ASSERT_EQ(trace.size(), 1u);
    // There is one traced run, and it has no "/update=" part, since nothing was installed before.
    EXPECT_EQ(trace[0].commandLine, Quoted(mainProgram) + L" /Register /Background");
    // It runs in the installation folder, with the installer mutex given
    // up meanwhile (the application takes it while it registers).
    EXPECT_TRUE(winutil::PathsEqualIgnoringCase(trace[0].workingFolder, install)) << Narrow(trace[0].workingFolder);
    EXPECT_EQ(trace[0].installerMutex, L"installer mutex free");
    EXPECT_FALSE(ReadValues(sandbox.registry.path() + L"\\Classes\\.swl6").empty());
    EXPECT_TRUE(host.context().installerMutex.owned());

    // The uninstall log beside the uninstaller.
    const std::wstring logPath = install + L"\\Uninstall.ulog";
    // The log itself is expected to be read-only, like the two programs.
    EXPECT_TRUE(IsReadOnly(logPath));
    const std::wstring logText = ReadUtf16(logPath);
    EXPECT_NE(logText.find(L"// Install Kerfline 6.05h\r\n"), std::wstring::npos);
    EXPECT_NE(logText.find(L"// Install Path : " + install + L"\r\n"), std::wstring::npos);
    EXPECT_NE(logText.find(L"// Shortcut Path : " + sandbox.startMenuFolder() + L"\r\n"), std::wstring::npos);
    // Entries are tallied by kind: placed files as a set, links by kind, keys and file types as
    // counts; every entry must be marked done.
    const auto entries = ReadInstallLog(logPath);
    std::set<std::wstring> placed;
    std::map<int, std::wstring> shortcuts;
    int keys = 0, fileTypes = 0;
    for (const auto& e : entries) {
        EXPECT_TRUE(e.done) << Narrow(e.path);
        if (e.kind == 1) placed.insert(e.path);
        // Kinds 2, 3 and 4 must name the Start menu link, the uninstall link and the desktop link,
        // as the map below requires.
        if (e.kind >= 2 && e.kind <= 4) shortcuts[e.kind] = e.path;
        keys += e.kind == 5;
        fileTypes += e.kind == 6;
    }
    std::set<std::wstring> expectedPlaced;
    for (const auto& f : payload) expectedPlaced.insert(sandbox.Destination(f));
    EXPECT_EQ(placed, expectedPlaced);
    EXPECT_EQ(shortcuts, (std::map<int, std::wstring>{{2, menuLink}, {3, uninstallLink}, {4, desktopLink}}));
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(fileTypes, 1);
    // Both the installation folder and the Start menu folder must have a kind 0 entry with exactly
    // that path.
    for (const auto& folder : {install, sandbox.startMenuFolder()}) {
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [&](const LogLine& e) { return e.kind == 0 && e.path == folder; }))
            << Narrow(folder);
    }

    // The bar: from 0, never backwards, 100 only with the last byte.
    const auto& p = host.positions;
    // At least a start, a middle and an end; is_sorted allows repeats, so a position may stay
    // where it is but never fall.
    ASSERT_GE(p.size(), 3u);
    EXPECT_EQ(p.front(), 0);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), 100);
    // Exactly one 100, so the bar does not reach full before the last position is reported.
    EXPECT_EQ(std::count(p.begin(), p.end(), 100), 1);
}

// A damaged archive must fail at the preparation step with error code 4, once for each staging
// arrangement, leaving the sandbox, the journal and the work folder as they were before.
TEST(InstallPage, CorruptedArchiveStopsAtPreparationAndWritesNothing) {
    for (const auto& row : StagingRows()) {
        SCOPED_TRACE(row.name);
        InstallSandbox sandbox;
        sandbox.staging = row.staging;
        std::string archive = BuildArchive(EmbeddedPayload());
        // Corrupts one byte in the middle while keeping the archive's length the same.
        archive[archive.size() / 2] ^= 0x5A;
        PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
        ASSERT_TRUE(host.Open());
        // Picture and Differences compare the sandbox before and after; an empty difference text
        // means the failed run left nothing behind that Picture records.
        const auto before = Picture(sandbox);
        EXPECT_FALSE(host.Install());
        const auto lines = host.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), L"Preparing Installation...Failed");
        EXPECT_EQ(host.Status(), L"Installation failed (Error Code 4).");
        EXPECT_EQ(Differences(before, Picture(sandbox)), "");
        EXPECT_TRUE(host.context().journal.entries().empty());
        EXPECT_FALSE(Exists(host.context().workFolder));
    }
}

// The checked archive kept in memory, in a file of the work folder beside a
// temporary file of the payload, or not at all for want of space: the same
// installation, and the work folder gone at the end. The volume asked about
// is the temporary folder's.
TEST(InstallPage, StagedOrDecodedTwiceTheInstallationIsTheSame) {
    auto payload = EmbeddedPayload();
    ASSERT_FALSE(payload.empty());
    PayloadFile helper = WithContent(payload.front(), "helper used during installation");
    helper.record.sourcePath = u"/build/Helper.tmp";
    helper.record.destination = u"<Temporary>";
    helper.record.kind = static_cast<std::uint32_t>(fmt::PayloadKind::TemporaryFile);
    // Index 1 is the helper, so the content check below skips i == 1.
    payload.insert(payload.begin() + 1, helper);
    const std::string archive = BuildArchive(payload);
    wchar_t temporary[MAX_PATH + 1] = {};
    ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temporary), 0u);
    std::optional<std::vector<std::wstring>> referenceLog;
    for (auto row : StagingRows()) {
        SCOPED_TRACE(row.name);
        InstallSandbox sandbox;
        std::vector<std::wstring> asked;
        // Rows that have a free-space query get it wrapped, so the folders asked about are
        // recorded while the row's own answer is kept; rows without one are left untouched.
        if (row.staging.freeSpace) {
            auto answer = row.staging.freeSpace;
            // The original answer is captured by value, because row.staging.freeSpace is replaced
            // by this very lambda and must not call itself.
            row.staging.freeSpace = [&asked, answer](const std::wstring& folder) {
                asked.push_back(folder);
                return answer(folder);
            };
        }
        sandbox.staging = row.staging;
        PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(host.Install()) << Narrow(host.Status());
        for (std::size_t i = 0; i < payload.size(); ++i)
            if (i != 1) EXPECT_EQ(ReadBytes(sandbox.Destination(payload[i])), payload[i].content) << i;
        EXPECT_FALSE(Exists(host.context().workFolder));
        if (row.staging.freeSpace) {
            // Exactly one query is expected, about the parent folder of the work folder.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_TRUE(winutil::SamePath(asked[0], winutil::ParentFolder(host.context().workFolder)))
                << Narrow(asked[0]);
        }
        // The log names the work folder and the sandbox, which differ from
        // run to run.
        auto lines = host.LogLines();
        // Any line naming the work folder collapses to "(helper)", and every occurrence of the
        // sandbox root is replaced, so that logs from different sandboxes compare equal.
        for (auto& line : lines) {
            if (line.find(host.context().workFolder) != std::wstring::npos) line = L"(helper)";
            for (std::size_t at; (at = line.find(sandbox.root.path())) != std::wstring::npos;)
                line.replace(at, sandbox.root.path().size(), L"(sandbox)");
        }
        // The first row's masked log becomes the reference, and every later row must match it line
        // for line.
        if (referenceLog) EXPECT_EQ(lines, *referenceLog);
        else referenceLog = lines;
    }
}

// A registration run that reports failure, or a product path that cannot be
// stored, only marks the registration line: the installation succeeds.
TEST(InstallPage, RegistrationFailuresOnlyMarkTheirLine) {
    struct Row {
        const char* name;
        const wchar_t* exitCode;  // of the application's registration run; empty: -10
        bool productPathStored;
        bool fileTypesDone;
    };
    // With exit code 0 the product path is stored but the file types are recorded as not done.
    // With the default exit code and a 300-character maker key name, the file types are done but
    // no product path is stored.
    const Row rows[] = {{"exit code 0", L"0", true, false}, {"maker key name too long", L"", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InstallSandbox sandbox;
        // Set before each row; the empty text of the second row replaces the first row's "0".
        SetEnvironment(L"QU_STANDIN_REGISTER_EXIT", row.exitCode);
        // 300 characters is beyond the registry's 255-character limit for key names, so storing
        // the product path under this key fails.
        if (!row.productPathStored) sandbox.makerKeyName = std::wstring(300, L'k');
        PageHost host(sandbox);
        // Both shortcuts are off, so the log's last two lines are the registration step and the
        // installation-data step, and no Start menu folder is made.
        host.context().createMenuShortcut = false;
        host.context().createDesktopShortcut = false;
        ASSERT_TRUE(host.Open());
        EXPECT_TRUE(host.Install());
        const auto lines = host.LogLines();
        ASSERT_GE(lines.size(), 2u);
        // The registration step is second to last and reads Failed, yet the installation data is
        // still written and Install returns true.
        EXPECT_EQ(lines[lines.size() - 2], L"Registry Data Writing...Failed");
        EXPECT_EQ(lines.back(), L"Installation Data Writing...OK");
        EXPECT_EQ(host.Status(), L"Click on 'Next' to continue.");
        // Neither shortcut chosen: no shortcut line, no link.
        for (const auto& line : lines) EXPECT_EQ(line.find(L"Shortcut"), std::wstring::npos) << Narrow(line);
        EXPECT_FALSE(Exists(sandbox.startMenuFolder()));
        // The Uninstall entry is there; the file types are settled by the exit code.
        EXPECT_EQ(ReadValues(sandbox.uninstallKey()).size(), 15u);
        const auto entries = ReadInstallLog(sandbox.installFolder() + L"\\Uninstall.ulog");
        ASSERT_FALSE(entries.empty());
        // The file-type entry is the log's last entry, and its done flag follows the row.
        EXPECT_EQ(entries.back().kind, 6);
        EXPECT_EQ(entries.back().done, row.fileTypesDone);
        EXPECT_EQ(ReadValues(sandbox.makerKey()).size(), row.productPathStored ? 1u : 0u);
    }
}

// An application that ignores "/Register /Background" runs on (here until
// the test lets it end): past the time limit the step says "Failed", the
// next line says why and the installation goes on to its end.
TEST(InstallPage, RegistrationRunPastItsTimeLimitFailsTheStepAndTheInstallationGoesOn) {
    // The process id makes the names of the events and the mutex unique to this test process.
    const std::wstring name = L"QuIgnoringStandIn_" + std::to_wstring(::GetCurrentProcessId());
    // Manual-reset events that both start unsignalled: the test waits for "_ready" after
    // installing and sets "_release" only at the end.
    winutil::KernelHandle ready(::CreateEventW(nullptr, TRUE, FALSE, (name + L"_ready").c_str()));
    winutil::KernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, (name + L"_release").c_str()));
    ASSERT_TRUE(ready && release);
    InstallSandbox sandbox;
    // The program cannot end before the test releases it: no time limit is
    // long enough, and none short enough to race with it.
    sandbox.registrationTimeLimitMs = 0;
    SetEnvironment(L"QU_STANDIN_IGNORE_SWITCHES", name);
    PageHost host(sandbox);
    ASSERT_TRUE(host.Open());
    const bool installed = host.Install();
    SetEnvironment(L"QU_STANDIN_IGNORE_SWITCHES", L"");
    EXPECT_TRUE(installed);
    // The program was started and still runs.
    ASSERT_EQ(::WaitForSingleObject(ready.get(), 60 * 1000), WAIT_OBJECT_0);
    winutil::KernelHandle running(::OpenMutexW(SYNCHRONIZE, FALSE, (name + L"_running").c_str()));
    ASSERT_TRUE(running);

    const auto lines = host.LogLines();
    ASSERT_GE(lines.size(), 3u);
    // Three closing lines here: the failed step, then the explanation naming the quoted main
    // program, then the installation-data step.
    EXPECT_EQ(lines[lines.size() - 3], L"Registry Data Writing...Failed");
    EXPECT_EQ(lines[lines.size() - 2],
              L"The program " + Quoted(host.page().mainProgramPath()) +
                  L" did not end its registration in time; it may not have registered its file types. "
                  L"The installation goes on.");
    EXPECT_EQ(lines.back(), L"Installation Data Writing...OK");
    EXPECT_EQ(host.Status(), L"Click on 'Next' to continue.");
    // The entries are written; the file types are recorded as not done.
    EXPECT_EQ(ReadValues(sandbox.uninstallKey()).size(), 15u);
    EXPECT_EQ(ReadValues(sandbox.makerKey()).size(), 1u);
    const auto entries = ReadInstallLog(sandbox.installFolder() + L"\\Uninstall.ulog");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, 6);
    EXPECT_FALSE(entries.back().done);

    ::SetEvent(release.get());
    const DWORD ended = ::WaitForSingleObject(running.get(), 60 * 1000);
    EXPECT_TRUE(ended == WAIT_ABANDONED || ended == WAIT_OBJECT_0) << ended;
}

// Installs an earlier version, changes its files as a user would, then updates over it and finally
// reinstalls the same version. Each run is checked for which files it rewrites, keeps or adds, and
// for what its registration run and links look like.
TEST(InstallPage, UpdateKeepsSharedDataAndSamplesAndReinstallWritesSamples) {
    InstallSandbox sandbox;
    const auto payload = EmbeddedPayload();
    // The earlier version had no tooling database.
    auto earlierFiles = EarlierVersion(payload);
    earlierFiles.erase(std::remove_if(earlierFiles.begin(), earlierFiles.end(),
                                      [](const PayloadFile& f) { return FileNameOf(f) == L"Tooling.sdb"; }),
                       earlierFiles.end());
    const std::string earlierArchive = BuildArchive(earlierFiles);
    {
        PageHost earlier(sandbox, engine::NotInstalled, 0, ArchiveOf(earlierArchive));
        ASSERT_TRUE(earlier.Open());
        ASSERT_TRUE(earlier.Install());
    }
    const std::wstring logPath = sandbox.installFolder() + L"\\Uninstall.ulog";
    const auto path = [&](const wchar_t* name) { return sandbox.Destination(*FindFile(payload, name)); };
    // The user changed one database and deleted another.
    {
        std::ofstream(std::filesystem::path(path(L"Materials.sdb")), std::ios::binary) << "the user's materials";
    }
    ASSERT_TRUE(::DeleteFileW(path(L"Blades.sdb").c_str()));
    // Cleared so that the grant checked below can only come from the update run.
    sandbox.grants.clear();

    PageHost update(sandbox, engine::OlderVersion, kVersion6570);
    // The log on disk from the earlier run tells the update what was placed before; it must have
    // entries.
    update.context().previousInstall = records::InstallLog::Read(logPath);
    ASSERT_FALSE(update.context().previousInstall.entries().empty());
    ASSERT_TRUE(update.Open());
    ASSERT_TRUE(update.Install());

    const auto content = [&](const wchar_t* name) { return FindFile(payload, name)->content; };
    const auto earlierContent = [&](const wchar_t* name) { return "6.5.7.0 " + content(name); };
    EXPECT_EQ(ReadBytes(path(L"Materials.sdb")), "the user's materials");
    EXPECT_EQ(ReadBytes(path(L"Presets.sdb")), earlierContent(L"Presets.sdb"));
    EXPECT_EQ(ReadBytes(path(L"Blades.sdb")), content(L"Blades.sdb"));    // listed but gone: written anew
    EXPECT_EQ(ReadBytes(path(L"Tooling.sdb")), content(L"Tooling.sdb"));  // new in this version
    EXPECT_EQ(ReadBytes(path(L"Cabinet.saw")), earlierContent(L"Cabinet.saw"));
    EXPECT_EQ(ReadBytes(path(L"Sawline_fr.lng")), content(L"Sawline_fr.lng"));
    EXPECT_EQ(ReadBytes(path(L"Uninstall.exe")), content(L"Uninstall.exe"));
    EXPECT_TRUE(IsReadOnly(path(L"Uninstall.exe")));
    const std::pair<std::wstring, std::uint32_t> grant{path(L"Materials.sdb"), 0x13019F};
    EXPECT_NE(std::find(sandbox.grants.begin(), sandbox.grants.end(), grant), sandbox.grants.end());
    // No log line names a sample (.saw) or the kept Materials.sdb, so the files the update keeps
    // get no copy line.
    for (const auto& line : update.LogLines()) {
        EXPECT_EQ(line.find(L".saw"), std::wstring::npos) << Narrow(line);
        EXPECT_EQ(line.find(L"Materials.sdb"), std::wstring::npos) << Narrow(line);
    }
    auto trace = ReadTrace(sandbox);
    ASSERT_EQ(trace.size(), 2u);
    // The second traced run, after the earlier installation's, carries the update argument after
    // the quoted program.
    EXPECT_TRUE(EndsWith(trace[1].commandLine, L".exe\" /Register /Background /update=0006000500070000"))
        << Narrow(trace[1].commandLine);
    EXPECT_TRUE(winutil::PathsEqualIgnoringCase(trace[1].workingFolder, sandbox.installFolder()))
        << Narrow(trace[1].workingFolder);
    EXPECT_EQ(trace[1].installerMutex, L"installer mutex free");
    for (const auto& v : ReadValues(sandbox.uninstallKey())) {
        if (v.name == L"DisplayVersion") {
            EXPECT_EQ(v.text, L"6.5.8.1");
        }
    }
    const std::wstring logText = ReadUtf16(logPath);
    EXPECT_NE(logText.find(L"// Install Kerfline 6.05h -- Update (Kerfline 6.05h)\r\n"), std::wstring::npos);
    // The earlier links were replaced, not doubled.
    std::size_t links = 0;
    // Counts .lnk files only; two means the menu link and the uninstall link, with the update's
    // links replacing the earlier ones rather than adding to them.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(sandbox.startMenuFolder())))
        links += entry.path().extension() == L".lnk";
    EXPECT_EQ(links, 2u);

    // A reinstallation of the same version writes the samples again.
    PageHost reinstall(sandbox, engine::SameVersion, 0);
    reinstall.context().previousInstall = records::InstallLog::Read(logPath);
    ASSERT_TRUE(reinstall.Open());
    ASSERT_TRUE(reinstall.Install());
    EXPECT_EQ(ReadBytes(path(L"Cabinet.saw")), content(L"Cabinet.saw"));
    EXPECT_EQ(ReadBytes(path(L"Materials.sdb")), "the user's materials");
    trace = ReadTrace(sandbox);
    ASSERT_EQ(trace.size(), 3u);
    // A same-version reinstall passes no update argument.
    EXPECT_TRUE(EndsWith(trace[2].commandLine, L".exe\" /Register /Background")) << Narrow(trace[2].commandLine);
    EXPECT_EQ(trace[2].installerMutex, L"installer mutex free");
}

// Installs in English, then reinstalls the same version in French. The links and the Uninstall
// entry must take the French names, and the old English desktop link must be gone.
TEST(InstallPage, ReinstallationInAnotherLanguageRenamesLinksAndEntry) {
    InstallSandbox sandbox;
    {
        PageHost first(sandbox);
        ASSERT_TRUE(first.Open());
        ASSERT_TRUE(first.Install());
    }
    // The language is global state; it is set back to English before the first assertion, so a
    // failure cannot leave French active for later tests.
    lang::SetLanguage(lang::kFrench);
    PageHost again(sandbox, engine::SameVersion, 0);
    again.context().previousInstall = records::InstallLog::Read(sandbox.installFolder() + L"\\Uninstall.ulog");
    ASSERT_TRUE(again.Open());
    const bool installed = again.Install();
    lang::SetLanguage(lang::kEnglish);
    ASSERT_TRUE(installed);
    std::set<std::wstring> links;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(sandbox.startMenuFolder())))
        links.insert(entry.path().filename().wstring());
    // Only the two French-named links remain in the menu folder.
    EXPECT_EQ(links, (std::set<std::wstring>{L"Sawline 6.05h.lnk", L"D\u00e9sinstaller Sawline.lnk"}));
    EXPECT_FALSE(Exists(sandbox.commonDesktop() + L"\\Kerfline 6.05h.lnk"));
    EXPECT_TRUE(Exists(sandbox.commonDesktop() + L"\\Sawline 6.05h.lnk"));
    std::map<std::wstring, ValueRead> values;
    for (const auto& v : ReadValues(sandbox.uninstallKey())) values[v.name] = v;
    EXPECT_EQ(values[L"DisplayName"].text, L"Sawline 6.05h");
    EXPECT_EQ(values[L"QuLanguage"].number, static_cast<DWORD>(lang::kFrench));
}

// A failed attempt must leave no journal entries and no change; the same host must then install
// the right archive, recording each file once.
TEST(InstallPage, AnotherAttemptAfterAFailureStartsFromACleanJournal) {
    InstallSandbox sandbox;
    auto payload = EmbeddedPayload();
    auto damaged = payload;
    // Only the seventeenth record's CRC changes while its bytes stay right, and that gives error
    // code 3 rather than the 4 of a corrupted archive.
    damaged[16].record.crc ^= 1;
    std::string archive = BuildArchive(damaged);
    PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
    ASSERT_TRUE(host.Open());
    const auto before = Picture(sandbox);
    EXPECT_FALSE(host.Install());
    EXPECT_EQ(host.Status(), L"Installation failed (Error Code 3).");
    EXPECT_TRUE(host.context().journal.entries().empty());
    EXPECT_EQ(Differences(before, Picture(sandbox)), "");

    // The same string is rebuilt in place, and the same host installs again without any journal
    // entries left over from the failure.
    archive = BuildArchive(payload);
    ASSERT_TRUE(host.Install());
    // A multiset, so a file recorded twice would show: its size must equal the payload count, and
    // so must the size of its de-duplicated set.
    std::multiset<std::wstring> placed;
    for (const auto& e : ReadInstallLog(sandbox.installFolder() + L"\\Uninstall.ulog"))
        if (e.kind == 1) placed.insert(e.path);
    EXPECT_EQ(placed.size(), payload.size());
    EXPECT_EQ(std::set<std::wstring>(placed.begin(), placed.end()).size(), payload.size());
}

// A volume without room for the installation is named with the space it
// needs and has, before anything is written; with room, the same page
// installs. A volume whose free space is unknown is not refused.
TEST(InstallPage, AVolumeTooSmallIsNamedBeforeAnythingIsWritten) {
    InstallSandbox sandbox;
    const std::string archive = BuildArchive(EmbeddedPayload());
    std::vector<std::wstring> volumesAsked;
    // 4096 bytes, far below what the payload needs; the lambda reads free by reference.
    std::optional<std::uint64_t> free = 4096;
    sandbox.volumeFreeSpace = [&](const std::wstring& volume) -> std::optional<std::uint64_t> {
        volumesAsked.push_back(volume);
        return free;
    };
    PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
    ASSERT_TRUE(host.Open());
    const auto before = Picture(sandbox);
    const std::wstring volume = engine::VolumeOf(sandbox.installFolder());
    {
        testing_support::MessageBoxCapture capture;
        EXPECT_FALSE(host.Install());
        ASSERT_EQ(capture.boxes().size(), 1u);
        const std::wstring& text = capture.boxes()[0].text;
        // The box must start with this sentence naming the volume and must give the reported 4096
        // bytes in the engine's own size wording.
        EXPECT_EQ(text.rfind(L"The drive " + volume + L" has too little free space for this installation: it needs ", 0),
                  0u)
            << Narrow(text);
        EXPECT_NE(text.find(L" and has " + engine::SizeText(4096) + L" free."), std::wstring::npos) << Narrow(text);
    }
    EXPECT_FALSE(volumesAsked.empty());
    EXPECT_EQ(Differences(before, Picture(sandbox)), "");
    EXPECT_TRUE(host.context().journal.entries().empty());
    // The refusal comes before the run: the outcome stays NotRun and the page still invites
    // Install.
    EXPECT_EQ(host.context().installOutcome, engine::InstallOutcome::NotRun);
    EXPECT_EQ(host.Status(), L"Click on 'Install' to start Installation.");

    // An unknown figure (nullopt) and one of 1 << 40 bytes must both install without any message
    // box.
    for (const std::optional<std::uint64_t> room : {std::optional<std::uint64_t>(std::nullopt),
                                                    std::optional<std::uint64_t>(1ull << 40)}) {
        InstallSandbox again;
        std::optional<std::uint64_t> figure = room;
        again.volumeFreeSpace = [&](const std::wstring&) { return figure; };
        PageHost other(again, engine::NotInstalled, 0, ArchiveOf(archive));
        ASSERT_TRUE(other.Open());
        testing_support::MessageBoxCapture capture;
        EXPECT_TRUE(other.Install());
        EXPECT_TRUE(capture.boxes().empty());
    }
}

namespace in_use {

// The question about a file in use, answered as a user would: with the
// holding program closed first (Retry), or not (Cancel).
testing_support::FileHolder* holder = nullptr;
// Read by Answer; the test sets it before each Install.
int answer = IDCANCEL;
std::vector<std::wstring> asked;
// Replaces the message box function: records each text and answers every Retry/Cancel question
// with answer; boxes of any other type get IDOK.
int WINAPI Answer(HWND, LPCWSTR text, LPCWSTR, UINT type) {
    asked.push_back(text ? text : L"");
    // 0xF masks the button-type bits of the box flags, so icon and default-button bits do not
    // affect the check.
    if ((type & 0xF) != MB_RETRYCANCEL) return IDOK;
    // On Retry, the holder lets go of the file before the answer is returned, so the installer's
    // next try finds it free.
    if (answer == IDRETRY && holder != nullptr) holder->Finish();
    return answer;
}

}  // namespace in_use

// A reinstallation meets a file that another program holds without
// sharing: it is tried for a bounded time, then the user is asked, naming
// the file (Wine's Restart Manager names no program). Retry with the
// program closed goes on from that file; Cancel undoes everything.
TEST(InstallPage, AFileInUseIsWaitedForThenRetriedOrCancelled) {
    const auto payload = EmbeddedPayload();
    // A kind 0 file whose destination starts with "<InstallPath>"; it exists once the first
    // installation is done.
    const auto plain = std::find_if(payload.begin(), payload.end(), [](const PayloadFile& f) {
        return f.record.kind == 0 && f.record.destination.rfind(u"<InstallPath>", 0) == 0;
    });
    ASSERT_NE(plain, payload.end());
    for (const int answer : {IDRETRY, IDCANCEL}) {
        SCOPED_TRACE(answer == IDRETRY ? "Retry" : "Cancel");
        InstallSandbox sandbox;
        std::vector<DWORD> waits;
        // The hook only records each requested duration.
        sandbox.inUse.sleep = [&](DWORD ms) { waits.push_back(ms); };
        {
            PageHost first(sandbox);
            ASSERT_TRUE(first.Open());
            ASSERT_TRUE(first.Install());
        }
        // A first installation meets no held file, so it asks for no waits.
        EXPECT_TRUE(waits.empty()) << "a first installation waited";
        const std::wstring held = sandbox.Destination(*plain);
        const auto before = Picture(sandbox);
        // DenyAll and WaitHeld make sure the file is open without sharing before the reinstall
        // begins.
        testing_support::FileHolder holder(held, testing_support::HoldMode::DenyAll);
        ASSERT_TRUE(holder.WaitHeld());
        in_use::holder = &holder;
        in_use::answer = answer;
        in_use::asked.clear();
        // Swapped in before the reinstall and restored straight after Install, before any
        // assertion can return early.
        const auto previous = qcl::SetMessageBoxFunction(in_use::Answer);
        PageHost again(sandbox, engine::SameVersion, 0);
        again.context().previousInstall = records::InstallLog::Read(sandbox.installFolder() + L"\\Uninstall.ulog");
        ASSERT_TRUE(again.Open());
        const bool installed = again.Install();
        qcl::SetMessageBoxFunction(previous);
        in_use::holder = nullptr;

        EXPECT_EQ(installed, answer == IDRETRY);
        ASSERT_EQ(in_use::asked.size(), 1u);
        EXPECT_EQ(in_use::asked[0],
                  L"The file '" + held + L"' is in use by another program. Close that program, then click Retry to "
                  L"go on from this file, or Cancel to undo the installation.");
        // Eight waits must come before the single question.
        EXPECT_EQ(waits.size(), 8u) << "the bounded tries before the question";
        if (answer == IDRETRY) {
            EXPECT_EQ(again.context().installOutcome, engine::InstallOutcome::Installed);
            EXPECT_EQ(ReadBytes(held), plain->content);
            EXPECT_EQ(again.Status(), L"Click on 'Next' to continue.");
        } else {
            EXPECT_EQ(again.context().installOutcome, engine::InstallOutcome::Cancelled);
            EXPECT_EQ(again.Status(), L"Installation cancelled: everything was put back.");
            // The holder is released before the sandbox picture is taken, so the held file can be
            // read for the comparison.
            holder.Finish();
            EXPECT_EQ(Differences(before, Picture(sandbox)), "");
            EXPECT_TRUE(again.context().journal.entries().empty());
        }
    }
}

// A first installation over shared data already in place keeps it and
// records it as placed; when it cannot be opened to users it stays as well.
TEST(InstallPage, SharedDataInPlaceIsKeptWhetherOrNotItCanBeOpenedToUsers) {
    for (const bool grantFails : {false, true}) {
        SCOPED_TRACE(grantFails ? "grant fails" : "grant works");
        InstallSandbox sandbox;
        sandbox.grantFails = grantFails;
        const auto payload = EmbeddedPayload();
        const std::wstring materials = sandbox.Destination(*FindFile(payload, L"Materials.sdb"));
        // The database is written before any installation, so it is shared data already in place.
        std::filesystem::create_directories(std::filesystem::path(materials).parent_path());
        {
            std::ofstream(std::filesystem::path(materials), std::ios::binary) << "materials of another program";
        }
        PageHost host(sandbox);
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(host.Install());
        EXPECT_EQ(ReadBytes(materials), "materials of another program");
        for (const auto& f : payload) {
            if (FileNameOf(f) != L"Materials.sdb") {
                EXPECT_EQ(ReadBytes(sandbox.Destination(f)), f.content);
            }
        }
        for (const auto& line : host.LogLines()) EXPECT_EQ(line.find(L"Materials.sdb"), std::wstring::npos);
        bool recorded = false;
        for (const auto& e : ReadInstallLog(sandbox.installFolder() + L"\\Uninstall.ulog"))
            if (e.kind == 1 && e.path == materials) recorded = e.done && e.tag == 3;
        EXPECT_TRUE(recorded);
        const std::pair<std::wstring, std::uint32_t> grant{materials, 0x13019F};
        // The grant appears only when granting works; the file stays in either case.
        EXPECT_EQ(std::find(sandbox.grants.begin(), sandbox.grants.end(), grant) != sandbox.grants.end(), !grantFails);
    }
}

// Where the desktop link goes when one or both desktop folders are missing.
TEST(InstallPage, DesktopLinkFallsBackToTheUsersDesktopOrFails) {
    struct Row {
        bool commonDesktop;
        bool userDesktop;
        const wchar_t* expectedFolder;  // "common", "user" or none
    };
    // With both folders the link goes to the common desktop, with only the user's folder to the
    // user's desktop, and with neither there is no link and the step fails.
    const Row rows[] = {{true, true, L"common"}, {false, true, L"user"}, {false, false, nullptr}};
    // Samples go to the desktop too: left out, so that only the link depends on it.
    const std::string archive = BuildArchive(Without(EmbeddedPayload(), fmt::PayloadKind::Sample));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("common ") + (row.commonDesktop ? "yes" : "no") + ", user " +
                     (row.userDesktop ? "yes" : "no"));
        InstallSandbox sandbox;
        sandbox.withoutCommonDesktop = !row.commonDesktop;
        sandbox.withoutDesktop = !row.userDesktop;
        PageHost host(sandbox, engine::NotInstalled, 0, ArchiveOf(archive));
        // The menu shortcut is off, so the "Shortcuts Creation" result depends on the desktop link
        // alone.
        host.context().createMenuShortcut = false;
        ASSERT_TRUE(host.Open());
        ASSERT_TRUE(host.Install());
        const auto lines = host.LogLines();
        const bool created = row.expectedFolder != nullptr;
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::wstring(L"Shortcuts Creation...") + (created ? L"OK" : L"Failed")),
                  lines.end());
        const std::wstring common = sandbox.commonDesktop() + L"\\Kerfline 6.05h.lnk";
        const std::wstring user = sandbox.userDesktop() + L"\\Kerfline 6.05h.lnk";
        // created is tested first, so a row without a folder never builds a string from a null
        // pointer.
        EXPECT_EQ(Exists(common), created && std::wstring(row.expectedFolder) == L"common");
        EXPECT_EQ(Exists(user), created && std::wstring(row.expectedFolder) == L"user");
        bool recorded = false;
        for (const auto& e : ReadInstallLog(sandbox.installFolder() + L"\\Uninstall.ulog")) {
            // Kind 4 is the desktop link; it is recorded even when it was not made, and done tells
            // whether it was.
            if (e.kind != 4) continue;
            recorded = true;
            EXPECT_EQ(e.done, created);
        }
        EXPECT_TRUE(recorded);
    }
}

// Checks how the page prepares its log before installing and keeps it after success, and that
// Relayout moves and stretches the log, progress and status controls by the growth it is given.
TEST(InstallPage, LogIsPreparedUntilSuccessAndControlsFollowTheRelayout) {
    InstallSandbox sandbox;
    PageHost host(sandbox);
    host.context().createDesktopShortcut = false;
    ASSERT_TRUE(host.Open());
    auto lines = host.LogLines();
    // Four prepared lines, the last being the Start menu line; there is no desktop line, since
    // that shortcut is off.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], L"Creating a Shortcut in the Start Menu (Folder " + Quoted(sandbox.startMenuFolder()) + L").");

    // The frame loads the page again after a change of folder.
    host.context().installFolder = sandbox.root / L"Elsewhere";
    host.context().createMenuShortcut = false;
    host.page().UpdateData(false);
    lines = host.LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], L"Installation Folder: " + Quoted(sandbox.root / L"Elsewhere") + L".");

    // Once installed, a load keeps the log of the installation.
    host.context().installSucceeded = true;
    host.page().AppendLog(L"kept\r\n");
    host.page().UpdateData(false);
    EXPECT_EQ(host.LogLines().back(), L"kept");

    // Each control's rectangle in the page's client coordinates: the screen coordinates from
    // GetWindowRect are mapped from the desktop (nullptr) to the page window.
    const auto rectOf = [&](int id) {
        RECT r;
        ::GetWindowRect(host.page().Item(id), &r);
        ::MapWindowPoints(nullptr, host.page().hwnd(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const int ids[] = {ui::CDlgInstall::kLogId, ui::CDlgInstall::kProgressId, ui::CDlgInstall::kStatusId};
    RECT before[3];
    for (int i = 0; i < 3; ++i) before[i] = rectOf(ids[i]);
    // Grows the page by 30 in width and 20 in height. The log keeps its top and grows taller; the
    // progress bar and the status keep their height and move down; all three widen by 30.
    host.page().Relayout(30, 20);
    for (int i = 0; i < 3; ++i) {
        const RECT after = rectOf(ids[i]);
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(after.left, before[i].left);
        EXPECT_EQ(after.right, before[i].right + 30);
        EXPECT_EQ(after.top, before[i].top + (i == 0 ? 0 : 20));
        EXPECT_EQ(after.bottom, before[i].bottom + 20);
    }
}

}  // namespace

namespace {

// What an installation reports, in order, with no window anywhere.
struct Report {
    char kind;  // L log, H heading, S status, P progress, B file begun, E file ended
    std::wstring text;
    // Set only for P reports and zero for the others.
    std::uint64_t processed = 0, total = 0;
};

// Records every callback as a Report in the order it arrives, so tests can check the order across
// kinds.
class RecordingObserver : public engine::InstallObserver {
public:
    std::vector<Report> reports;
    void LogLine(const std::wstring& text, bool heading) override { reports.push_back({heading ? 'H' : 'L', text}); }
    void Status(const std::wstring& text) override { reports.push_back({'S', text}); }
    void Progress(std::uint64_t processed, std::uint64_t total) override {
        reports.push_back({'P', L"", processed, total});
    }
    void FileBegun(const std::wstring& text) override { reports.push_back({'B', text}); }
    void FileEnded(const std::wstring& text) override { reports.push_back({'E', text}); }

    // Keeps the reports of one kind in their original order.
    std::vector<Report> Of(char kind) const {
        std::vector<Report> out;
        for (const auto& r : reports)
            if (r.kind == kind) out.push_back(r);
        return out;
    }
};

// A shortcut that cannot be made fails its step, not the installation,
// and the support log keeps the system's code for it.
TEST(Installation, AShortcutNotMadeIsNotedWithItsCode) {
    // Runs the installation without a page while a file stands at the Start menu folder's path.
    // The run must still succeed and leave a support note with the system's code and the link's
    // path.
    const auto payload = EmbeddedPayload();
    ASSERT_FALSE(payload.empty());
    InstallSandbox sandbox;
    const std::string archive = BuildArchive(payload);
    // The process id in the name keeps the mutex of this process apart from those of others.
    engine::InstallContext context(L"QuInstallationTest_" + std::to_wstring(::GetCurrentProcessId()));
    context.installerMutex.TryLock();
    context.installFolder = sandbox.installFolder();
    // A file stands where the Start menu folder should be: no link fits in it.
    context.startMenuFolder = sandbox.startMenuFolder();
    {
        // CREATE_NEW fails if anything is already there, so the file is known to be fresh; it is
        // closed at the end of the scope, before Run.
        winutil::FileHandle file(::CreateFileW(context.startMenuFolder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file.get(), "not a folder", 12, &written, nullptr));
    }
    context.createMenuShortcut = true;
    engine::InstallEnvironment environment = sandbox.Environment();
    environment.archive = ArchiveOf(archive);
    std::vector<std::wstring> notes;
    environment.noteForSupport = [&](const std::wstring& text) { notes.push_back(text); };
    RecordingObserver observer;
    engine::Installation installation(context, environment, observer);
    // Run still succeeds; only the link step fails.
    EXPECT_TRUE(installation.Run());
    // The code, then the link's path.
    const std::wstring in = L"): " + context.startMenuFolder + L"\\";
    const auto note = std::find_if(notes.begin(), notes.end(), [&](const std::wstring& n) {
        return n.rfind(L"Shortcut not created (0x8007", 0) == 0 && n.find(in) == 32 &&
               n.compare(n.size() - 4, 4, L".lnk") == 0;
    });
    // Every note except the copy lines, gathered so the failure message can show them if the
    // expected note is missing.
    std::wstring others;
    for (const std::wstring& n : notes)
        if (n.rfind(L"Copying File", 0) != 0) others += n + L"\n";
    EXPECT_NE(note, notes.end()) << Narrow(others);
    // The file in the way is left unchanged.
    EXPECT_EQ(ReadBytes(context.startMenuFolder), "not a folder");
}

// Runs the installation with only an observer and no window, once with the right payload and once
// with the sixth file's CRC wrong. The support notes, the order of the reports, the copy begin and
// end pairs, the progress, and the rollback after the failure are all checked.
TEST(Installation, RunsWithoutAWindowAndReportsEachStep) {
    const auto payload = EmbeddedPayload();
    ASSERT_FALSE(payload.empty());
    auto damaged = payload;
    // With the sixth file's CRC flipped, the run must stop there, and the rollback must undo files
    // one to five.
    damaged[5].record.crc ^= 1;
    struct Row {
        const char* name;
        std::vector<PayloadFile> files;
        bool succeeds;
    };
    const Row rows[] = {{"the payload", payload, true}, {"the sixth file's CRC wrong", damaged, false}};
    for (const Row& row : rows) {
        InstallSandbox sandbox;
        const std::string archive = BuildArchive(row.files);
        engine::InstallContext context(L"QuInstallationTest_" + std::to_wstring(::GetCurrentProcessId()));
        context.installerMutex.TryLock();
        context.installFolder = sandbox.installFolder();
        context.startMenuFolder = sandbox.startMenuFolder();
        context.createMenuShortcut = true;
        engine::InstallEnvironment environment = sandbox.Environment();
        environment.archive = ArchiveOf(archive);
        std::vector<std::wstring> notes;
        environment.noteForSupport = [&](const std::wstring& text) { notes.push_back(text); };
        // Only a path returned to the engine; after a failure it must appear verbatim in the page
        // log's closing line.
        const std::wstring supportLog = L"C:\\Temp\\InstallSawline6.05h_20261213_230000.log";
        environment.supportLogPath = [&] { return supportLog; };
        RecordingObserver observer;
        engine::Installation installation(context, environment, observer);
        const auto before = Picture(sandbox);
        EXPECT_EQ(installation.Run(), row.succeeds) << row.name;
        EXPECT_EQ(context.installOutcome,
                  row.succeeds ? engine::InstallOutcome::Installed : engine::InstallOutcome::Failed)
            << row.name;

        // The support log: the choices first, each line of the page's log
        // whole, and after a failure the error with its code and the file at
        // work, then the rollback; the page's log names the support log then.
        ASSERT_FALSE(notes.empty()) << row.name;
        // Only the start of the first note is fixed: folder, Start menu, desktop shortcut "no",
        // then more choices.
        EXPECT_EQ(notes.front().rfind(L"Installation into " + sandbox.installFolder() + L"; Start menu " +
                                          sandbox.startMenuFolder() + L"; desktop shortcut no; quick",
                                      0),
                  0u)
            << Narrow(notes.front());
        const std::wstring firstCopy = L"Copying File  " + Quoted(sandbox.Destination(row.files[0])) + L"...OK";
        EXPECT_NE(std::find(notes.begin(), notes.end(), firstCopy), notes.end()) << row.name;
        const std::wstring failing = sandbox.Destination(row.files[5]);
        const auto error = std::find_if(notes.begin(), notes.end(),
                                        [](const std::wstring& n) { return n.rfind(L"Error 3 (", 0) == 0; });
        const auto rolledBack = std::find(notes.begin(), notes.end(), L"Rolled back");
        const std::wstring named =
            L"The record of this run for support is in the file '" + supportLog + L"'.\r\n";
        const auto logLines = observer.Of('L');
        if (row.succeeds) {
            EXPECT_EQ(error, notes.end());
            EXPECT_EQ(rolledBack, notes.end());
            for (const auto& line : logLines) EXPECT_NE(line.text, named);
        } else {
            ASSERT_NE(error, notes.end()) << row.name;
            // The error note must end with " at " and the failing path: for a path of length 10 in
            // a note of length 40, " at " must start at 26, and 26 + 4 = 30 = 40 - 10.
            EXPECT_EQ(error->size() - failing.size(), error->rfind(L" at " + failing) + 4) << Narrow(*error);
            EXPECT_NE(rolledBack, notes.end());
            // The error note comes before "Rolled back".
            EXPECT_LT(error, rolledBack);
            EXPECT_NE(std::find(notes.begin(), notes.end(), L"Status: Installation failed (Error Code 3)."), notes.end());
            ASSERT_FALSE(logLines.empty());
            EXPECT_EQ(logLines.back().text, named);
        }

        // A line of dashes first; the preparation's status; the last status
        // says how it ended.
        ASSERT_FALSE(observer.reports.empty()) << row.name;
        // The first report is a heading with empty text, the line of dashes.
        EXPECT_EQ(observer.reports.front().kind, 'H') << row.name;
        EXPECT_EQ(observer.reports.front().text, L"") << row.name;
        const auto statuses = observer.Of('S');
        ASSERT_FALSE(statuses.empty()) << row.name;
        EXPECT_EQ(statuses.front().text, L"Preparing Installation...") << row.name;
        EXPECT_EQ(statuses.back().text,
                  row.succeeds ? L"Click on 'Next' to continue." : L"Installation failed (Error Code 3).")
            << row.name;

        // Each file begun ends before the next begins; the failing one never
        // ends.
        const std::size_t files = row.succeeds ? payload.size() : 6;
        // On failure six files begin (indices 0 to 5) and only five end; the sixth file's begin
        // text is still checked against its destination.
        std::size_t begun = 0, ended = 0;
        for (const auto& r : observer.reports) {
            if (r.kind == 'B') {
                EXPECT_EQ(begun, ended) << row.name;
                EXPECT_EQ(r.text, L"Copying File  " + Quoted(sandbox.Destination(row.files[begun])) + L"...")
                    << row.name;
                ++begun;
            }
            if (r.kind == 'E') {
                EXPECT_EQ(r.text, L"OK\r\n") << row.name;
                ++ended;
            }
        }
        EXPECT_EQ(begun, files) << row.name;
        EXPECT_EQ(ended, row.succeeds ? files : files - 1) << row.name;

        // Progress: the copy's start (0 of 0), then never backwards; all of
        // it only on success.
        const auto progress = observer.Of('P');
        // The first progress report is the copy's start, with a total of 0; the loop compares from
        // the pair of reports 1 and 2, so report 1 is not held against that start.
        ASSERT_GE(progress.size(), 2u) << row.name;
        EXPECT_EQ(progress.front().total, 0u) << row.name;
        for (std::size_t i = 2; i < progress.size(); ++i)
            EXPECT_GE(progress[i].processed, progress[i - 1].processed) << row.name;
        // processed equals total only on success; a run stopped early leaves them apart.
        EXPECT_EQ(progress.back().processed == progress.back().total, row.succeeds) << row.name;

        if (row.succeeds) {
            EXPECT_EQ(installation.mainProgramPath(), sandbox.installFolder() + L"\\Sawline.exe");
            EXPECT_TRUE(Exists(sandbox.installFolder() + L"\\Uninstall.ulog"));
            EXPECT_TRUE(Exists(sandbox.startMenuFolder() + L"\\Kerfline 6.05h.lnk"));
        } else {
            EXPECT_TRUE(context.journal.entries().empty());
            EXPECT_EQ(Differences(before, Picture(sandbox)), "");
        }
    }
}

}  // namespace
