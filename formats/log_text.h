#pragma once
// The text of "Uninstall.ulog" and the merge of two runs' entries: plain
// functions over standard strings, without any file or system call, so that
// the format can be checked (and fuzzed) on its own.

#include "formats/log_entry.h"
#include "formats/log_entry_list.h"
#include "formats/product_places.h"

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// The reader's line buffer, in bytes, including the line end and a NUL:
// 511 UTF-16 code units or 1023 ANSI bytes per line at most.
constexpr std::size_t kLineBufferBytes = 1024;

constexpr wchar_t kFileTypesLogPath[] = L"HKEY_CLASSES_ROOT\\...";

// The words of the log's lines, the same for the writer and the reader.
namespace log_labels {
constexpr std::wstring_view kComment = L"//";
// First line: the label and the format's version number.
constexpr std::wstring_view kFileVersion = L"Uninstall Log File v";
constexpr int kVersion = 1;
constexpr std::wstring_view kWarning = L"############ WARNING: Do not delete or modify this file. ############";
// Third line: the label, the product text and, on an update, the earlier
// product text after the separator.
constexpr std::wstring_view kInstall = L"Install";
constexpr std::wstring_view kUpdate = L"Update (";
// Fourth and fifth lines: the folder follows a blank after the label.
constexpr std::wstring_view kInstallPath = L"Install Path :";
constexpr std::wstring_view kShortcutPath = L"Shortcut Path :";
// Between the header's product texts, and between an entry's fields and
// its path.
constexpr std::wstring_view kSeparator = L"--";
}  // namespace log_labels

struct LogHeader {
    std::wstring displayName;          // product title, a blank, the version text
    std::wstring previousInstallText;  // the earlier log's product text, or empty
    std::wstring installFolder;
    std::wstring startMenuFolder;
};

// The six header lines, each ending with CR LF.
std::vector<std::wstring> FormatHeaderLines(const LogHeader& header);

// "NNNN:KKTT:D -- path" + CR LF.
std::wstring FormatEntryLine(std::size_t index, const LogEntry& entry);

// Text as UTF-16 little-endian bytes (each character one code unit).
std::string Utf16LeBytes(const std::wstring& text);

// The whole file: the byte-order mark, the header lines and one line per
// entry, numbered from 0. Entries whose path cannot stand on a line
// (IsWritablePath) are left out and clear *complete.
std::string EncodeLogFile(const LogHeader& header, const std::list<LogEntry>& entries, bool* complete = nullptr);
// The same for an update's log, handed to write in pieces (64 KiB or so)
// so that the whole file is never held (a large payload's log takes
// megabytes): the earlier entries kept, then this run's, numbered on,
// without a copy of either; the Uninstall key's entry is written with
// uninstallKeyText and the file types' with kFileTypesLogPath. False as
// soon as write returns false.
using LogByteWriter = std::function<bool(const std::string& piece)>;
bool WriteLogFile(const LogHeader& header, const std::list<LogEntry>& earlier, const std::list<LogEntry>& entries,
                  const std::wstring& uninstallKeyText, const LogByteWriter& write, bool* complete = nullptr);

// A path that can stand on one log line: no line break and no NUL, which
// would let a path forge further entries.
bool IsWritablePath(const std::wstring& path);

// Tells whether two paths denote the same file or folder.
using PathComparer = std::function<bool(const std::wstring&, const std::wstring&)>;

// Puts the earlier entries that this run did not redo in front of this run's
// entries, in their order, and empties `previous`. An earlier folder or file
// is redone when `entries` holds one of its kind for the same path; an earlier
// shortcut, key or file-types entry whenever `entries` holds one of its kind.
void MergeEntries(std::list<LogEntry>& previous, std::list<LogEntry>& entries, const PathComparer& samePath);
// The first half of MergeEntries: previous keeps only the earlier entries
// this run did not redo, in their order.
void KeepEntriesNotRedone(std::list<LogEntry>& previous, const std::list<LogEntry>& entries,
                          const PathComparer& samePath);
// A copy of the earlier entries that no entry redoes under the very same
// kind and path text, in their order: what KeepEntriesNotRedone would drop
// first, never copied (an update redoes nearly every earlier entry, and a
// large payload's earlier log takes megabytes).
std::list<LogEntry> EntriesNotRedoneByText(const LogEntryList& earlier, const std::list<LogEntry>& entries);

// Keeps only the earlier entries that lie in the product's places
// (IsInProductPlaces), or that lie in one of otherFolders, the folders an
// earlier run may have used and this one does not (the samples folders of
// the other languages), and still name what they recorded there
// (IsStillInPlace, asking probe). An earlier log is input that anyone able
// to write beside it may have edited, and what is carried into the new log
// is what the uninstaller will act on.
void KeepProductEntries(std::list<LogEntry>& previous, const ProductPlaces& places,
                        const std::wstring& uninstallKeyText, const std::vector<std::wstring>& otherFolders = {},
                        const PathKindProbe& probe = nullptr);

// Whether a parsed entry's path may be acted on at all: folders and files
// need a fully qualified local drive path ("X:\..."); shortcuts the same or
// an empty path; the key and file-types entries carry none. UNC, device and
// relative paths are refused.
bool HasAcceptablePath(const LogEntry& entry);

// Strips the characters the runtime's iswspace classifies as spaces.
std::wstring TrimRight(std::wstring text);
std::wstring TrimLeft(std::wstring text);

// Parses one entry line (trailing blanks already stripped). False when it is
// not a valid entry line. The path of UninstallKey and FileTypes is dropped.
bool ParseEntryLine(const std::wstring& line, LogEntry& entry);

// Reads a log from its bytes, fed in pieces of any size. Lines go into a
// buffer of kLineBufferBytes; every problem ends the reading, and what was
// read before it stays. A header folder or an entry path that is not a
// local drive path (HasAcceptablePath) is such a problem.
class LogReader {
public:
    using FolderCheck = std::function<bool(const std::wstring&)>;
    using AnsiDecoder = std::function<std::wstring(std::string_view)>;

    // folderExists decides whether the header's folders are kept;
    // decodeAnsi converts a line of a log without byte-order mark.
    LogReader(FolderCheck folderExists, AnsiDecoder decodeAnsi);

    // False once the reading has ended (then the rest is not wanted).
    bool Feed(std::string_view bytes);
    // End of the file: handles a last line without line end.
    void Finish();

    bool stopped() const { return stopped_; }

    std::wstring installPath;
    std::wstring shortcutPath;
    bool hasInstallText = false;  // a third header line was read
    std::wstring previousInstallText;
    LogEntryList entries;

private:
    enum class Encoding { Unknown, Utf16, Ansi };

    void TakeLines(bool atEnd);
    void HandleLine(std::wstring line);
    void HandleComment(std::wstring text);
    bool FolderLine(const std::wstring& text, std::wstring_view label, std::wstring& folder);

    FolderCheck folderExists_;
    AnsiDecoder decodeAnsi_;
    Encoding encoding_ = Encoding::Unknown;
    std::string pending_;
    int lineNumber_ = 0;
    bool versionOne_ = false;
    bool stopped_ = false;
};

}  // namespace formats
