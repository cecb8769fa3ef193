#pragma once
// The journal of every change an installation makes, the uninstall log
// written from it, and the rollback that undoes it.

#include "records/log_entry.h"

#include <windows.h>

#include <cstdint>
#include <list>
#include <optional>
#include <string>

namespace records {

// Where the product's key under the Windows Uninstall key lies.
struct UninstallKeyLocation {
    HKEY root = HKEY_LOCAL_MACHINE;
    std::wstring parent;  // the Uninstall key, below root
    std::wstring name;    // the product's subkey

    // HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion\Uninstall"
    // and the product's registry name.
    static UninstallKeyLocation Product();
};

class UninstallLog {
public:
    UninstallLog();

    std::wstring installPath;   // installation folder found by Read
    std::wstring shortcutPath;  // Start-menu folder found by Read
    std::list<LogEntry> previousEntries;
    std::list<LogEntry> entries;
    bool pending = false;
    std::wstring previousInstallText;

    // Loads an earlier log; an empty path only empties the two folders. Every
    // problem ends the reading silently; what was read before it stays.
    void Read(const std::wstring& path = std::wstring());

    // True when the earlier log holds a placed file with exactly this path.
    bool WasInstalledBefore(const std::wstring& path) const;

    // Merges the earlier entries, writes the log file and discards every
    // backup (whatever the outcome). displayName is the product's display
    // name (title, a blank, version text) shown on the third header line.
    // True only when every byte was written.
    bool Write(const std::wstring& filePath, const std::wstring& installFolder,
               const std::wstring& startMenuFolder, const std::wstring& displayName);

    // Recording: each is called just before its change is made.
    void RecordFolderChain(const std::wstring& folder);
    void RecordFile(const std::wstring& path, std::int32_t tag, bool copy);
    void RecordShortcut(int which, const std::wstring& folder);
    // existingKey: the product's Uninstall key when it existed before this
    // installation (opened with read access at least), otherwise null.
    void RecordUninstallKey(HKEY existingKey);
    void RecordFileTypes();
    // Settles the last recording when it is still open.
    void CompleteLast(bool done, const std::optional<std::wstring>& path = std::nullopt);

    // Undoes this run's entries, last first, and empties them.
    void Rollback();

    // A new backup file in the temporary folder holding source (moved away,
    // or copied with copy set) with its attributes; empty on failure.
    static std::wstring MakeBackup(const std::wstring& source, bool copy);
    // A new empty file with a unique name in the temporary folder, reserved
    // for the caller to fill; empty on failure.
    static std::wstring MakeBackup();

    // Tests place the product key elsewhere.
    void SetUninstallKeyLocation(UninstallKeyLocation location) { keyLocation_ = std::move(location); }

private:
    void DiscardBackups();
    void UndoFile(const LogEntry& entry);
    void UndoUninstallKey(const LogEntry& entry);

    UninstallKeyLocation keyLocation_;
};

}  // namespace records
