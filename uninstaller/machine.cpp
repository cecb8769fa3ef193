/*
 * Gathers what the uninstaller reads from the machine: the shell folders, the trusted roots built
 * from them, the count of running copies read from a global semaphore, and the installation's
 * language from the registry.
 */
#include "uninstaller/machine.h"

#include "records/uninstall_log.h"
#include "winutil/handles.h"
#include "winutil/known_folders.h"
#include "winutil/paths.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

namespace uninstaller {
using winutil::ShellFolder;

MachineFolders FindMachineFolders() { return records::MachinePlaceRoots(); }

std::wstring WindowsFolder() { return ShellFolder(CSIDL_WINDOWS); }

std::vector<std::wstring> TrustedRoots(const MachineFolders& machine) {
    // The system folders come first and are taken as they are. The non-empty program, desktop and
    // data roots follow in that order, and duplicates are not removed.
    std::vector<std::wstring> roots = machine.systemFolders;
    for (const auto* list : {&machine.programs, &machine.desktops, &machine.dataRoots})
        for (const std::wstring& root : *list)
            if (!root.empty()) roots.push_back(root);
    return roots;
}

unsigned RunningCopies() {
    const std::wstring name = std::wstring(L"Global\\") + kApplicationIdentity + kRunningCopiesSuffix;
    winutil::KernelHandle semaphore(::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str()));
    // When the semaphore does not exist, no copy holds a unit, so the count is 0.
    if (!semaphore) return 0;
    // The count before a unit added and taken back at once.
    LONG previous = 0;
    // Releasing one unit reports the count before it. The zero-timeout wait takes the unit back,
    // so the count is read without changing it.
    if (!::ReleaseSemaphore(semaphore.get(), 1, &previous)) return 0;
    ::WaitForSingleObject(semaphore.get(), 0);
    return static_cast<unsigned>(previous);
}

lang::LanguageIndex InstalledLanguage(HKEY root, const std::wstring& uninstallKey) {
    lang::LanguageIndex language = lang::PickLanguage(lang::kProductLanguageMask);
    DWORD stored = 0;
    DWORD size = sizeof stored;
    DWORD type = 0;
    // The stored value replaces the user's language only when it is a REG_DWORD holding a product
    // language; any other type or number is ignored.
    if (::SHGetValueW(root, uninstallKey.c_str(), product::kLanguageValueName, &type, &stored, &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && lang::IsProductLanguage(stored))
        language = static_cast<lang::LanguageIndex>(stored);
    if (!lang::HasInstallerTexts(language)) language = lang::kEnglish;
    return language;
}

}  // namespace uninstaller
