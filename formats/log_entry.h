#pragma once
// One line of the uninstall log: a change of the installation, and the
// kinds of change. What undoes a change lies in the journal's records
// (formats/journal_records.h), not here.

#include <cstdint>
#include <string>

namespace formats {

enum class LogEntryKind : std::int32_t {
    CreatedFolder = 0,
    InstalledFile = 1,
    MenuShortcut = 2,
    UninstallShortcut = 3,
    DesktopShortcut = 4,
    UninstallKey = 5,
    FileTypes = 6,
};

constexpr std::int32_t kLastLogEntryKind = 6;

struct LogEntry {
    LogEntryKind kind = LogEntryKind::CreatedFolder;
    // What the entry denotes; may be empty (a shortcut not created yet).
    std::wstring path;
    bool done = false;
    // Payload kind for InstalledFile, -1 otherwise; one byte in the file.
    std::int32_t tag = -1;

    LogEntry() = default;
    LogEntry(LogEntryKind k, std::wstring p, bool d, std::int32_t t)
        : kind(k), path(std::move(p)), done(d), tag(t) {}
};

}  // namespace formats
