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
        std::list<formats::LogEntry> previous = earlier.entries();
        formats::KeepProductEntries(previous, PlacesFor(entries, installFolder, startMenuFolder), UninstallKeyLogPath(),
                           otherSampleFolders_, ProbePath);
        // Every earlier path meets every new one: each is looked up once.
        winutil::SamePathCache samePath;
        formats::KeepEntriesNotRedone(previous, entries,
                                      [&samePath](const std::wstring& a, const std::wstring& b) { return samePath(a, b); });
        // An earlier log is read-only; it stays so when it cannot be replaced.
        winutil::ClearedAttributes earlierLog(filePath);
        winutil::FileHandle file(::CreateFileW(filePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        earlierLog.Dismiss();
        // Written as it is encoded, from this run's entries as they are: a
        // large payload's entries, and its log, take megabytes each. A log
        // cut short fails the installation, whose rollback puts the
        // earlier one back.
        bool complete = true;
        const bool ok =
            formats::WriteLogFile({displayName, earlier.installText(), installFolder, startMenuFolder}, previous,
                                  entries, UninstallKeyLogPath(),
                                  [&file](const std::string& piece) {
                                      return winutil::WriteAll(file.get(), piece.data(), piece.size());
                                  },
                                  &complete) &&
            complete;
        file.reset();
        ::SetFileAttributesW(filePath.c_str(),
                             FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace records
