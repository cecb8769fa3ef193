#pragma once
// What the uninstaller learns from the machine before it acts: the shell
// folders, the samples folder names of every language, whether the product
// or a setup program runs, and the language of the installation.

#include "lang/catalogue.h"
#include "product/identity.h"
#include "uninstaller/plan.h"

#include <string>
#include <vector>

namespace uninstaller {

// The product's application identity: the named objects it shares with the
// setup program and the application are named after it.
using product::kApplicationIdentity;
using product::kInstallerMutexSuffix;
using product::kRunningCopiesSuffix;
// Held by the uninstaller while it runs.
constexpr wchar_t kUninstallerMutexSuffix[] = L".Uninstaller";

MachineFolders FindMachineFolders();
std::wstring WindowsFolder();

// The folders whose own links are the system's: the system folders and the
// roots of shortcuts and data.
std::vector<std::wstring> TrustedRoots(const MachineFolders& machine);

// Processes that hold a unit of the running-copies count: the application
// and setup programs. The uninstaller itself holds none.
unsigned RunningCopies();

// The language stored in "QuLanguage" of the key when it is a product
// language, else the user's; English when the catalogue has no texts in it.
lang::LanguageIndex InstalledLanguage(HKEY root, const std::wstring& uninstallKey);

}  // namespace uninstaller
