#pragma once
// What the uninstaller removes, decided from the uninstall log and the
// product's places before anything is touched: plain functions over
// standard types.

#include "formats/install_folder.h"
#include "formats/log_entry.h"
#include "formats/product_places.h"

#include <list>
#include <string>
#include <vector>

namespace uninstaller {

// The machine's folders the product's places are built from.
using MachineFolders = formats::PlaceRoots;

// The rule for the installation folder and its "at or above" test.
using formats::IsAcceptableInstallFolder;
using formats::IsAtOrAboveAny;

// The product's places (formats::BuildProductPlaces): the installation
// folder (the uninstaller's own), the Start-menu folder of the log's header
// when it lies below a Start-menu programs folder, the Start-menu and
// desktop roots for shortcuts, and the folders of the shared data and
// sample files the log records.
formats::ProductPlaces PlacesOf(const std::wstring& installFolder, const std::wstring& headerStartMenuFolder,
                                const MachineFolders& machine, const std::list<formats::LogEntry>& entries);

enum class StepKind {
    Shortcut,
    File,
    FileTypes,     // the file types the application registered
    UninstallKey,  // the product's key below the Windows Uninstall key
    ProductPath,   // the product path value (and the maker's key when empty)
    Folder,        // a folder the installation created, removed when empty
};

struct Step {
    StepKind kind;
    std::wstring path;  // shortcuts, files and folders

    bool operator==(const Step& other) const { return kind == other.kind && path == other.path; }
};

struct Plan {
    // In the order they run: shortcuts, files, file types (when the log
    // has them), Uninstall key and product path value (always), folders
    // (deepest first). Every path once.
    std::vector<Step> steps;
    // Removed after everything else, once the uninstaller is no longer
    // running from them: its own program and the log.
    std::vector<std::wstring> lastFiles;
    // Entries outside the product's places: left untouched and reported.
    std::vector<formats::LogEntry> refused;
    // Shared data files (payload kind 3): every user may have changed them.
    std::vector<std::wstring> kept;
};

// The plan for a log's entries (in file order). uninstallKeyText is the
// text the setup program writes for the Uninstall key's entry; program and
// logFile are the uninstaller's own files, removed last.
Plan BuildPlan(const std::list<formats::LogEntry>& entries, const formats::ProductPlaces& places,
               const std::wstring& uninstallKeyText, const std::vector<std::wstring>& systemFolders,
               const std::wstring& program, const std::wstring& logFile);

// The prefixes of path that must not be links for it to be acted on: every
// folder along it below the deepest of the trusted roots that holds it
// (below the drive root when none does), and path itself.
std::vector<std::wstring> ElementsToCheck(const std::wstring& path, const std::vector<std::wstring>& trustedRoots);

// The program named by a command line such as an "UninstallString": the text
// between the first pair of quotes when it starts with one, else all of it.
std::wstring ProgramOfCommand(const std::wstring& command);

// Equal as paths, without regard to letter case or the kind of separator.
bool SamePathText(const std::wstring& a, const std::wstring& b);

// A text equal for two paths exactly when SamePathText holds for them:
// what a list of paths is hashed by.
std::wstring PathTextKey(const std::wstring& path);

}  // namespace uninstaller
