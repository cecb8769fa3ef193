#pragma once
// One recorded change of the installation and the kinds of change.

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
    // Temporary file holding what the change replaced; never written to the log.
    std::wstring backup;
    bool done = false;
    // Payload kind for InstalledFile, -1 otherwise; one byte in the file.
    std::int32_t tag = -1;

    // Rollback only, never written to the log:
    // where the backup came from (an earlier shortcut may lie elsewhere than
    // the new one, whose path is empty when its creation failed).
    std::wstring backupOrigin;
    // The object existed before this run but no backup could be made: a
    // rollback must not delete what it cannot give back.
    bool existedBefore = false;
    // UninstallKey only: the earlier key's values and subkeys as saved bytes
    // (RegistryTree), held in memory until Write or Rollback.
    std::string snapshot;
    // The step of the entry's record in the journal file (0: none).
    std::uint32_t step = 0;
    // InstalledFile, rollback only: the file this run created at path, by
    // its volume's serial number and its index there (when createdKnown):
    // a rollback deletes that file only.
    bool createdKnown = false;
    std::uint64_t createdVolume = 0;
    std::int64_t createdIndex = 0;

    LogEntry() = default;
    LogEntry(LogEntryKind k, std::wstring p, bool d, std::int32_t t)
        : kind(k), path(std::move(p)), done(d), tag(t) {}
};

}  // namespace formats
