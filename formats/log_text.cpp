#include "formats/log_text.h"

#include "formats/little_endian.h"
#include "formats/product_places.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace formats {
namespace {

constexpr wchar_t kLineEnd[] = L"\r\n";

// At least four digits, zeros in front; lower-case hexadecimal digits.
std::wstring Padded(unsigned long long value, unsigned base) {
    wchar_t digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = L"0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    std::wstring text(count < 4 ? 4 - count : 0, L'0');
    while (count > 0) text.push_back(digits[--count]);
    return text;
}

bool IsBlank(wchar_t c) { return std::iswspace(static_cast<std::wint_t>(c)) != 0; }

void SkipBlanks(const std::wstring& text, std::size_t& at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
}

int DigitValue(wchar_t c, unsigned base) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (base == 16 && c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (base == 16 && c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reads an int from `at` on: blanks skipped, an optional sign, in base 16 an
// optional "0x" or "0X" after the sign, then the digits. Fails without a
// digit or when the value does not fit an int; `at` ends after the digits.
bool ReadInt(const std::wstring& text, std::size_t& at, unsigned base, int& value) {
    SkipBlanks(text, at);
    const bool negative = at < text.size() && text[at] == L'-';
    if (negative || (at < text.size() && text[at] == L'+')) ++at;
    if (base == 16 && at + 1 < text.size() && text[at] == L'0' && (text[at + 1] == L'x' || text[at + 1] == L'X'))
        at += 2;
    const unsigned long long limit = static_cast<unsigned long long>(INT_MAX) + (negative ? 1 : 0);
    unsigned long long magnitude = 0;
    bool any = false, tooLarge = false;
    for (int digit; at < text.size() && (digit = DigitValue(text[at], base)) >= 0; ++at) {
        any = true;
        if (!tooLarge) magnitude = magnitude * base + static_cast<unsigned>(digit);
        tooLarge = tooLarge || magnitude > limit;
    }
    if (!any || tooLarge) return false;
    value = negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

// The next character after any blanks.
bool ReadChar(const std::wstring& text, std::size_t& at, wchar_t& c) {
    SkipBlanks(text, at);
    if (at >= text.size()) return false;
    c = text[at++];
    return true;
}

// The next run of characters up to a blank or the end, after any blanks.
bool ReadWord(const std::wstring& text, std::size_t& at, std::wstring& word) {
    SkipBlanks(text, at);
    const std::size_t start = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    word.assign(text, start, at - start);
    return at > start;
}

// Folders and files are told apart by their paths; an entry of any other
// kind stands for the one thing of its kind.
bool HasPathIdentity(LogEntryKind kind) {
    return kind == LogEntryKind::CreatedFolder || kind == LogEntryKind::InstalledFile;
}

bool MatchesEntry(const LogEntry& earlier, const LogEntry& current, const PathComparer& samePath) {
    if (earlier.kind != current.kind) return false;
    if (HasPathIdentity(earlier.kind)) return samePath(earlier.path, current.path);
    return true;
}

}  // namespace

std::vector<std::wstring> FormatHeaderLines(const LogHeader& header) {
    using namespace log_labels;
    std::wstring install = std::wstring(kInstall) + L" " + header.displayName;
    if (!header.previousInstallText.empty())
        install += L" " + std::wstring(kSeparator) + L" " + std::wstring(kUpdate) + header.previousInstallText + L")";
    const std::wstring shortcut = std::wstring(kShortcutPath) + L" " + header.startMenuFolder;
    const std::wstring texts[] = {
        std::wstring(kFileVersion) + std::to_wstring(kVersion),
        std::wstring(kWarning),
        install,
        std::wstring(kInstallPath) + L" " + header.installFolder,
        shortcut,
        std::wstring(shortcut.size(), L'-'),
    };
    std::vector<std::wstring> lines;
    for (const auto& text : texts) lines.push_back(std::wstring(kComment) + L" " + text + kLineEnd);
    return lines;
}

std::wstring FormatEntryLine(std::size_t index, const LogEntry& entry) {
    const auto field = static_cast<unsigned>(static_cast<std::int32_t>(entry.kind)) * 256u +
                       (static_cast<unsigned>(entry.tag) & 0xFFu);
    return Padded(index, 10) + L":" + Padded(field, 16) + L":" + (entry.done ? L"1" : L"0") + L" " +
           std::wstring(log_labels::kSeparator) + L" " + entry.path + kLineEnd;
}

std::string Utf16LeBytes(const std::wstring& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (wchar_t c : text) formats::le::AppendU16(bytes, static_cast<std::uint16_t>(c));
    return bytes;
}

namespace {

// Appends the lines of entries, numbered on from index. A path that cannot
// stand on a line leaves its entry out and clears all. The Uninstall key's
// and the file types' entries are written with their fixed texts when
// uninstallKeyText is given. With write given, bytes is handed to it (and
// emptied) each time it holds a piece; false when write fails.
constexpr std::size_t kLogPiece = 64 * 1024;

bool AppendEntryLines(std::string& bytes, const std::list<LogEntry>& entries, std::size_t& index, bool& all,
                      const std::wstring* uninstallKeyText, const LogByteWriter* write) {
    for (const auto& entry : entries) {
        if (uninstallKeyText != nullptr &&
            (entry.kind == LogEntryKind::UninstallKey || entry.kind == LogEntryKind::FileTypes)) {
            LogEntry fixed = entry;
            fixed.path = entry.kind == LogEntryKind::UninstallKey ? *uninstallKeyText : std::wstring(kFileTypesLogPath);
            bytes += Utf16LeBytes(FormatEntryLine(index++, fixed));
        } else if (IsWritablePath(entry.path)) {
            bytes += Utf16LeBytes(FormatEntryLine(index++, entry));
        } else {
            // A line break in a path would forge entries for the uninstaller.
            all = false;
        }
        if (write != nullptr && bytes.size() >= kLogPiece) {
            if (!(*write)(bytes)) return false;
            bytes.clear();
        }
    }
    return true;
}

std::string EncodeLogHeader(const LogHeader& header) {
    std::string bytes("\xFF\xFE", 2);
    for (const auto& line : FormatHeaderLines(header)) bytes += Utf16LeBytes(line);
    return bytes;
}

}  // namespace

std::string EncodeLogFile(const LogHeader& header, const std::list<LogEntry>& entries, bool* complete) {
    std::string bytes = EncodeLogHeader(header);
    bool all = true;
    std::size_t index = 0;
    AppendEntryLines(bytes, entries, index, all, nullptr, nullptr);
    if (complete) *complete = all;
    return bytes;
}

bool WriteLogFile(const LogHeader& header, const std::list<LogEntry>& earlier, const std::list<LogEntry>& entries,
                  const std::wstring& uninstallKeyText, const LogByteWriter& write, bool* complete) {
    std::string bytes = EncodeLogHeader(header);
    bool all = true;
    std::size_t index = 0;
    const bool written = AppendEntryLines(bytes, earlier, index, all, &uninstallKeyText, &write) &&
                         AppendEntryLines(bytes, entries, index, all, &uninstallKeyText, &write) &&
                         (bytes.empty() || write(bytes));
    if (complete) *complete = all;
    return written;
}

bool IsWritablePath(const std::wstring& path) { return path.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos; }

namespace {

// What an entry is redone by, as text: its kind, and its path where the
// kind has one.
std::pair<LogEntryKind, std::wstring_view> TextKey(const LogEntry& entry) {
    return std::make_pair(entry.kind, HasPathIdentity(entry.kind) ? std::wstring_view(entry.path) : std::wstring_view());
}

}  // namespace

void KeepEntriesNotRedone(std::list<LogEntry>& previous, const std::list<LogEntry>& entries,
                          const PathComparer& samePath) {
    // An update redoes most earlier entries under the very same path: those
    // are found in an index of the entries by kind and path text, and only
    // the others are compared with every entry through samePath (which may
    // ask the file system). The index holds views of the entries' paths:
    // neither list loses an entry it indexed.
    std::set<std::pair<LogEntryKind, std::wstring_view>> byText;
    const auto key = TextKey;
    for (const auto& current : entries) byText.insert(key(current));
    // From the last earlier entry back: those kept so far (from kept on)
    // count as redoing the ones before them.
    auto kept = previous.end();
    while (kept != previous.begin()) {
        const auto last = std::prev(kept);
        bool redone = byText.count(key(*last)) != 0;
        if (!redone && HasPathIdentity(last->kind)) {
            const auto matches = [&](const LogEntry& current) { return MatchesEntry(*last, current, samePath); };
            redone = std::any_of(entries.begin(), entries.end(), matches) || std::any_of(kept, previous.end(), matches);
        }
        if (redone) {
            previous.erase(last);
        } else {
            byText.insert(key(*last));
            kept = last;
        }
    }
}

std::list<LogEntry> EntriesNotRedoneByText(const LogEntryList& earlier, const std::list<LogEntry>& entries) {
    std::vector<std::pair<LogEntryKind, std::wstring_view>> byText;
    byText.reserve(entries.size());
    for (const auto& current : entries) byText.push_back(TextKey(current));
    std::sort(byText.begin(), byText.end());
    std::list<LogEntry> previous;
    for (const auto& entry : earlier)
        if (!std::binary_search(byText.begin(), byText.end(), TextKey(entry))) previous.push_back(entry);
    return previous;
}

void MergeEntries(std::list<LogEntry>& previous, std::list<LogEntry>& entries, const PathComparer& samePath) {
    KeepEntriesNotRedone(previous, entries, samePath);
    entries.splice(entries.begin(), previous);
}

std::wstring TrimRight(std::wstring text) {
    while (!text.empty() && IsBlank(text.back())) text.pop_back();
    return text;
}

std::wstring TrimLeft(std::wstring text) {
    std::size_t start = 0;
    SkipBlanks(text, start);
    return text.substr(start);
}

bool HasAcceptablePath(const LogEntry& entry) {
    switch (entry.kind) {
    case LogEntryKind::UninstallKey:
    case LogEntryKind::FileTypes:
        return true;  // the path is not kept
    case LogEntryKind::MenuShortcut:
    case LogEntryKind::UninstallShortcut:
    case LogEntryKind::DesktopShortcut:
        if (entry.path.empty()) return true;  // a shortcut that was never made
        return IsLocalDrivePath(entry.path);
    case LogEntryKind::CreatedFolder:
    case LogEntryKind::InstalledFile:
        return IsLocalDrivePath(entry.path);
    }
    return false;
}

void KeepProductEntries(std::list<LogEntry>& previous, const ProductPlaces& places,
                        const std::wstring& uninstallKeyText, const std::vector<std::wstring>& otherFolders,
                        const PathKindProbe& probe) {
    previous.remove_if([&](const LogEntry& entry) {
        return !IsInProductPlaces(places, entry, uninstallKeyText) && !IsStillInPlace(entry, otherFolders, probe);
    });
}

bool ParseEntryLine(const std::wstring& line, LogEntry& entry) {
    std::size_t at = 0;
    int index = -1;
    wchar_t colon1 = 0, colon2 = 0, done = 0;
    int field = -1;
    std::wstring dashes;
    if (!ReadInt(line, at, 10, index) || index < 0) return false;
    if (!ReadChar(line, at, colon1) || colon1 != L':') return false;
    if (!ReadInt(line, at, 16, field) || field < 0) return false;
    const int kind = field >> 8;
    if (kind > kLastLogEntryKind) return false;
    if (!ReadChar(line, at, colon2) || colon2 != L':') return false;
    if (!ReadChar(line, at, done) || (done != L'0' && done != L'1')) return false;
    if (!ReadWord(line, at, dashes) || dashes != log_labels::kSeparator) return false;
    // The rest of the line up to a line feed (the reader's lines hold none).
    const std::wstring rest = line.substr(at, line.find(L'\n', at) - at);

    entry = LogEntry();
    entry.kind = static_cast<LogEntryKind>(kind);
    entry.tag = (field & 0xFF) == 0xFF ? -1 : (field & 0xFF);
    entry.done = done == L'1';
    if (entry.kind != LogEntryKind::UninstallKey && entry.kind != LogEntryKind::FileTypes)
        entry.path = TrimLeft(rest);
    return true;
}

LogReader::LogReader(FolderCheck folderExists, AnsiDecoder decodeAnsi)
    : folderExists_(std::move(folderExists)), decodeAnsi_(std::move(decodeAnsi)) {}

bool LogReader::Feed(std::string_view bytes) {
    if (stopped_) return false;
    pending_.append(bytes.data(), bytes.size());
    TakeLines(false);
    return !stopped_;
}

void LogReader::Finish() {
    if (!stopped_) TakeLines(true);
    stopped_ = true;
    pending_.clear();
}

void LogReader::TakeLines(bool atEnd) {
    if (encoding_ == Encoding::Unknown) {
        if (pending_.size() < 2 && !atEnd) return;
        if (pending_.size() >= 2 && pending_[0] == '\xFF' && pending_[1] == '\xFE') {
            encoding_ = Encoding::Utf16;
            pending_.erase(0, 2);
        } else {
            encoding_ = Encoding::Ansi;
        }
    }
    const std::size_t unit = encoding_ == Encoding::Utf16 ? 2 : 1;
    // Room for the line with its line end, and the NUL after it.
    const std::size_t longest = kLineBufferBytes - unit;

    std::size_t start = 0;
    while (!stopped_) {
        std::size_t end = std::string::npos;
        for (std::size_t i = start; i + unit <= pending_.size(); i += unit) {
            if (pending_[i] == '\n' && (unit == 1 || pending_[i + 1] == '\0')) {
                end = i + unit;
                break;
            }
            if (i + unit - start > longest) break;  // no need to look further
        }
        std::size_t length;
        if (end != std::string::npos) {
            length = end - start;
        } else if (atEnd) {
            length = pending_.size() - start;
            if (unit == 2) length -= length % 2;  // a dangling odd byte is no character
            if (length == 0) break;
        } else {
            if (pending_.size() - start > longest) stopped_ = true;
            break;
        }
        if (length > longest) {
            stopped_ = true;  // longer than the line buffer: the reading ends here
            break;
        }
        std::string_view bytes(pending_.data() + start, length);
        start += length;
        if (unit == 2) {
            std::wstring line(length / 2, L'\0');
            for (std::size_t k = 0; k < line.size(); ++k)
                line[k] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                               (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
            HandleLine(std::move(line));
        } else {
            HandleLine(decodeAnsi_(bytes));
        }
        if (atEnd && end == std::string::npos) break;
    }
    pending_.erase(0, start);
}

void LogReader::HandleLine(std::wstring line) {
    ++lineNumber_;
    // A NUL cannot be part of a log line: the file is damaged or foreign.
    if (line.find(L'\0') != std::wstring::npos) {
        stopped_ = true;
        return;
    }
    line = TrimRight(std::move(line));
    if (line.compare(0, log_labels::kComment.size(), log_labels::kComment) == 0) {
        HandleComment(std::move(line));
        return;
    }
    LogEntry entry;
    if (!versionOne_ || !ParseEntryLine(line, entry) || !HasAcceptablePath(entry)) {
        stopped_ = true;
        return;
    }
    entries.push_back(std::move(entry));
}

void LogReader::HandleComment(std::wstring text) {
    text.erase(0, text.find_first_not_of(L'/'));
    text = TrimLeft(std::move(text));
    switch (lineNumber_) {
    case 1: {
        const std::wstring_view label = log_labels::kFileVersion;
        const auto at = text.find(label);
        if (at == std::wstring::npos) {
            stopped_ = true;
            return;
        }
        std::size_t from = at + label.size();
        int version = 0;
        if (!ReadInt(text, from, 10, version) || version != log_labels::kVersion) {
            stopped_ = true;
            return;
        }
        versionOne_ = true;
        return;
    }
    case 3: {
        const auto at = text.find(log_labels::kInstall);
        if (at == std::wstring::npos) {
            stopped_ = true;
            return;
        }
        std::wstring rest = text.substr(at + log_labels::kInstall.size());
        const auto dashes = rest.find(log_labels::kSeparator);
        if (dashes != std::wstring::npos) rest.resize(dashes);
        previousInstallText = TrimLeft(TrimRight(std::move(rest)));
        hasInstallText = true;
        return;
    }
    case 4:
        // The label without its trailing blank: a log written with an empty
        // folder has lost that blank to the stripping above.
        if (!FolderLine(text, log_labels::kInstallPath, installPath)) stopped_ = true;
        return;
    case 5:
        if (!FolderLine(text, log_labels::kShortcutPath, shortcutPath)) stopped_ = true;
        return;
    default:
        return;
    }
}

bool LogReader::FolderLine(const std::wstring& text, std::wstring_view label, std::wstring& folder) {
    const auto at = text.find(label);
    if (at == std::wstring::npos) return false;
    std::wstring rest = TrimLeft(TrimRight(text.substr(at + label.size())));
    if (rest.empty()) return true;
    // Asking whether "\\host\share" exists would already reach that host.
    if (!IsLocalDrivePath(rest)) return false;
    if (folderExists_(rest)) folder = std::move(rest);
    return true;
}

}  // namespace formats
