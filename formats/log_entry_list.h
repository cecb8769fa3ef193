#pragma once
// The entries of an uninstall log as read, in their order, held compactly:
// an entry of a file or a folder (nearly all of a large log's) is its kind,
// its flags and its tag, its path kept in a PathStore; the few others
// (shortcuts, the Uninstall key, the file types) are kept whole. Of a file's
// or a folder's entry only what a log line holds is kept: kind, path, done
// and tag.

#include "formats/log_entry.h"
#include "formats/path_store.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <list>
#include <string_view>
#include <vector>

namespace formats {

class LogEntryList {
public:
    LogEntryList() = default;
    // The same entries (what tests and recovery build as a list).
    LogEntryList(const std::list<LogEntry>& entries);  // NOLINT: converts on purpose

    void push_back(const LogEntry& entry);

    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }
    // Entry i, built.
    LogEntry operator[](std::size_t i) const;
    LogEntry front() const { return (*this)[0]; }
    LogEntry back() const { return (*this)[size() - 1]; }
    // Entry i's path compared with text, or with entry j's path, as
    // std::wstring::compare would, without building either.
    int ComparePath(std::size_t i, std::wstring_view text) const;
    int ComparePaths(std::size_t i, std::size_t j) const;
    // The entries as a list (what the log's writer merges).
    std::list<LogEntry> ToList() const;

    // Reads the entries in their order. A file's or a folder's entry is
    // built in the iterator when it is reached: a reference to it holds
    // until the iterator moves on. The other entries are kept whole: a
    // reference to one of them holds while the list lives.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = LogEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const LogEntry*;
        using reference = const LogEntry&;

        const_iterator(const LogEntryList* list, std::size_t index) : list_(list), index_(index) {}
        reference operator*() const;
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }
        bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

    private:
        const LogEntryList* list_;
        std::size_t index_;
        mutable LogEntry built_;
    };
    using iterator = const_iterator;
    using value_type = LogEntry;
    using size_type = std::size_t;

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, rows_.size()); }

    // Gives back the memory of the buffers grown ahead of need.
    void ShrinkToFit();

private:
    struct Row {
        LogEntryKind kind;
        bool done;
        bool whole;           // index is in whole_, else a path of paths_
        std::int16_t tag;
        std::uint32_t index;
    };
    // Entry i: whole_'s, or built into built.
    const LogEntry& At(std::size_t i, LogEntry& built) const;

    std::vector<Row> rows_;
    PathStore paths_;
    std::deque<LogEntry> whole_;  // a deque: references to them stay valid as it grows
};

}  // namespace formats
