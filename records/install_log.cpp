/*
 * Reads an earlier installation's log from a local file and answers whether a path was placed by
 * it. ReadFrom feeds the file in 4096-byte chunks to a LogReader that decodes lines with
 * AnsiToWide, then takes the reader's paths, text and entries. IndexPlaced then builds placed_,
 * the done InstalledFile entries sorted by path, which WasInstalledBefore searches. A copy builds
 * its own index; a move keeps the one it has.
 */
#include "records/install_log.h"

#include "formats/product_places.h"
#include "records/log_format.h"
#include "winutil/files.h"
#include "winutil/handles.h"

#include <windows.h>

#include <algorithm>

namespace records {
namespace {

std::wstring AnsiToWide(std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    // With no output buffer, this first call only measures the length in wide characters.
    const int length = ::MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, bytes.data(), size, nullptr, 0);
    // An undecodable line must not pass as a blank one: a NUL ends the reading.
    if (length <= 0) return std::wstring(1, L'\0');
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, bytes.data(), size, text.data(), length);
    return text;
}

}  // namespace

InstallLog InstallLog::Read(const std::wstring& path) {
    // Opening "\\host\share\..." would already send this user's credentials.
    if (path.empty() || !formats::IsLocalDrivePath(path)) return InstallLog();
    winutil::FileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return InstallLog();
    return ReadFrom(file.get());
}

InstallLog InstallLog::ReadFrom(HANDLE file) {
    InstallLog log;
    try {
        formats::LogReader reader(winutil::FolderExists, AnsiToWide);
        char buffer[4096];
        for (;;) {
            DWORD read = 0;
            if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) break;  // the open line is lost
            // Finish is called only at end of file; a failed read or a refused Feed leaves it
            // uncalled.
            if (read == 0) {
                reader.Finish();
                break;
            }
            if (!reader.Feed(std::string_view(buffer, read))) break;
        }
        log.installPath_ = reader.installPath;
        log.shortcutPath_ = reader.shortcutPath;
        if (reader.hasInstallText) log.installText_ = reader.previousInstallText;
        log.entries_ = std::move(reader.entries);
        log.entries_.ShrinkToFit();
        // Indexed after the move, so the positions refer to log.entries_.
        log.IndexPlaced();
    } catch (...) {
        // Out of memory on a huge foreign file: keep what is there, and
        // index none of it.
        log.placed_.clear();
    }
    return log;
}

InstallLog::InstallLog(const InstallLog& other)
    : installPath_(other.installPath_),
      shortcutPath_(other.shortcutPath_),
      installText_(other.installText_),
      entries_(other.entries_) {
    IndexPlaced();
}

InstallLog& InstallLog::operator=(const InstallLog& other) {
    if (this != &other) {
        // Copy then move: the copy's constructor builds the index, and if copying throws, *this is
        // unchanged.
        InstallLog copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void InstallLog::IndexPlaced() {
    placed_.clear();
    // Counts every entry, so placed_ holds positions in entries_, not ranks among placed files.
    std::uint32_t index = 0;
    for (const auto& entry : entries_) {
        if (entry.kind == formats::LogEntryKind::InstalledFile && entry.done) placed_.push_back(index);
        ++index;
    }
    // This order must agree with ComparePath's, which lower_bound in WasInstalledBefore relies on.
    std::sort(placed_.begin(), placed_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return entries_.ComparePaths(a, b) < 0; });
    placed_.shrink_to_fit();
}

bool InstallLog::WasInstalledBefore(const std::wstring& path) const {
    const auto found =
        std::lower_bound(placed_.begin(), placed_.end(), path,
                         [this](std::uint32_t entry, const std::wstring& p) { return entries_.ComparePath(entry, p) < 0; });
    // lower_bound finds the first path not less than path; the equality check keeps only an exact
    // match, and an empty index gives false.
    return found != placed_.end() && entries_.ComparePath(*found, path) == 0;
}

}  // namespace records
