#pragma once
// Files another program has open: a virus scanner that looks at each file
// for a moment, a viewer or the product itself that keeps it open. Before a
// file is replaced or removed it is tried for a short, bounded time, and
// then the user is asked (Retry or Cancel) with the programs that the
// system's Restart Manager names as holding it. The rule is a plain
// function; the probe, the waiting and the holders' names are the edges,
// given by the caller in tests.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace winutil {

// Whether an error of opening, renaming or deleting a file means that
// another program has it open (sharing or lock violation, a mapped file,
// access denied: a file being deleted, a running program's file).
bool IsInUseError(DWORD code) noexcept;

// The wait before the next try after failures tries that met a file in
// use; none once the bound is reached. 100 ms doubling up to 1 s, in all
// about 5 s over 8 tries: a scanner lets go within that.
std::optional<DWORD> InUseRetryDelay(unsigned failures) noexcept;

// The system error of opening path for deletion (what a rename or a delete
// needs), sharing everything; 0 when it could be opened, is not there, or
// its access is denied (no holder: waiting would not help).
DWORD ProbeReplaceable(const std::wstring& path);

// The names of the programs the Restart Manager finds holding path; empty
// when it names none (or is not there: it is loaded only when asked).
std::vector<std::wstring> ProgramsHolding(const std::wstring& path);

// The edges of WaitUntilFree; each empty one is the system's.
struct InUseServices {
    std::function<DWORD(const std::wstring& path)> probe;           // ProbeReplaceable
    std::function<void(DWORD milliseconds)> sleep;                  // Sleep
    std::function<std::vector<std::wstring>(const std::wstring&)> holders;  // ProgramsHolding
};

// Asked once the bounded tries are spent: true to try again (Retry).
using InUsePrompt = std::function<bool(const std::wstring& path, const std::vector<std::wstring>& holders)>;

enum class InUseOutcome {
    Free,       // the file can be replaced or removed now (or is not there)
    StillHeld,  // the user cancelled, or nobody could be asked
};

// Tries path until it is free, waiting InUseRetryDelay between tries; when
// the tries are spent, asks prompt (none: StillHeld), and on Retry starts
// the bounded tries again. An error other than "in use" is no reason to
// wait: Free, and the operation itself reports it.
InUseOutcome WaitUntilFree(const std::wstring& path, const InUsePrompt& prompt, const InUseServices& services = {});

}  // namespace winutil
