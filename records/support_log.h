#pragma once
// The support log: a plain UTF-8 record of one run of the setup program or
// of the uninstaller in the user's temporary folder (what the pages said,
// the decisions taken and why, each error with its code and path, the time
// of each line, the exit code), left for support to read after the window
// is gone. It holds what the program shows and decides, never the
// environment, the command line or the registry's other contents.

#include "winutil/handles.h"

#include <windows.h>

#include <string>

namespace records {

// "<program>_yyyymmdd_hhmmss.log": sorted by time in a folder listing.
std::wstring SupportLogName(const std::wstring& programName, const SYSTEMTIME& time);

// The name SupportLogName gives secondsLater seconds after time (the names
// tried when the first is taken).
std::wstring SupportLogNameAfter(const std::wstring& programName, const SYSTEMTIME& time, unsigned secondsLater);

// One line of the log: "hh:mm:ss.mmm  " then the text in UTF-8, its line
// ends folded into " | ", ended by CR LF.
std::string SupportLogLine(const SYSTEMTIME& time, const std::wstring& text);

class SupportLog {
public:

    // A new log in folder, named after programName and the time now. The
    // file is made new (a file or link already at the name is left alone and
    // the next second's name is tried); without a log, Write does nothing.
    static SupportLog Create(const std::wstring& folder, const std::wstring& programName);

    // A line with the time now, written through at once (a crash keeps
    // what came before).
    void Write(const std::wstring& text);

    explicit operator bool() const noexcept { return static_cast<bool>(file_); }
    const std::wstring& path() const noexcept { return path_; }

private:
    winutil::FileHandle file_;
    std::wstring path_;
};

// The process's log: empty until StartSupportLog.
SupportLog& ProcessSupportLog();
// Creates the process's log in the user's temporary folder, named after the
// program's own file name; its first line names the program.
void StartSupportLog(const std::wstring& programPath);
// A line in the process's log (nothing without one).
void NoteForSupport(const std::wstring& text);

}  // namespace records
