#pragma once
// The writer of "Uninstall.ulog": the earlier log's entries that lie in the
// product's places merged with this run's.

#include "formats/log_entry.h"
#include "formats/product_places.h"
#include "records/install_log.h"

#include <list>
#include <string>
#include <unordered_set>
#include <vector>

namespace records {

// Where the new log is written before it takes the earlier one's place.
std::wstring PendingLogPath(const std::wstring& filePath);

class LogWriter {
public:
    LogWriter();

    // Merges the earlier log's entries that lie in the product's places
    // (see SetProductPlaces and SetOtherSampleFolders) with this run's
    // entries and writes the log file. displayName is the product's display
    // name (title, a blank, version text) shown on the third header line.
    // The log is written whole beside the earlier one (PendingLogPath),
    // flushed, and then renamed over it: true only when every byte was
    // written and the new log took the earlier one's place; otherwise the
    // earlier log is as it was and nothing of the new one stays.
    bool Write(const std::wstring& filePath, const InstallLog& earlier, const std::list<formats::LogEntry>& entries,
               const std::wstring& installFolder, const std::wstring& startMenuFolder,
               const std::wstring& displayName) const;

    // The machine's folders the product's places are built from
    // (BuildProductPlaces): Write keeps the earlier entries that lie in the
    // installation and Start-menu folders it is given, the shortcut roots,
    // and the folders of this run's shared data and samples. By default the
    // machine's own.
    void SetPlaceRoots(formats::PlaceRoots roots) { roots_ = std::move(roots); }
    // A file of the product's shared data or samples, placed or left in
    // place by this run: its folder is one of the product's places.
    void AddDataFile(const std::wstring& path);
    // The places Write keeps earlier entries in.
    formats::ProductPlaces PlacesFor(const std::list<formats::LogEntry>& entries, const std::wstring& installFolder,
                            const std::wstring& startMenuFolder) const;
    // The folders an earlier run may have placed samples in and this one
    // does not use (an installation in another language): their earlier
    // entries are kept while what they name is still there, reached
    // through no link. None unless set: the setup program passes the
    // samples folders of every language on the machine's desktops
    // (MachineSampleFolders).
    void SetOtherSampleFolders(std::vector<std::wstring> folders) { otherSampleFolders_ = std::move(folders); }

private:
    formats::PlaceRoots roots_;
    std::vector<std::wstring> dataFiles_;
    std::unordered_set<std::wstring> dataFilesSeen_;  // each once, however many a payload holds
    std::vector<std::wstring> otherSampleFolders_;
};

}  // namespace records
