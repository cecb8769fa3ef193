/*
 * push_back turns each entry into a Row. A file's or a folder's entry whose tag fits in 16 bits
 * keeps its kind, done flag and tag in the Row and its path in the PathStore. Any other entry is
 * copied whole into a deque. At rebuilds a kept-as-path entry into a LogEntry the caller supplies
 * (operator[]'s local one or the iterator's), and the comparisons ask the PathStore without
 * building a string.
 */
#include "formats/log_entry_list.h"

#include <limits>

namespace formats {
namespace {

// Entries kept as a row and a path (kind, path, done and tag: what the log
// holds of them); a tag no log line can hold keeps its entry whole.
bool KeptAsPath(const LogEntry& entry) {
    // A tag of -1 fits in 16 bits, so the entry goes by path; a tag of 70000 does not, so its
    // entry is kept whole rather than cut down.
    return (entry.kind == LogEntryKind::InstalledFile || entry.kind == LogEntryKind::CreatedFolder) &&
           entry.tag >= std::numeric_limits<std::int16_t>::min() && entry.tag <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

LogEntryList::LogEntryList(const std::list<LogEntry>& entries) {
    for (const LogEntry& entry : entries) push_back(entry);
}

void LogEntryList::push_back(const LogEntry& entry) {
    Row row{entry.kind, entry.done, false, 0, 0};
    if (KeptAsPath(entry)) {
        row.tag = static_cast<std::int16_t>(entry.tag);
        row.index = paths_.Add(entry.path);
    } else {
        row.whole = true;
        // The entry's position in whole_, taken before the push.
        row.index = static_cast<std::uint32_t>(whole_.size());
        whole_.push_back(entry);
    }
    rows_.push_back(row);
}

const LogEntry& LogEntryList::At(std::size_t i, LogEntry& built) const {
    const Row& row = rows_.at(i);
    // A whole entry is returned from the deque itself, not copied into built.
    if (row.whole) return whole_[row.index];
    built.kind = row.kind;
    built.done = row.done;
    built.tag = row.tag;
    const std::wstring_view folder = paths_.Folder(row.index);
    const std::wstring_view name = paths_.Name(row.index);
    // The same string again and again: its buffer is reused.
    built.path.assign(folder);
    built.path.append(name);
    return built;
}

LogEntry LogEntryList::operator[](std::size_t i) const {
    LogEntry built;
    return At(i, built);
}

int LogEntryList::ComparePath(std::size_t i, std::wstring_view text) const {
    const Row& row = rows_.at(i);
    return row.whole ? std::wstring_view(whole_[row.index].path).compare(text) : paths_.Compare(row.index, text);
}

int LogEntryList::ComparePaths(std::size_t i, std::size_t j) const {
    const Row& a = rows_.at(i);
    const Row& b = rows_.at(j);
    if (!a.whole && !b.whole) return paths_.Compare(a.index, b.index);
    // ComparePath compares entry j with a's path, the reverse order, so its sign is flipped: when
    // j's path sorts before a's, the result is positive, meaning i sorts after j.
    if (a.whole) return -ComparePath(j, whole_[a.index].path);
    return ComparePath(i, whole_[b.index].path);
}

std::list<LogEntry> LogEntryList::ToList() const { return std::list<LogEntry>(begin(), end()); }

LogEntryList::const_iterator::reference LogEntryList::const_iterator::operator*() const {
    return list_->At(index_, built_);
}

void LogEntryList::ShrinkToFit() {
    rows_.shrink_to_fit();
    paths_.ShrinkToFit();
}

}  // namespace formats
