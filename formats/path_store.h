#pragma once
// Many paths, each folder held once: a path is its folder (its text up to
// and with its last separator, shared by every path of that folder) and its
// name, and the names lie back to back in one buffer. Tens of thousands of
// files of a few thousand folders take a few dozen bytes each instead of a
// string each. The text comes back exactly as it was given. Plain C++
// without Windows headers.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace formats {

class PathStore {
public:
    using Id = std::uint32_t;

    PathStore() = default;
    // A copy indexes its own folders.
    PathStore(const PathStore& other);
    PathStore& operator=(const PathStore& other);
    PathStore(PathStore&&) noexcept = default;
    PathStore& operator=(PathStore&&) noexcept = default;

    // Keeps a path; its id is the number of paths kept before it.
    Id Add(std::wstring_view path);

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }

    // The path as it was given.
    std::wstring Path(Id id) const;
    // Its text up to and with its last separator ("\" or "/"); empty when it
    // has none.
    std::wstring_view Folder(Id id) const;
    // Its text after its last separator.
    std::wstring_view Name(Id id) const;
    // Path(id).compare(text), without building the path.
    int Compare(Id id, std::wstring_view text) const;
    // Path(a).compare(Path(b)), without building either.
    int Compare(Id a, Id b) const;

    // Gives back the memory of the buffers grown ahead of need.
    void ShrinkToFit();

private:
    struct Item {
        std::uint32_t folder;
        std::uint32_t name;  // offset in names_; the name ends where the next one begins
    };

    std::deque<std::wstring> folders_;  // a deque: the views of folderIds_ stay valid as it grows
    std::unordered_map<std::wstring_view, std::uint32_t> folderIds_;
    std::wstring names_;
    std::vector<Item> items_;
};

}  // namespace formats
