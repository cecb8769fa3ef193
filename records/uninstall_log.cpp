#include "records/uninstall_log.h"

#include "formats/path_text.h"
#include "product/identity.h"
#include "records/journal_rules.h"
#include "records/log_format.h"
#include "records/registry_snapshot.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"
#include "winutil/scope_guard.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

namespace records {
namespace {

std::wstring AnsiToWide(std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, bytes.data(), size, nullptr, 0);
    // An undecodable line must not pass as a blank one: a NUL ends the reading.
    if (length <= 0) return std::wstring(1, L'\0');
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, bytes.data(), size, text.data(), length);
    return text;
}

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    DWORD written = 0;
    return size <= MAXDWORD && ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
           written == size;
}

// A plain file (no folder, no link) at the path, as far as its attributes
// tell; the backup checks the handle itself again.
bool IsPlainFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    buffer[MAX_PATH - 1] = L'\0';
    return buffer;
}

}  // namespace

std::vector<std::wstring> SampleFolders(const std::vector<std::wstring>& desktops,
                                        const std::vector<std::wstring>& names) {
    std::vector<std::wstring> folders;
    for (const std::wstring& desktop : desktops) {
        if (!IsLocalDrivePath(desktop)) continue;
        for (const std::wstring& name : names) {
            // One plain element: no separator, no "." or "..", nothing a
            // path could climb out with.
            if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/") != std::wstring::npos)
                continue;
            const std::wstring folder = qu::path::Join(desktop, name);
            if (IsLocalDrivePath(folder)) folders.push_back(folder);
        }
    }
    return folders;
}

std::vector<std::wstring> MachineSampleFolders(const std::vector<std::wstring>& names) {
    return SampleFolders({ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY), ShellFolder(CSIDL_DESKTOPDIRECTORY)}, names);
}

PathKind ProbePath(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

std::wstring UninstallKeyLogPath() { return L"HKEY_LOCAL_MACHINE\\" + product::ProductUninstallKey(); }

UninstallKeyLocation UninstallKeyLocation::Product() {
    std::wstring parent = product::kUninstallKeyBase;
    parent.pop_back();  // the trailing backslash
    return {HKEY_LOCAL_MACHINE, parent, product::ProductRegistryName(product::kProductCode)};
}

std::vector<std::wstring> ShortcutRoots(const std::function<std::wstring(int csidl)>& shellFolder) {
    std::vector<std::wstring> roots;
    for (int csidl : {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY}) {
        std::wstring folder = shellFolder(csidl);
        if (!folder.empty()) roots.push_back(std::move(folder));
    }
    return roots;
}

std::vector<std::wstring> MachineShortcutRoots() { return ShortcutRoots(ShellFolder); }

UninstallLog::UninstallLog() : keyLocation_(UninstallKeyLocation::Product()) {
    places_.shortcutRoots = MachineShortcutRoots();
}

void UninstallLog::Read(const std::wstring& path) {
    installPath.clear();
    shortcutPath.clear();
    // Opening "\\host\share\..." would already send this user's credentials.
    if (path.empty() || !IsLocalDrivePath(path)) return;
    winutil::FileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (file) ReadFrom(file.get());
}

void UninstallLog::ReadFrom(HANDLE file) {
    installPath.clear();
    shortcutPath.clear();
    try {
        LogReader reader(winutil::FolderExists, AnsiToWide);
        char buffer[4096];
        for (;;) {
            DWORD read = 0;
            if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) break;  // the open line is lost
            if (read == 0) {
                reader.Finish();
                break;
            }
            if (!reader.Feed(std::string_view(buffer, read))) break;
        }
        installPath = reader.installPath;
        shortcutPath = reader.shortcutPath;
        if (reader.hasInstallText) previousInstallText = reader.previousInstallText;
        previousEntries.splice(previousEntries.end(), reader.entries);
    } catch (...) {
        // Out of memory on a huge foreign file: keep what is there.
    }
}

bool UninstallLog::WasInstalledBefore(const std::wstring& path) const {
    for (const auto& entry : previousEntries) {
        if (entry.kind == LogEntryKind::InstalledFile && entry.done && entry.path == path) return true;
    }
    return false;
}

void UninstallLog::AddDataFolder(const std::wstring& folder) {
    if (!folder.empty() && std::find(places_.dataFolders.begin(), places_.dataFolders.end(), folder) ==
                               places_.dataFolders.end())
        places_.dataFolders.push_back(folder);
}

ProductPlaces UninstallLog::PlacesFor(const std::wstring& installFolder, const std::wstring& startMenuFolder) const {
    ProductPlaces places = places_;
    places.installFolder = installFolder;
    places.startMenuFolder = startMenuFolder;
    // The folders this run placed shared data and samples in.
    for (const auto& entry : entries) {
        if (entry.kind != LogEntryKind::InstalledFile || (entry.tag != 3 && entry.tag != 4)) continue;
        const std::wstring folder = winutil::ParentFolder(entry.path);
        if (!folder.empty() &&
            std::find(places.dataFolders.begin(), places.dataFolders.end(), folder) == places.dataFolders.end())
            places.dataFolders.push_back(folder);
    }
    return places;
}

bool UninstallLog::Write(const std::wstring& filePath, const std::wstring& installFolder,
                         const std::wstring& startMenuFolder, const std::wstring& displayName) {
    bool ok = false;
    problems_.clear();
    try {
        // Earlier entries outside the product's places are not carried: the
        // uninstaller would act on them.
        KeepProductEntries(previousEntries, PlacesFor(installFolder, startMenuFolder), UninstallKeyLogPath(),
                           otherSampleFolders_, ProbePath);
        // Every earlier path meets every new one: each is looked up once.
        winutil::SamePathCache samePath;
        MergeEntries(previousEntries, entries,
                     [&samePath](const std::wstring& a, const std::wstring& b) { return samePath(a, b); });
        for (auto& entry : entries) {
            if (entry.kind == LogEntryKind::UninstallKey) entry.path = UninstallKeyLogPath();
            if (entry.kind == LogEntryKind::FileTypes) entry.path = kFileTypesLogPath;
        }
        bool complete = true;
        const std::string bytes =
            EncodeLogFile({displayName, previousInstallText, installFolder, startMenuFolder}, entries, &complete);

        // An earlier log is read-only; it stays so when it cannot be replaced.
        winutil::ClearedAttributes earlierLog(filePath);
        winutil::FileHandle file(::CreateFileW(filePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            earlierLog.Dismiss();
            ok = WriteAll(file.get(), bytes.data(), bytes.size()) && complete;
            file.reset();
            ::SetFileAttributesW(filePath.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        }
    } catch (...) {
        ok = false;
    }
    DiscardBackups();  // the changes are final from here on
    return ok;
}

void UninstallLog::Problem(const std::wstring& text, DWORD code) {
    problems_.push_back(text + L" (error " + std::to_wstring(code) + L")");
}

void UninstallLog::DiscardBackups() {
    for (auto& entry : entries) {
        if (entry.backup.empty()) {
            entry.snapshot.clear();
            continue;
        }
        auto held = backups_.find(entry.backup);
        if (held != backups_.end()) {
            std::error_code error;
            if (!held->second.Discard(error)) {
                const std::wstring left = held->second.Keep();
                Problem(L"cannot delete the backup " + left, static_cast<DWORD>(error.value()));
            }
            backups_.erase(held);
        }
        entry.backup.clear();
    }
    backups_.clear();  // any other backup deletes itself
}

TemporaryFile UninstallLog::MakeBackup(const std::wstring& source, bool copy, std::error_code& error) {
    return TemporaryFile::BackUp(source, copy, error);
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
    lastBackupError_.clear();
    RecordFolderChain(winutil::ParentFolder(path));
    entries.emplace_back(LogEntryKind::InstalledFile, path, false, tag);
    LogEntry& entry = entries.back();
    if (!winutil::Exists(path)) return;
    entry.existedBefore = true;
    std::error_code error;
    TemporaryFile backup = MakeBackup(path, copy, error);
    if (!backup) {
        // A file left in place (copy) needs no backup to stay safe; one that
        // is about to be replaced does.
        if (!copy) lastBackupError_ = error ? error : std::error_code(ERROR_GEN_FAILURE, std::system_category());
        return;
    }
    entry.backup = backup.path();
    backups_[entry.backup] = std::move(backup);
}

void UninstallLog::RecordShortcut(int which, const std::wstring& folder) {
    pending = true;
    lastBackupError_.clear();
    RecordFolderChain(folder);
    const LogEntryKind kind = ShortcutKind(which);
    entries.emplace_back(kind, std::wstring(), false, -1);
    LogEntry& entry = entries.back();
    for (const auto& earlier : previousEntries) {
        if (earlier.kind != kind) continue;
        // The earlier log is input: only a shortcut file in a shortcut
        // folder is moved away, never whatever file a line names.
        if (IsShortcutInRoots(earlier.path, places_.shortcutRoots) && IsPlainFile(earlier.path)) {
            std::error_code error;
            TemporaryFile backup = MakeBackup(earlier.path, false, error);
            if (backup) {
                // Kept so that a rollback puts it back where it was, even
                // when the new shortcut never got a path.
                entry.backupOrigin = earlier.path;
                entry.existedBefore = true;
                entry.backup = backup.path();
                backups_[entry.backup] = std::move(backup);
            }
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
    SaveRegistrySnapshot(existingKey, entry.snapshot);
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
        const DWORD error = winutil::DeleteClearingAttributes(entry.path);
        if (error != ERROR_SUCCESS && !winutil::IsMissingError(error)) Problem(L"cannot delete " + entry.path, error);
    }
    if (entry.backup.empty()) return;
    const std::wstring target = RestorePath(entry);
    auto held = backups_.find(entry.backup);
    if (held == backups_.end()) {
        Problem(L"the backup of " + target + L" is gone", ERROR_FILE_NOT_FOUND);
        return;
    }
    std::error_code error;
    if (!held->second.RestoreTo(target, error)) {
        // The earlier content stays, under a name the report gives.
        const std::wstring kept = held->second.Keep();
        Problem(L"cannot put back " + target + L"; its earlier content is kept in " + kept,
                static_cast<DWORD>(error.value()));
    }
    backups_.erase(held);
}

void UninstallLog::UndoUninstallKey(const LogEntry& entry) {
    winutil::RegKeyHandle parent;
    const LSTATUS opened =
        ::RegOpenKeyExW(keyLocation_.root, keyLocation_.parent.c_str(), 0, KEY_ALL_ACCESS, parent.put());
    if (opened != ERROR_SUCCESS) {
        Problem(L"cannot open the Uninstall key to undo the product's entry", static_cast<DWORD>(opened));
        return;
    }
    if (!entry.snapshot.empty()) {
        if (!RestoreRegistrySnapshot(parent.get(), keyLocation_.name, entry.snapshot))
            Problem(L"cannot restore the earlier Uninstall entry " + keyLocation_.name, ERROR_GEN_FAILURE);
        return;
    }
    // An earlier key that could not be saved stays as it is.
    if (entry.existedBefore) return;
    const LSTATUS deleted = ::SHDeleteKeyW(parent.get(), keyLocation_.name.c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND)
        Problem(L"cannot delete the Uninstall entry " + keyLocation_.name, static_cast<DWORD>(deleted));
}

void UninstallLog::Rollback() {
    problems_.clear();
    while (!entries.empty()) {
        const LogEntry& entry = entries.back();
        switch (entry.kind) {
        case LogEntryKind::CreatedFolder:
            // A folder that also holds what the installation did not create
            // stays, as it should.
            if (!::RemoveDirectoryW(entry.path.c_str())) {
                const DWORD code = ::GetLastError();
                if (code != ERROR_DIR_NOT_EMPTY && !winutil::IsMissingError(code))
                    Problem(L"cannot remove the folder " + entry.path, code);
            }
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
