#include "uninstaller/plan.h"

#include "formats/path_text.h"

#include <algorithm>
#include <cwctype>
#include <unordered_set>

namespace uninstaller {
namespace {

using formats::IsAtOrBelow;
using formats::IsLocalDrivePath;
using formats::LogEntry;
using formats::LogEntryKind;
using formats::path::IsSeparator;

std::size_t Depth(const std::wstring& path) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (IsSeparator(path[i]) && i + 1 < path.size()) ++depth;
    return depth;
}

// Paths in a list once each, as SamePathText tells them apart, each found
// in a hashed set of their keys (PathTextKey): a log of many thousand files
// is planned in time linear in its entries.
class PathList {
public:
    explicit PathList(std::vector<std::wstring>& paths) : paths_(paths) {
        for (const std::wstring& path : paths_) keys_.insert(PathTextKey(path));
    }
    void AddOnce(const std::wstring& path) {
        if (keys_.insert(PathTextKey(path)).second) paths_.push_back(path);
    }
    bool Holds(const std::wstring& path) const { return keys_.count(PathTextKey(path)) != 0; }

private:
    std::vector<std::wstring>& paths_;
    std::unordered_set<std::wstring> keys_;
};

}  // namespace

std::wstring PathTextKey(const std::wstring& path) {
    // Not a local drive path: its text alone, tagged apart from the others.
    if (!IsLocalDrivePath(path)) return L"|" + path;
    std::wstring key = formats::path::WithoutTrailingSeparators(path);
    for (wchar_t& c : key) c = IsSeparator(c) ? L'\\' : static_cast<wchar_t>(std::towupper(c));
    return key;
}

bool SamePathText(const std::wstring& a, const std::wstring& b) {
    return IsLocalDrivePath(a) && IsLocalDrivePath(b) ? IsAtOrBelow(a, b) && IsAtOrBelow(b, a) : a == b;
}

formats::ProductPlaces PlacesOf(const std::wstring& installFolder, const std::wstring& headerStartMenuFolder,
                                const MachineFolders& machine, const std::list<LogEntry>& entries) {
    std::vector<std::wstring> dataFiles;
    for (const LogEntry& entry : entries)
        if (formats::IsDataFileEntry(entry)) dataFiles.push_back(entry.path);
    return formats::BuildProductPlaces(installFolder, headerStartMenuFolder, machine, dataFiles);
}

Plan BuildPlan(const std::list<LogEntry>& entries, const formats::ProductPlaces& places,
               const std::wstring& uninstallKeyText, const std::vector<std::wstring>& systemFolders,
               const std::wstring& program, const std::wstring& logFile) {
    Plan plan;
    std::vector<std::wstring> shortcutPaths, filePaths, folderPaths;
    PathList shortcuts(shortcutPaths), files(filePaths), folders(folderPaths), kept(plan.kept);
    bool fileTypes = false;

    // Last entry first: the reverse of the order the changes were made.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const LogEntry& entry = *it;
        if (!formats::IsInProductPlaces(places, entry, uninstallKeyText)) {
            plan.refused.push_back(entry);
            continue;
        }
        switch (entry.kind) {
            case LogEntryKind::CreatedFolder:
                // A folder the system owns is never the installation's, even
                // when a log says it was created.
                if (IsAtOrAboveAny(entry.path, systemFolders) || IsAtOrAboveAny(entry.path, places.shortcutRoots))
                    plan.refused.push_back(entry);
                else
                    folders.AddOnce(entry.path);
                break;
            case LogEntryKind::InstalledFile:
                // A file not placed is not the installation's.
                if (!entry.done) break;
                if (formats::IsSharedDataEntry(entry)) {
                    kept.AddOnce(entry.path);
                } else if (SamePathText(entry.path, program) || SamePathText(entry.path, logFile)) {
                    // Removed last, below.
                } else {
                    files.AddOnce(entry.path);
                }
                break;
            case LogEntryKind::MenuShortcut:
            case LogEntryKind::UninstallShortcut:
            case LogEntryKind::DesktopShortcut:
                if (entry.done && !entry.path.empty()) shortcuts.AddOnce(entry.path);
                break;
            case LogEntryKind::FileTypes:
                fileTypes = true;
                break;
            case LogEntryKind::UninstallKey:
                // Always removed, below.
                break;
        }
    }
    // A kept file is never removed, whatever other entry names it.
    auto isKept = [&](const std::wstring& path) { return kept.Holds(path); };
    filePaths.erase(std::remove_if(filePaths.begin(), filePaths.end(), isKept), filePaths.end());

    std::stable_sort(folderPaths.begin(), folderPaths.end(),
                     [](const std::wstring& a, const std::wstring& b) { return Depth(a) > Depth(b); });

    plan.steps.reserve(shortcutPaths.size() + filePaths.size() + folderPaths.size() + 3);
    for (const auto& path : shortcutPaths) plan.steps.push_back({StepKind::Shortcut, path});
    for (const auto& path : filePaths) plan.steps.push_back({StepKind::File, path});
    if (fileTypes) plan.steps.push_back({StepKind::FileTypes, std::wstring()});
    // The product's registration goes whatever the log says, once it is
    // known to name this installation (the removal checks that): the
    // Programs list must not keep offering a product whose files are gone.
    plan.steps.push_back({StepKind::UninstallKey, std::wstring()});
    plan.steps.push_back({StepKind::ProductPath, std::wstring()});
    for (const auto& path : folderPaths) plan.steps.push_back({StepKind::Folder, path});

    for (const std::wstring& own : {program, logFile})
        if (!own.empty() && IsAtOrBelow(own, places.installFolder) && !isKept(own)) plan.lastFiles.push_back(own);
    return plan;
}

std::vector<std::wstring> ElementsToCheck(const std::wstring& path, const std::vector<std::wstring>& trustedRoots) {
    std::vector<std::wstring> prefixes;
    if (!IsLocalDrivePath(path)) return prefixes;
    // Where the first element to check begins: after the deepest trusted
    // root that holds the path (and is not the path itself), else after "X:\".
    std::size_t start = 3;
    for (const std::wstring& root : trustedRoots) {
        if (root.empty() || !IsAtOrBelow(path, root) || IsAtOrBelow(root, path)) continue;
        std::wstring trimmed = root;
        while (trimmed.size() > 3 && IsSeparator(trimmed.back())) trimmed.pop_back();
        start = std::max(start, IsSeparator(trimmed.back()) ? trimmed.size() : trimmed.size() + 1);
    }
    for (std::size_t i = start; i <= path.size(); ++i) {
        const bool endOfElement = i == path.size() || IsSeparator(path[i]);
        if (endOfElement && !IsSeparator(path[i - 1])) prefixes.push_back(path.substr(0, i));
    }
    return prefixes;
}

std::wstring ProgramOfCommand(const std::wstring& command) {
    const std::size_t start = command.find_first_not_of(L" \t");
    if (start == std::wstring::npos) return std::wstring();
    if (command[start] == L'"') {
        const std::size_t end = command.find(L'"', start + 1);
        return command.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1);
    }
    std::size_t end = command.find_last_not_of(L" \t");
    return command.substr(start, end - start + 1);
}

}  // namespace uninstaller
