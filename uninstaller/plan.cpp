#include "uninstaller/plan.h"

#include "formats/path_text.h"

#include <algorithm>
#include <cwctype>
#include <functional>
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
// in a hashed set of their keys (PathTextKey): for the few shared data
// files, which stay in the plan as a list of paths.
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

// Paths of a PathStore once each, as SamePathText tells them apart: an
// open-addressed table of their ids by the hash of their key (PathTextKey),
// a few bytes a path, so that a log of many thousand files is planned in
// time linear in its entries and in little memory.
class PathSet {
public:
    explicit PathSet(const formats::PathStore& store) : store_(store) {}

    // Adds the path of id; false when a path of the same key is there.
    bool Insert(formats::PathStore::Id id) {
        const std::wstring key = PathTextKey(store_.Path(id));
        if (Find(key) != kNone) return false;
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        Place(id, std::hash<std::wstring>{}(key));
        ++count_;
        return true;
    }
    bool Holds(const std::wstring& path) const { return Find(PathTextKey(path)) != kNone; }

private:
    static constexpr std::uint32_t kNone = 0;  // a free slot; a slot holds id + 1

    std::uint32_t Find(const std::wstring& key) const {
        if (slots_.empty()) return kNone;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = std::hash<std::wstring>{}(key) & mask;; i = (i + 1) & mask) {
            const std::uint32_t slot = slots_[i];
            if (slot == kNone || PathTextKey(store_.Path(slot - 1)) == key) return slot;
        }
    }
    void Place(formats::PathStore::Id id, std::size_t hash) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i] != kNone) i = (i + 1) & mask;
        slots_[i] = id + 1;
    }
    void Grow() {
        std::vector<std::uint32_t> old(std::max<std::size_t>(16, slots_.size() * 2), kNone);
        old.swap(slots_);
        for (const std::uint32_t slot : old)
            if (slot != kNone) Place(slot - 1, std::hash<std::wstring>{}(PathTextKey(store_.Path(slot - 1))));
    }

    const formats::PathStore& store_;
    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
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
                                const MachineFolders& machine, const formats::LogEntryList& entries) {
    std::vector<std::wstring> dataFiles;
    for (const LogEntry& entry : entries)
        if (formats::IsDataFileEntry(entry)) dataFiles.push_back(entry.path);
    return formats::BuildProductPlaces(installFolder, headerStartMenuFolder, machine, dataFiles);
}

Step StepList::operator[](std::size_t i) const {
    const Row& row = rows_.at(i);
    return {row.kind, paths_.Path(row.path)};
}

void StepList::ShrinkToFit() {
    rows_.shrink_to_fit();
    paths_.ShrinkToFit();
}

bool operator==(const StepList& list, const std::vector<Step>& steps) {
    if (list.size() != steps.size()) return false;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (!(list[i] == steps[i])) return false;
    return true;
}

Plan BuildPlan(const formats::LogEntryList& entries, const formats::ProductPlaces& places,
               const std::wstring& uninstallKeyText, const std::vector<std::wstring>& systemFolders,
               const std::wstring& program, const std::wstring& logFile) {
    Plan plan;
    // Every path of a step is kept once in the plan's own store, in the
    // order the entries are met; the lists below name them by id.
    StepList& steps = plan.steps;
    std::vector<formats::PathStore::Id> shortcutIds, fileIds, folderIds;
    PathSet shortcuts(steps.kept()), files(steps.kept()), folders(steps.kept());
    const auto addOnce = [&steps](PathSet& set, std::vector<formats::PathStore::Id>& ids, const std::wstring& path) {
        // A path met again is stored for the moment and then left: the
        // store only grows (a log names each path once as a rule).
        const formats::PathStore::Id id = steps.Keep(path);
        if (set.Insert(id)) ids.push_back(id);
    };
    PathList kept(plan.kept);
    bool fileTypes = false;

    // Last entry first: the reverse of the order the changes were made.
    for (std::size_t i = entries.size(); i-- > 0;) {
        const LogEntry entry = entries[i];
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
                    addOnce(folders, folderIds, entry.path);
                break;
            case LogEntryKind::InstalledFile:
                // A file not placed is not the installation's.
                if (!entry.done) break;
                if (formats::IsSharedDataEntry(entry)) {
                    kept.AddOnce(entry.path);
                } else if (SamePathText(entry.path, program) || SamePathText(entry.path, logFile)) {
                    // Removed last, below.
                } else {
                    addOnce(files, fileIds, entry.path);
                }
                break;
            case LogEntryKind::MenuShortcut:
            case LogEntryKind::UninstallShortcut:
            case LogEntryKind::DesktopShortcut:
                if (entry.done && !entry.path.empty()) addOnce(shortcuts, shortcutIds, entry.path);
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
    if (!plan.kept.empty())
        fileIds.erase(std::remove_if(fileIds.begin(), fileIds.end(),
                                     [&](formats::PathStore::Id id) { return isKept(steps.kept().Path(id)); }),
                      fileIds.end());

    std::stable_sort(folderIds.begin(), folderIds.end(), [&steps](formats::PathStore::Id a, formats::PathStore::Id b) {
        return Depth(steps.kept().Path(a)) > Depth(steps.kept().Path(b));
    });

    for (const auto id : shortcutIds) steps.AddKept(StepKind::Shortcut, id);
    for (const auto id : fileIds) steps.AddKept(StepKind::File, id);
    if (fileTypes) steps.push_back({StepKind::FileTypes, std::wstring()});
    // The product's registration goes whatever the log says, once it is
    // known to name this installation (the removal checks that): the
    // Programs list must not keep offering a product whose files are gone.
    steps.push_back({StepKind::UninstallKey, std::wstring()});
    steps.push_back({StepKind::ProductPath, std::wstring()});
    for (const auto id : folderIds) steps.AddKept(StepKind::Folder, id);
    steps.ShrinkToFit();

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
