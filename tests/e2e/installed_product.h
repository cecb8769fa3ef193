#pragma once
// The product installed by hand, exactly as the setup program leaves it:
// files, shortcuts, shared data, samples, the Uninstall key with its values,
// the product path value, the file types of the application's registration
// run, and "Uninstall.ulog". Scenarios that do not go through the setup
// program start from it; it also names the places the product touches.

#include "driver.h"

#include "lang/languages.h"
#include "formats/log_entry.h"

#include <list>

#include <string>
#include <vector>

namespace e2e {

// The folders and registry keys the product may touch, for snapshots.
std::vector<std::wstring> ProductFolders();
std::vector<RegistryPlace> ProductKeys();
// Removes whatever a product installation may have left on the machine
// (the test prefix's product places only).
void RemoveProductLeftovers();
// Removes a folder and everything below it, read-only files too; quietly.
void ForceRemoveTree(const std::wstring& path);

struct InstalledProduct {
    explicit InstalledProduct(lang::LanguageIndex language = lang::kEnglish);

    // Places everything; mainProgram is the application to install (a
    // stand-in of the build). False, with a test failure, when a step failed.
    bool Install(const std::wstring& mainProgram);

    lang::LanguageIndex language;
    // "UninstallString" in quotes (a path with blanks), or bare.
    bool quotedUninstallString = true;
    // Entries written at the end of the log besides the installation's own.
    std::list<formats::LogEntry> extraEntries;
    std::wstring title;            // "Kerfline 6.05h"
    std::wstring installFolder;    // ...\Program Files\Quillon & Ferris\Kerfline 6
    std::wstring menuFolder;       // common Programs\Quillon & Ferris\Kerfline 6
    std::wstring desktopLink;
    std::wstring samplesFolder;    // public desktop\Kerfline Examples
    std::wstring sharedFolder;     // ProgramData\Quillon & Ferris\Sawline
    std::wstring userDataFolder;   // AppData\Quillon & Ferris\Sawline

    std::wstring MainProgram() const { return installFolder + L"\\Sawline.exe"; }
    std::wstring Uninstaller() const { return installFolder + L"\\Uninstall.exe"; }
    std::wstring LogFile() const { return installFolder + L"\\Uninstall.ulog"; }
    // The shared data files: they stay after the uninstallation.
    std::vector<std::wstring> SharedFiles() const;
};

// The paths named for removal at the next restart, in order.
std::vector<std::wstring> PendingRemovals();
// Those of them that are copies of the uninstaller and their folders.
std::vector<std::wstring> ScheduledUninstallerCopies();
// Removes them now, as the restart would.
void RemoveUninstallerCopies();

}  // namespace e2e
