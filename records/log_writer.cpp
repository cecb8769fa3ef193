#include "records/log_writer.h"

#include "records/log_format.h"
#include "records/uninstall_log.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"
#include "winutil/scope_guard.h"

#include <windows.h>

#include <algorithm>

namespace records {

std::wstring PendingLogPath(const std::wstring& filePath) { return filePath + L".new"; }

LogWriter::LogWriter() : roots_(MachinePlaceRoots()) {}

void LogWriter::AddDataFile(const std::wstring& path) {
    if (!path.empty() && dataFilesSeen_.insert(path).second) dataFiles_.push_back(path);
}

formats::ProductPlaces LogWriter::PlacesFor(const std::list<formats::LogEntry>& entries, const std::wstring& installFolder,
                                   const std::wstring& startMenuFolder) const {
    std::vector<std::wstring> dataFiles = dataFiles_;
    for (const auto& entry : entries)
        if (formats::IsDataFileEntry(entry)) dataFiles.push_back(entry.path);
    return formats::BuildProductPlaces(installFolder, startMenuFolder, roots_, dataFiles);
}

bool LogWriter::Write(const std::wstring& filePath, const InstallLog& earlier, const std::list<formats::LogEntry>& entries,
                      const std::wstring& installFolder, const std::wstring& startMenuFolder,
                      const std::wstring& displayName) const {
    try {
        // Earlier entries outside the product's places are not carried: the
        // uninstaller would act on them.
        std::list<formats::LogEntry> previous = formats::EntriesNotRedoneByText(earlier.entries(), entries);
        formats::KeepProductEntries(previous, PlacesFor(entries, installFolder, startMenuFolder), UninstallKeyLogPath(),
                                    otherSampleFolders_, ProbePath);
        // Every earlier path meets every new one: each is looked up once.
        // Nothing left to merge (an update that redid every earlier entry
        // under its very own path) needs no index of this run's entries.
        if (!previous.empty()) {
            winutil::SamePathCache samePath;
            formats::KeepEntriesNotRedone(
                previous, entries, [&samePath](const std::wstring& a, const std::wstring& b) { return samePath(a, b); });
        }
        const std::wstring pending = PendingLogPath(filePath);
        // A pending log left by a run cut off is this product's own leftover.
        winutil::DeleteChecked(pending, false);
        winutil::FileHandle file(::CreateFileW(pending.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file) return false;
        // Written as it is encoded, from this run's entries as they are: a
        // large payload's entries, and its log, take megabytes each.
        bool complete = true;
        bool ok =
            formats::WriteLogFile({displayName, earlier.installText(), installFolder, startMenuFolder}, previous,
                                  entries, UninstallKeyLogPath(),
                                  [&file](const std::string& piece) {
                                      return winutil::WriteAll(file.get(), piece.data(), piece.size());
                                  },
                                  &complete) &&
            complete && ::FlushFileBuffers(file.get());
        if (ok) {
            // An earlier log is read-only; it stays so when it cannot be
            // replaced.
            winutil::ClearedAttributes earlierLog(filePath);
            ok = winutil::RenameThroughHandle(file.get(), filePath, true);
            if (ok) earlierLog.Dismiss();
        }
        if (!ok) {
            FILE_DISPOSITION_INFO dispose{TRUE};
            ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
            return false;
        }
        file.reset();
        ::SetFileAttributesW(filePath.c_str(),
                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace records
