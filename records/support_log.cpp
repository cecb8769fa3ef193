/*
 * Names, formats and writes the lines of a per-run support log. Create tries up to 16 names, one
 * second apart, each opened with CREATE_NEW. ProcessSupportLog holds one process-wide log that
 * starts out without a file. StartSupportLog replaces it with a log in the temporary folder, so
 * calls to NoteForSupport write nothing until StartSupportLog has run.
 */
#include "records/support_log.h"

#include "formats/utf8_text.h"
#include "winutil/paths.h"

#include <cstdio>
#include <iterator>

namespace records {

std::wstring SupportLogName(const std::wstring& programName, const SYSTEMTIME& time) {
    wchar_t stamp[32] = {};
    // For programName "setup" at 09:05:03 the result is "setup_yyyymmdd_090503.log"; the stamp is
    // 23 characters at most, which fits the buffer of 32.
    std::swprintf(stamp, std::size(stamp), L"_%04u%02u%02u_%02u%02u%02u.log", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    return programName + stamp;
}

// The seconds are added as 100-nanosecond FILETIME ticks (10,000,000 a second), and the conversion
// back carries into minutes, days and months: 23:59:59 plus one second gives 00:00:00 of the next
// day.
std::wstring SupportLogNameAfter(const std::wstring& programName, const SYSTEMTIME& time, unsigned secondsLater) {
    FILETIME asFile{};
    ::SystemTimeToFileTime(&time, &asFile);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = asFile.dwLowDateTime;
    ticks.HighPart = asFile.dwHighDateTime;
    ticks.QuadPart += 10000000ull * secondsLater;
    const FILETIME later{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME laterTime{};
    ::FileTimeToSystemTime(&later, &laterTime);
    return SupportLogName(programName, laterTime);
}

std::string SupportLogLine(const SYSTEMTIME& time, const std::wstring& text) {
    char stamp[24] = {};
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%03u  ", time.wHour, time.wMinute, time.wSecond,
                  time.wMilliseconds);
    // Each wchar_t is taken as one UTF-16 unit, as wchar_t is on Windows.
    std::u16string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            // One line a record: a CR LF pair (or a lone one) inside becomes
            // one separator, none at the end.
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
            if (i + 1 < text.size()) folded += u" | ";
            continue;
        }
        folded += static_cast<char16_t>(c);
    }
    return stamp + formats::text::Utf8(folded) + "\r\n";
}

SupportLog SupportLog::Create(const std::wstring& folder, const std::wstring& programName) {
    SupportLog log;
    // With no folder the log has no file, and Write then returns at once.
    if (folder.empty()) return log;
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    // A name already taken (a file, or a link someone planted) is never
    // opened: CREATE_NEW fails on it, and the next second's name is tried.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        // A backslash is added only when the folder lacks one; GetTempPathW returns the folder
        // with one.
        const std::wstring path =
            folder + (folder.back() == L'\\' ? L"" : L"\\") + SupportLogNameAfter(programName, now, attempt);
        log.file_.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (log.file_) {
            log.path_ = path;
            return log;
        }
        // Any error other than a taken name, such as a missing folder or denied access, ends the
        // tries; after 16 taken names the log also stays without a file.
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return log;
}

void SupportLog::Write(const std::wstring& text) {
    if (!file_) return;
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    const std::string line = SupportLogLine(now, text);
    DWORD written = 0;
    ::WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

SupportLog& ProcessSupportLog() {
    // A function-local static, built on the first call.
    static SupportLog log;
    return log;
}

void StartSupportLog(const std::wstring& programPath) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // A length above MAX_PATH means the buffer was too small; no log is started then.
    if (length == 0 || length > MAX_PATH) return;
    std::wstring name = winutil::FileStem(programPath);
    if (name.empty()) name = L"setup";
    // Move-assigns the new log, so a log started earlier is replaced.
    ProcessSupportLog() = SupportLog::Create(temp, name);
    NoteForSupport(L"Program: " + programPath);
}

void NoteForSupport(const std::wstring& text) { ProcessSupportLog().Write(text); }

}  // namespace records
