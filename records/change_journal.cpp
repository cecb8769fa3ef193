// Recording of changes with their backups, and the rollback.

#include "records/journal_rules.h"
#include "records/registry_snapshot.h"
#include "records/uninstall_log.h"
#include "winutil/handles.h"
#include "winutil/paths.h"

#include <shlobj.h>
#include <shlwapi.h>

namespace records {
namespace {

// GetTempFileNameW needs room for "\quXXXX.tmp" after the folder.
constexpr DWORD kLongestTempFolder = 246;

bool FileExists(const std::wstring& path) { return ::PathFileExistsW(path.c_str()) != FALSE; }

}  // namespace

std::wstring UninstallLog::MakeBackup() {
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length > kLongestTempFolder) return std::wstring();
    wchar_t name[MAX_PATH] = {};
    // The empty file stays as the caller's reservation: deleted at once, its
    // name could be handed to another process before it is used.
    if (::GetTempFileNameW(folder, L"qu", 0, name) == 0) return std::wstring();
    return name;
}

std::wstring UninstallLog::MakeBackup(const std::wstring& source, bool copy) {
    std::wstring name = MakeBackup();
    if (name.empty()) return name;
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    const bool known = attributes != INVALID_FILE_ATTRIBUTES;
    ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (copy) {
        if (::CopyFileW(source.c_str(), name.c_str(), FALSE)) {
            if (known) {
                ::SetFileAttributesW(source.c_str(), attributes);
                ::SetFileAttributesW(name.c_str(), attributes);
            }
            return name;
        }
    } else if (::MoveFileExW(source.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        if (known) ::SetFileAttributesW(name.c_str(), attributes);
        return name;
    }
    ::DeleteFileW(name.c_str());  // the reservation, or a partial copy
    if (known) ::SetFileAttributesW(source.c_str(), attributes);
    return std::wstring();
}

void UninstallLog::RecordFolderChain(const std::wstring& folder) {
    for (const auto& prefix : FolderPrefixes(folder)) {
        if (::PathIsDirectoryW(prefix.c_str())) continue;
        if (!::CreateDirectoryW(prefix.c_str(), nullptr)) return;
        ::SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, prefix.c_str(), nullptr);
        entries.emplace_back(LogEntryKind::CreatedFolder, prefix, true, -1);
    }
}

void UninstallLog::RecordFile(const std::wstring& path, std::int32_t tag, bool copy) {
    pending = true;
    RecordFolderChain(winutil::ParentFolder(path));
    entries.emplace_back(LogEntryKind::InstalledFile, path, false, tag);
    LogEntry& entry = entries.back();
    if (FileExists(path)) {
        entry.existedBefore = true;
        entry.backup = MakeBackup(path, copy);
    }
}

void UninstallLog::RecordShortcut(int which, const std::wstring& folder) {
    pending = true;
    RecordFolderChain(folder);
    const LogEntryKind kind = ShortcutKind(which);
    entries.emplace_back(kind, std::wstring(), false, -1);
    LogEntry& entry = entries.back();
    for (const auto& earlier : previousEntries) {
        if (earlier.kind != kind) continue;
        if (!earlier.path.empty() && FileExists(earlier.path)) {
            // Kept so that a rollback puts it back where it was, even when
            // the new shortcut never got a path.
            entry.backupOrigin = earlier.path;
            entry.existedBefore = true;
            entry.backup = MakeBackup(earlier.path, false);
        }
        break;
    }
}

void UninstallLog::RecordUninstallKey(HKEY existingKey) {
    pending = true;
    entries.emplace_back(LogEntryKind::UninstallKey, std::wstring(), false, -1);
    if (existingKey == nullptr) return;  // a new key: a rollback deletes it
    LogEntry& entry = entries.back();
    entry.existedBefore = true;
    std::wstring snapshot = MakeBackup();
    if (snapshot.empty()) return;
    if (!SaveRegistrySnapshot(existingKey, snapshot)) {
        ::SetFileAttributesW(snapshot.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(snapshot.c_str());
        return;
    }
    entry.backup = std::move(snapshot);
}

void UninstallLog::RecordFileTypes() {
    pending = true;
    entries.emplace_back(LogEntryKind::FileTypes, std::wstring(), false, -1);
}

void UninstallLog::CompleteLast(bool done, const std::optional<std::wstring>& path) {
    if (!pending) return;
    pending = false;
    if (entries.empty()) return;
    entries.back().done = done;
    if (path) entries.back().path = *path;
}

void UninstallLog::UndoFile(const LogEntry& entry) {
    if (RollbackDeletesPath(entry)) {
        ::SetFileAttributesW(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(entry.path.c_str());
    }
    if (entry.backup.empty()) return;
    const std::wstring target = RestorePath(entry);
    const DWORD attributes = ::GetFileAttributesW(entry.backup.c_str());
    ::SetFileAttributesW(entry.backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::MoveFileW(entry.backup.c_str(), target.c_str())) {
        if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(target.c_str(), attributes);
    } else if (attributes != INVALID_FILE_ATTRIBUTES) {
        // The place is still taken: the backup stays, as it was.
        ::SetFileAttributesW(entry.backup.c_str(), attributes);
    }
}

void UninstallLog::UndoUninstallKey(const LogEntry& entry) {
    winutil::RegKeyHandle parent;
    if (::RegOpenKeyExW(keyLocation_.root, keyLocation_.parent.c_str(), 0, KEY_ALL_ACCESS, parent.put()) !=
        ERROR_SUCCESS)
        return;
    if (!entry.backup.empty()) {
        // A snapshot that cannot be put back stays in the temporary folder:
        // it is the only copy of the earlier values.
        if (RestoreRegistrySnapshot(parent.get(), keyLocation_.name, entry.backup)) {
            ::SetFileAttributesW(entry.backup.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(entry.backup.c_str());
        }
        return;
    }
    // An earlier key that could not be saved stays as it is.
    if (entry.existedBefore) return;
    ::SHDeleteKeyW(parent.get(), keyLocation_.name.c_str());
}

void UninstallLog::Rollback() {
    while (!entries.empty()) {
        const LogEntry& entry = entries.back();
        switch (entry.kind) {
        case LogEntryKind::CreatedFolder:
            ::RemoveDirectoryW(entry.path.c_str());
            break;
        case LogEntryKind::InstalledFile:
        case LogEntryKind::MenuShortcut:
        case LogEntryKind::UninstallShortcut:
        case LogEntryKind::DesktopShortcut:
            UndoFile(entry);
            break;
        case LogEntryKind::UninstallKey:
            UndoUninstallKey(entry);
            break;
        case LogEntryKind::FileTypes:
            break;  // the application's own registration stays
        }
        entries.pop_back();
    }
}

}  // namespace records
