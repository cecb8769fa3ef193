#pragma once
// What an earlier installation's "Uninstall.ulog" says, read once and then
// only looked at: by startup (the folders to propose), by the uninstaller
// (what to remove) and by the journal of a new installation (the earlier
// shortcuts and files).

#include "formats/log_entry.h"
#include "formats/log_entry_list.h"

#include <windows.h>

#include <list>
#include <string>
#include <vector>

namespace records {

class InstallLog {
public:
    InstallLog() = default;
    // A log of these entries alone (what tests and recovery build).
    explicit InstallLog(const std::list<formats::LogEntry>& entries) : entries_(entries) { IndexPlaced(); }
    // A copy indexes its own entries; a move keeps the entries, and the
    // index with them.
    InstallLog(const InstallLog& other);
    InstallLog& operator=(const InstallLog& other);
    InstallLog(InstallLog&&) noexcept = default;
    InstallLog& operator=(InstallLog&&) noexcept = default;

    // Loads a log. Every problem ends the reading silently; what was read
    // before it stays. Only local drive paths are read (see LogReader); an
    // empty path gives an empty log.
    static InstallLog Read(const std::wstring& path);
    // The same from a file already opened for reading (from its current
    // position), for a reader that checked the handle first.
    static InstallLog ReadFrom(HANDLE file);

    const std::wstring& installPath() const noexcept { return installPath_; }    // installation folder
    const std::wstring& shortcutPath() const noexcept { return shortcutPath_; }  // Start-menu folder
    // The product text of the log's installation line ("Sawline 6.05h").
    const std::wstring& installText() const noexcept { return installText_; }
    // Held compactly (a large payload's log has tens of thousands of
    // entries): see formats::LogEntryList for how long a reference to one
    // holds.
    const formats::LogEntryList& entries() const noexcept { return entries_; }

    // True when the log holds a placed file with exactly this path. Asked
    // once for every file of an update: a search of the sorted index, not
    // of the entries.
    bool WasInstalledBefore(const std::wstring& path) const;

private:
    void IndexPlaced();

    std::wstring installPath_;
    std::wstring shortcutPath_;
    std::wstring installText_;
    formats::LogEntryList entries_;
    // The placed files' entries, sorted by path: their paths are compared
    // where entries_ keeps them, never built.
    std::vector<std::uint32_t> placed_;
};

}  // namespace records
