#pragma once
// The uninstaller's copy of itself in a temporary folder, which does the
// work while the original program can be removed.

#include "uninstaller/copy_arguments.h"
#include "winutil/handles.h"

#include <windows.h>

#include <optional>
#include <string>

namespace uninstaller {

// The program copied as "Uninstall.exe" into a new folder of its own,
// "qu_uninstall_<process>_<n>", below a base folder. The folder gets an
// access list of its own (administrators only, nothing inherited) and is
// held open without delete sharing, so that it cannot be renamed or
// replaced; the copy is held without write or delete sharing once written
// and read back, so that nothing is renamed over it or written into it
// before it has started.
class TemporaryCopy {
public:
    // Nothing when the copy cannot be made or its check fails; what was
    // made is removed again.
    static std::optional<TemporaryCopy> Make(const std::wstring& program, const std::wstring& baseFolder);

    TemporaryCopy(TemporaryCopy&&) = default;
    TemporaryCopy& operator=(TemporaryCopy&&) = default;
    ~TemporaryCopy();

    const std::wstring& path() const { return path_; }
    const std::wstring& folder() const { return folder_; }

    // Starts the copy (arguments after its quoted path), handles inherited,
    // its folder as working folder; the holds end once the call returns.
    // False with the last error set when it cannot start.
    bool Start(const std::wstring& arguments, PROCESS_INFORMATION& info);

    // The copy and its folder go now (a copy that did not start).
    void Remove();

private:
    TemporaryCopy() = default;
    void Release();

    std::wstring folder_;
    std::wstring path_;
    winutil::FileHandle heldFolder_;
    winutil::FileHandle heldFile_;
};

// The folder the copy's folder is made in: the system's temporary folder,
// where users may add entries of their own but not rename or remove an
// administrator's, else the user's. restartRemoval says whether files there
// may be removed at the next restart by name: only where nobody else may
// replace what lies at that name.
std::wstring CopyBaseFolder(bool& restartRemoval);

// How the copy hands the original its exit code: an event and a section of
// four bytes, both inheritable. The copy writes the code, then sets the
// event, once it has removed everything but the original's own files; the
// original ends then with that code (a removal that leaves files for the
// next restart: 3010). The original cannot wait longer: a running
// program's file cannot be deleted.
struct HandOff {
    winutil::KernelHandle done;
    winutil::KernelHandle outcome;
};

// Null handles when the system gives none.
HandOff MakeHandOff();

// In the copy: the original may end, with exitCode.
void HandOver(HANDLE done, HANDLE outcome, int exitCode);

// In the original: waits until the copy hands over or ends, and returns the
// code handed over, else the copy's own exit code.
int AwaitHandOver(const HandOff& handOff, HANDLE copyProcess);

// Copies the program into a temporary folder, starts the copy and waits
// until it has removed everything but the original (or has ended). Returns
// the exit code to end with (AwaitHandOver), or nothing when no copy could
// be started (the caller then does the work itself).
std::optional<int> RunFromTemporaryCopy(const std::wstring& program);

// Whether the copy's file and folder may be removed at the next restart by
// name: neither its folder nor the folder above lets anyone else replace
// their entries.
bool RestartRemovalIsSafe(const std::wstring& copy);

// In the copy: schedules the copy's own file and folder for removal at the
// next restart where that is safe, then runs the session on the original.
// The original program ends before its own files are removed.
int RunAsCopy(const CopyArguments& arguments);

}  // namespace uninstaller
