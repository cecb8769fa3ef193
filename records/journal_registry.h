#pragma once
// Where the machine keeps the runs in progress: one subkey per run, named by
// its random run id, below a key of HKEY_LOCAL_MACHINE that only the
// administrators may change. Each says where the run's journal folder is
// and on which volume. A recovery acts on these journals only: a journal
// folder found anywhere else is nobody's order.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace records {

struct JournalRegistry {
    HKEY root = HKEY_LOCAL_MACHINE;
    std::wstring key;

    // The machine's: HKEY_LOCAL_MACHINE\Software\<identity> journals.
    static JournalRegistry Machine();
};

struct JournalRegistration {
    std::wstring runId;
    std::wstring folder;
    // The serial number of the folder's volume when the run made it.
    std::uint64_t volume = 0;
};

// 32 uppercase hexadecimal digits from the system's random generator.
// Raises std::system_error when no random bytes can be had.
std::wstring NewRunId();
bool IsRunId(const std::wstring& text);

// The name of a run's journal folder: unpredictable, so that nobody can
// make or hold it beforehand.
std::wstring JournalFolderName(const std::wstring& runId);

// Writes the registration (creating the key, closed to all but the system
// and the administrators, when it is missing). Raises std::system_error.
void Register(const JournalRegistry& registry, const JournalRegistration& run);
// Deletes a run's subkey, then the key when nothing else is registered.
// False when the subkey stays.
bool Unregister(const JournalRegistry& registry, const std::wstring& runId) noexcept;

// The runs registered, each well formed (a run id, a local folder path).
// A key that others may change registers nothing.
std::vector<JournalRegistration> RegisteredJournals(const JournalRegistry& registry);

}  // namespace records
