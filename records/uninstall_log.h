#pragma once
// The journal of every change an installation makes, the uninstall log
// written from it, and the rollback that undoes it: the recording
// operations, their backups and the rollback live beside the log's reading
// and writing, in uninstall_log.cpp.

#include "formats/log_entry.h"
#include "formats/product_places.h"
#include "records/temporary_file.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

// The Start-menu program folders and desktops, of all users and of the
// current user, as shellFolder names them by CSIDL (empty: none): the places
// an earlier shortcut may lie in.
std::vector<std::wstring> ShortcutRoots(const std::function<std::wstring(int csidl)>& shellFolder);
// The same for this machine's shell folders.
std::vector<std::wstring> MachineShortcutRoots();

// Each desktop joined with each name that is one plain folder name: the
// folders an installation in any language may have placed its samples in.
std::vector<std::wstring> SampleFolders(const std::vector<std::wstring>& desktops,
                                        const std::vector<std::wstring>& names);
// The same on this machine's common and user desktops, for the names the
// samples folder gets in every language.
std::vector<std::wstring> MachineSampleFolders(const std::vector<std::wstring>& names);

// What the file system holds at a path; a link (a reparse point) is never
// followed.
PathKind ProbePath(const std::wstring& path);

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
    // problem ends the reading silently; what was read before it stays. Only
    // local drive paths are read (see LogReader).
    void Read(const std::wstring& path = std::wstring());
    // The same from a file already opened for reading (from its current
    // position), for a reader that checked the handle first.
    void ReadFrom(HANDLE file);

    // True when the earlier log holds a placed file with exactly this path.
    bool WasInstalledBefore(const std::wstring& path) const;

    // Merges the earlier entries that lie in the product's places (see
    // SetProductPlaces and SetOtherSampleFolders), writes the log file and
    // discards every backup (whatever the outcome). displayName is the
    // product's display name (title, a blank, version text) shown on the
    // third header line. True only when every byte was written.
    bool Write(const std::wstring& filePath, const std::wstring& installFolder,
               const std::wstring& startMenuFolder, const std::wstring& displayName);

    // Recording: each is called just before its change is made.
    void RecordFolderChain(const std::wstring& folder);
    // An existing file is moved to a backup (copied when it cannot be moved,
    // or when copy is set). When no backup can be made of a file that is to
    // be replaced, LastBackupError() tells why: the caller must then not
    // overwrite the file, but fail it.
    void RecordFile(const std::wstring& path, std::int32_t tag, bool copy);
    // The earlier shortcut of the same kind is moved to a backup only when
    // it is a ".lnk" plain file below a shortcut root.
    void RecordShortcut(int which, const std::wstring& folder);
    // existingKey: the product's Uninstall key when it existed before this
    // installation (opened with read access at least), otherwise null. Its
    // values and subkeys are kept in memory.
    void RecordUninstallKey(HKEY existingKey);
    void RecordFileTypes();
    // Settles the last recording when it is still open.
    void CompleteLast(bool done, const std::optional<std::wstring>& path = std::nullopt);

    // Undoes this run's entries, last first, and empties them. What could not
    // be undone is described in Problems(); a backup that could not be put
    // back stays in the temporary folder, named there.
    void Rollback();

    // Why the last RecordFile could not back up the file it is about to
    // replace; empty when it could, or when there was nothing to back up.
    std::error_code LastBackupError() const { return lastBackupError_; }

    // Texts of the failures of the last Rollback or Write's discarding of
    // backups (English, for the failure report).
    const std::vector<std::wstring>& Problems() const { return problems_; }

    // A backup of source in the temporary folder (moved away, or copied with
    // copy set), held open by the returned owner; empty on failure.
    static TemporaryFile MakeBackup(const std::wstring& source, bool copy, std::error_code& error);

    // The places Write keeps earlier entries in, besides the installation
    // and Start-menu folders it is given and the folders of this run's
    // shared data and samples; also the roots RecordShortcut accepts an
    // earlier shortcut below. By default the machine's shortcut roots.
    void SetProductPlaces(ProductPlaces places) { places_ = std::move(places); }
    // A folder of the product's shared data or samples that this run finds
    // in place (an earlier installation's): its earlier entries are kept.
    void AddDataFolder(const std::wstring& folder);
    // The folders an earlier run may have placed samples in and this one
    // does not use (an installation in another language): their earlier
    // entries are kept while what they name is still there, reached
    // through no link. None unless set: the setup program passes the
    // samples folders of every language on the machine's desktops
    // (MachineSampleFolders).
    void SetOtherSampleFolders(std::vector<std::wstring> folders) { otherSampleFolders_ = std::move(folders); }

    // Tests place the product key elsewhere.
    void SetUninstallKeyLocation(UninstallKeyLocation location) { keyLocation_ = std::move(location); }

private:
    void DiscardBackups();
    void UndoFile(const LogEntry& entry);
    void UndoUninstallKey(const LogEntry& entry);
    void Problem(const std::wstring& text, DWORD code);
    ProductPlaces PlacesFor(const std::wstring& installFolder, const std::wstring& startMenuFolder) const;

    UninstallKeyLocation keyLocation_;
    ProductPlaces places_;
    std::vector<std::wstring> otherSampleFolders_;
    // The backups of this run's entries, by their path (LogEntry::backup).
    std::map<std::wstring, TemporaryFile> backups_;
    std::error_code lastBackupError_;
    std::vector<std::wstring> problems_;
};

}  // namespace records
