#pragma once
// What the uninstaller removes, decided from the uninstall log and the
// product's places before anything is touched: plain functions over
// standard types.

#include "formats/install_folder.h"
#include "formats/log_entry.h"
#include "formats/log_entry_list.h"
#include "formats/path_store.h"
#include "formats/product_places.h"

#include <cstdint>
#include <iterator>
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
                                const MachineFolders& machine, const formats::LogEntryList& entries);

enum class StepKind : std::uint8_t {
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

// The steps of a plan in their order, their paths held in a PathStore (a
// removal of tens of thousands of files plans as many steps). A step is
// built when it is read.
class StepList {
public:
    void push_back(const Step& step) { AddKept(step.kind, Keep(step.path)); }

    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }
    Step operator[](std::size_t i) const;
    Step front() const { return (*this)[0]; }
    Step back() const { return (*this)[size() - 1]; }
    // Step i's kind, and its path, without building the step.
    StepKind KindOf(std::size_t i) const { return rows_.at(i).kind; }
    std::wstring PathOf(std::size_t i) const { return paths_.Path(rows_.at(i).path); }

    // What BuildPlan holds every path in once: Keep stores a path with no
    // step, AddKept adds a step for a path kept.
    formats::PathStore::Id Keep(const std::wstring& path) { return paths_.Add(path); }
    const formats::PathStore& kept() const noexcept { return paths_; }
    void AddKept(StepKind kind, formats::PathStore::Id path) { rows_.push_back({kind, path}); }
    void ShrinkToFit();

    // Reads the steps in their order, each built as it is reached.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Step;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Step;

        const_iterator(const StepList* list, std::size_t index) : list_(list), index_(index) {}
        Step operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const StepList* list_;
        std::size_t index_;
    };
    using iterator = const_iterator;
    using value_type = Step;
    using size_type = std::size_t;
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, rows_.size()); }

private:
    struct Row {
        StepKind kind;
        formats::PathStore::Id path;
    };
    std::vector<Row> rows_;
    formats::PathStore paths_;
};

bool operator==(const StepList& list, const std::vector<Step>& steps);
inline bool operator==(const std::vector<Step>& steps, const StepList& list) { return list == steps; }

struct Plan {
    // In the order they run: shortcuts, files, file types (when the log
    // has them), Uninstall key and product path value (always), folders
    // (deepest first). Every path once.
    StepList steps;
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
Plan BuildPlan(const formats::LogEntryList& entries, const formats::ProductPlaces& places,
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
