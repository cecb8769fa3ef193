/*
 * Builds by hand, without the setup program, the files, links, registry values and uninstall log
 * of an installed product, and names the folders and keys that tests snapshot and clean. The
 * InstalledProduct constructor derives every path from the language and the shell folders. Install
 * then creates each item, records a log entry for it, runs the main program's registration and
 * writes the log last. PendingRemovals reads the list of removals due at the next restart, so
 * tests can find the uninstaller's scheduled copies and delete them before the machine is
 * compared.
 */
#include "installed_product.h"

#include "classlib/strings.h"
#include "lang/catalogue.h"
#include "product/identity.h"
#include "records/install_log.h"
#include "records/log_writer.h"
#include "res/message_ids.h"
#include "winutil/paths.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

using K = formats::LogEntryKind;

const wchar_t kMaker[] = L"Quillon & Ferris";

// The id is resolved for the language through a lookup that loads string resources, and the text
// then gets the single insert. The load's result is not checked, so a missing string is never
// reported here.
std::wstring Message(unsigned m, lang::LanguageIndex language, const std::wstring& insert) {
    auto lookup = [](unsigned id, std::wstring& text) { return qcl::TryLoadString(id, text); };
    std::wstring format;
    qcl::TryLoadString(lang::ResolveMessageId(m, language, lookup), format);
    return lang::FormatText(format, {insert});
}

// The byte count includes the terminating null. For "abc" it is (3 + 1) * 2 = 8 bytes.
bool SetValue(HKEY key, const std::wstring& name, const std::wstring& text) {
    return ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Install does not check these results, so a value that cannot be written does not clear its ok
// flag.
bool SetValue(HKEY key, const std::wstring& name, DWORD value) {
    return ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

}  // namespace

// Attributes are reset first because read-only files, such as the programs Install marks, are not
// deleted otherwise. Every error goes to ignored, so a path that does not exist simply does
// nothing.
void ForceRemoveTree(const std::wstring& path) {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(path), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

std::vector<std::wstring> ProductFolders() {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring tempFolder = temp;
    // GetTempPathW ends its result with a backslash, which is dropped here so the entry has the
    // same form as the other folders.
    if (!tempFolder.empty() && tempFolder.back() == L'\\') tempFolder.pop_back();
    // The temporary folder too: the setup program's work folder and the
    // uninstaller's copy must not stay there.
    return {ShellFolder(CSIDL_PROGRAM_FILES) + L"\\" + kMaker, ShellFolder(CSIDL_COMMON_PROGRAMS),
            ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY), ShellFolder(CSIDL_COMMON_APPDATA) + L"\\" + kMaker,
            ShellFolder(CSIDL_APPDATA) + L"\\" + kMaker, tempFolder};
}

std::vector<RegistryPlace> ProductKeys() {
    // The last character of the base is dropped before the snapshot uses it as a place.
    std::wstring uninstall = product::kUninstallKeyBase;
    uninstall.pop_back();
    return {{HKEY_LOCAL_MACHINE, uninstall},
            {HKEY_LOCAL_MACHINE, product::kMakerKey},
            {HKEY_CLASSES_ROOT, L".swl6"},
            {HKEY_CLASSES_ROOT, L"Sawline6.Drawing"}};
}

void RemoveProductLeftovers() {
    // Folder and link names depend on the language, so the places of both languages are cleared.
    for (lang::LanguageIndex language : {lang::kFrench, lang::kEnglish}) {
        InstalledProduct product(language);
        ForceRemoveTree(product.installFolder);
        ForceRemoveTree(product.menuFolder);
        ForceRemoveTree(product.samplesFolder);
        ::DeleteFileW(product.desktopLink.c_str());
    }
    // Only the maker's folders go: entries 0, 3 and 4 of ProductFolders and the maker's folder in
    // the menu. Entries 1, 2 and 5 are whole shell folders and the temporary folder, which must
    // not be removed.
    for (const std::wstring& folder : {ProductFolders()[0], ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kMaker,
                                       ProductFolders()[3], ProductFolders()[4]})
        ForceRemoveTree(folder);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, product::kMakerKey);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".swl6");
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Sawline6.Drawing");
}

InstalledProduct::InstalledProduct(lang::LanguageIndex language) : language(language) {
    title = lang::ProductTitleFor(language, true);
    const std::wstring folderName = lang::ProductFolderNameFor(language);
    installFolder = ShellFolder(CSIDL_PROGRAM_FILES) + L"\\" + kMaker + L"\\" + folderName;
    menuFolder = ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\" + kMaker + L"\\" + folderName;
    const std::wstring desktop = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    desktopLink = desktop + L"\\" + title + L".lnk";
    // The samples folder's name is a message filled with the short title, while desktopLink uses
    // the long one.
    samplesFolder = desktop + L"\\" + Message(MSG_SAMPLES_FOLDER, language, lang::ProductTitleFor(language, false));
    sharedFolder = ShellFolder(CSIDL_COMMON_APPDATA) + L"\\" + kMaker + L"\\Sawline";
    userDataFolder = ShellFolder(CSIDL_APPDATA) + L"\\" + kMaker + L"\\Sawline";
}

std::vector<std::wstring> InstalledProduct::SharedFiles() const {
    // The order is the shared folder's file first, then the user's settings file.
    return {sharedFolder + L"\\Materials.sdb", userDataFolder + L"\\Settings.cfg"};
}

bool InstalledProduct::Install(const std::wstring& mainProgram) {
    std::list<formats::LogEntry> entries;
    bool ok = true;
    // A failed step adds a test failure and clears ok, but the steps that follow still run.
    auto check = [&](bool step, const std::wstring& what) {
        if (!step) ADD_FAILURE() << "installing by hand: " << testing::PrintToString(what);
        ok = ok && step;
    };
    // Each missing level of a folder is created and recorded, outermost first.
    auto folder = [&](const std::wstring& path) {
        // This walks up the parents while they are missing and inserts each one in front. For
        // A\B\C where only A exists, missing ends up as [A\B, A\B\C].
        std::vector<std::wstring> missing;
        for (std::wstring f = path; !f.empty() && ::GetFileAttributesW(f.c_str()) == INVALID_FILE_ATTRIBUTES;
             f = winutil::ParentFolder(f))
            missing.insert(missing.begin(), f);
        for (const std::wstring& f : missing) {
            check(::CreateDirectoryW(f.c_str(), nullptr) != FALSE, f);
            entries.emplace_back(K::CreatedFolder, f, true, -1);
        }
    };
    // kind becomes the entry's tag. With no source, the file gets the text "content of " followed
    // by its name.
    auto file = [&](const std::wstring& path, int kind, const std::wstring& source = L"") {
        folder(winutil::ParentFolder(path));
        if (source.empty())
            std::ofstream(std::filesystem::path(path)) << "content of " << std::filesystem::path(path).filename().string();
        else
            check(::CopyFileW(source.c_str(), path.c_str(), FALSE) != FALSE, source);
        // The existence check covers both branches, because the written file itself is never
        // checked.
        check(::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, path);
        entries.emplace_back(K::InstalledFile, path, true, kind);
    };
    for (const wchar_t* language : {L"fr", L"en", L"de"}) file(installFolder + L"\\Lang\\Sawline_" + language + L".lng", 0);
    file(Uninstaller(), 2, BuildFile(L"uninstaller\\Uninstall.exe"));
    // Tag 3 marks the shared files, and SharedFilesInLog finds them by this tag.
    for (const std::wstring& shared : SharedFiles()) file(shared, 3);
    for (const wchar_t* sample : {L"Table.saw", L"Chair.saw"}) file(samplesFolder + L"\\" + sample, 4);
    file(MainProgram(), 1, mainProgram);
    // Both programs are made read-only, so the uninstaller and ForceRemoveTree must handle
    // read-only files.
    for (const std::wstring& program : {MainProgram(), Uninstaller()})
        ::SetFileAttributesW(program.c_str(), ::GetFileAttributesW(program.c_str()) | FILE_ATTRIBUTE_READONLY);

    folder(menuFolder);
    const std::wstring menuLink = menuFolder + L"\\" + title + L".lnk";
    check(CreateShellLink(menuLink, MainProgram()), menuLink);
    entries.emplace_back(K::MenuShortcut, menuLink, true, -1);
    const std::wstring uninstallLink =
        menuFolder + L"\\" + Message(MSG_UNINSTALL_LINK, language, lang::ProductTitleFor(language, false)) + L".lnk";
    check(CreateShellLink(uninstallLink, Uninstaller()), uninstallLink);
    entries.emplace_back(K::UninstallShortcut, uninstallLink, true, -1);
    check(CreateShellLink(desktopLink, MainProgram()), desktopLink);
    entries.emplace_back(K::DesktopShortcut, desktopLink, true, -1);

    HKEY key = nullptr;
    // If creation fails, key stays null, and the SetValue calls that follow fail without a report.
    check(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) == ERROR_SUCCESS,
          L"Uninstall key");
    SetValue(key, L"DisplayName", title);
    SetValue(key, L"UninstallString", quotedUninstallString ? L"\"" + Uninstaller() + L"\"" : Uninstaller());
    SetValue(key, L"DisplayIcon", MainProgram() + L",0");
    SetValue(key, L"DisplayVersion", product::kOfferedVersionText);
    SetValue(key, L"Publisher", kMaker);
    for (const wchar_t* name : {L"URLInfoAbout", L"HelpLink", L"URLUpdateInfo"})
        SetValue(key, name, L"https://www.quillon-ferris.example/");
    SetValue(key, L"HelpTelephone", L"+33 1 23 45 67 89");
    SetValue(key, L"NoModify", 1);
    SetValue(key, L"NoRepair", 1);
    SetValue(key, L"QuLanguage", static_cast<DWORD>(language));
    ::RegCloseKey(key);
    // The Uninstall key entry carries no path.
    entries.emplace_back(K::UninstallKey, L"", true, -1);
    check(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, product::kMakerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) == ERROR_SUCCESS,
          L"maker key");
    SetValue(key, product::ProductPathValueName(), MainProgram());
    ::RegCloseKey(key);

    // The application's registration run.
    {
        // The registration must end within the default wait with exit code -10, taken as a DWORD.
        // The FileTypes entry's flag repeats that same test. The Program object is scoped, so a
        // run still going is ended here.
        Program registration(MainProgram(), L"/Register /Background");
        DWORD exitCode = 0;
        check(registration.WaitForExit(exitCode) && exitCode == static_cast<DWORD>(-10), L"registration run");
        entries.emplace_back(K::FileTypes, L"", exitCode == static_cast<DWORD>(-10), -1);
    }

    // Extra entries come after the product's own, at the end of the log.
    entries.insert(entries.end(), extraEntries.begin(), extraEntries.end());
    // The log is written last, so that it lists every entry recorded above.
    check(records::LogWriter().Write(LogFile(), records::InstallLog(), entries, installFolder, menuFolder, title),
          LogFile());
    return ok;
}

std::vector<std::wstring> PendingRemovals() {
    std::vector<std::wstring> paths;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return paths;
    winutil::RegKeyHandle owner(key);
    DWORD size = 0;
    if (::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return paths;
    // One extra character keeps the buffer null-terminated even when the stored data is not. For
    // 12 bytes the buffer holds 7 characters.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    ::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                       &size);
    // Pairs of source and target; an empty target means removal.
    std::vector<std::wstring> items;
    // Each item ends at a null. The closing null of the list adds an empty item at the end.
    for (std::size_t start = 0; start < size / sizeof(wchar_t);) {
        const std::size_t end = data.find(L'\0', start);
        items.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    // Items are read in pairs. A last item with no partner is ignored.
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        std::wstring source = items[i];
        if (source.empty() || !items[i + 1].empty()) continue;
        // The NT prefix is stripped so the paths compare equal to Win32 paths.
        if (source.rfind(L"\\??\\", 0) == 0) source = source.substr(4);
        paths.push_back(source);
    }
    return paths;
}

std::vector<std::wstring> ScheduledUninstallerCopies() {
    std::vector<std::wstring> copies;
    for (const std::wstring& path : PendingRemovals())
        if (path.find(L"qu_uninstall_") != std::wstring::npos) copies.push_back(path);
    return copies;
}

// The file comes before its folder in the list, so DeleteFileW removes the file and, for the
// folder, fails over to RemoveDirectoryW once the folder is empty. The registry list itself is
// left unchanged.
void RemoveUninstallerCopies() {
    for (const std::wstring& path : ScheduledUninstallerCopies())
        if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
}

}  // namespace e2e
