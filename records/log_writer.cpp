#include "records/log_writer.h"

#include "records/log_format.h"
#include "records/uninstall_log.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"
#include "winutil/scope_guard.h"

#include <windows.h>

#include <algorithm>

namespace records {
namespace {

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    DWORD written = 0;
    return size <= MAXDWORD && ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) &&
           written == size;
}

}  // namespace

LogWriter::LogWriter() { places_.shortcutRoots = MachineShortcutRoots(); }

void LogWriter::AddDataFolder(const std::wstring& folder) {
    if (!folder.empty() && std::find(places_.dataFolders.begin(), places_.dataFolders.end(), folder) ==
                               places_.dataFolders.end())
        places_.dataFolders.push_back(folder);
}

ProductPlaces LogWriter::PlacesFor(const std::list<LogEntry>& entries, const std::wstring& installFolder,
                                   const std::wstring& startMenuFolder) const {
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

bool LogWriter::Write(const std::wstring& filePath, const InstallLog& earlier, const std::list<LogEntry>& entries,
                      const std::wstring& installFolder, const std::wstring& startMenuFolder,
                      const std::wstring& displayName) const {
    try {
        // Earlier entries outside the product's places are not carried: the
        // uninstaller would act on them.
        std::list<LogEntry> previous = earlier.entries();
        KeepProductEntries(previous, PlacesFor(entries, installFolder, startMenuFolder), UninstallKeyLogPath(),
                           otherSampleFolders_, ProbePath);
        std::list<LogEntry> merged = entries;
        // Every earlier path meets every new one: each is looked up once.
        winutil::SamePathCache samePath;
        MergeEntries(previous, merged,
                     [&samePath](const std::wstring& a, const std::wstring& b) { return samePath(a, b); });
        for (auto& entry : merged) {
            if (entry.kind == LogEntryKind::UninstallKey) entry.path = UninstallKeyLogPath();
            if (entry.kind == LogEntryKind::FileTypes) entry.path = kFileTypesLogPath;
        }
        bool complete = true;
        const std::string bytes =
            EncodeLogFile({displayName, earlier.installText(), installFolder, startMenuFolder}, merged, &complete);

        // An earlier log is read-only; it stays so when it cannot be replaced.
        winutil::ClearedAttributes earlierLog(filePath);
        winutil::FileHandle file(::CreateFileW(filePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        earlierLog.Dismiss();
        const bool ok = WriteAll(file.get(), bytes.data(), bytes.size()) && complete;
        file.reset();
        ::SetFileAttributesW(filePath.c_str(),
                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace records
