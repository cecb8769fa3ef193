#include "records/uninstall_log.h"

#include "lang/product_identity.h"
#include "records/log_format.h"
#include "winutil/handles.h"
#include "winutil/paths.h"

#include <shlwapi.h>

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

bool FolderExists(const std::wstring& path) { return ::PathIsDirectoryW(path.c_str()) != FALSE; }

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    DWORD written = 0;
    return size <= MAXDWORD && ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
           written == size;
}

bool WriteText(HANDLE file, const std::wstring& text) {
    return WriteAll(file, text.data(), text.size() * sizeof(wchar_t));
}

}  // namespace

UninstallKeyLocation UninstallKeyLocation::Product() {
    std::wstring parent = lang::kUninstallKeyBase;
    parent.pop_back();  // the trailing backslash
    return {HKEY_LOCAL_MACHINE, parent, lang::ProductRegistryName(lang::kProductCode)};
}

UninstallLog::UninstallLog() : keyLocation_(UninstallKeyLocation::Product()) {}

void UninstallLog::Read(const std::wstring& path) {
    installPath.clear();
    shortcutPath.clear();
    if (path.empty()) return;
    try {
        winutil::FileHandle file(
            ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file) return;
        LogReader reader(FolderExists, AnsiToWide);
        char buffer[4096];
        for (;;) {
            DWORD read = 0;
            if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) break;  // the open line is lost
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

bool UninstallLog::Write(const std::wstring& filePath, const std::wstring& installFolder,
                         const std::wstring& startMenuFolder, const std::wstring& displayName) {
    bool ok = false;
    try {
        // Every earlier path meets every new one: each is looked up once.
        winutil::SamePathCache samePath;
        MergeEntries(previousEntries, entries,
                     [&samePath](const std::wstring& a, const std::wstring& b) { return samePath(a, b); });

        ::SetFileAttributesW(filePath.c_str(), FILE_ATTRIBUTE_NORMAL);  // an earlier log is read-only
        winutil::FileHandle file(::CreateFileW(filePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            ok = true;
            static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
            ok &= WriteAll(file.get(), kByteOrderMark, sizeof kByteOrderMark);
            for (const auto& line :
                 FormatHeaderLines({displayName, previousInstallText, installFolder, startMenuFolder}))
                ok &= WriteText(file.get(), line);
            std::size_t index = 0;
            for (auto& entry : entries) {
                if (entry.kind == LogEntryKind::UninstallKey) entry.path = UninstallKeyLogPath();
                if (entry.kind == LogEntryKind::FileTypes) entry.path = kFileTypesLogPath;
                // A line break in a path would forge entries for the uninstaller.
                if (!IsWritablePath(entry.path)) {
                    ok = false;
                    continue;
                }
                ok &= WriteText(file.get(), FormatEntryLine(index++, entry));
            }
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

void UninstallLog::DiscardBackups() {
    for (auto& entry : entries) {
        if (entry.backup.empty()) continue;
        ::SetFileAttributesW(entry.backup.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(entry.backup.c_str());
        entry.backup.clear();
    }
}

}  // namespace records
