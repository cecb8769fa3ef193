/*
 * Keeps each folder text once and appends each name to a single buffer. Add reuses a folder id,
 * found either from the last path or through a map whose views point into the deque, and records
 * the folder id and the name's offset. Items are only ever appended, so each name ends where the
 * next one starts. The comparisons read folder and name as one text without building a string.
 */
#include "formats/path_store.h"

#include "formats/path_text.h"

#include <algorithm>
#include <stdexcept>

namespace formats {
namespace {

// (a1 + a2).compare(b1 + b2) without joining them.
int ComparePieces(std::wstring_view a1, std::wstring_view a2, std::wstring_view b1, std::wstring_view b2) {
    const std::size_t a = a1.size() + a2.size();
    const std::size_t b = b1.size() + b2.size();
    const std::size_t n = std::min(a, b);
    for (std::size_t k = 0; k < n; ++k) {
        const wchar_t x = k < a1.size() ? a1[k] : a2[k - a1.size()];
        const wchar_t y = k < b1.size() ? b1[k] : b2[k - b1.size()];
        // char_traits::lt gives the same order as std::wstring::compare.
        if (x != y) return std::char_traits<wchar_t>::lt(x, y) ? -1 : 1;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

PathStore::PathStore(const PathStore& other) : folders_(other.folders_), names_(other.names_), items_(other.items_) {
    // The map is rebuilt rather than copied, so that its views point into this object's own
    // folders_ and not into other's.
    for (std::size_t i = 0; i < folders_.size(); ++i) folderIds_.emplace(folders_[i], static_cast<std::uint32_t>(i));
}

PathStore& PathStore::operator=(const PathStore& other) {
    if (this != &other) {
        // If the copy throws, *this is left unchanged.
        PathStore copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PathStore::Id PathStore::Add(std::wstring_view path) {
    // Ids and name offsets are 32-bit, so every offset into names_ must fit in a uint32.
    if (items_.size() >= 0xFFFFFFFFu || names_.size() + path.size() >= 0xFFFFFFFFu)
        throw std::length_error("too many paths");
    std::size_t cut = path.size();
    while (cut > 0 && !path::IsSeparator(path[cut - 1])) --cut;
    const std::wstring_view folder = path.substr(0, cut);
    // Paths come folder by folder: the last one's folder is tried first.
    std::uint32_t folderId = 0;
    // This avoids a hash lookup when consecutive paths share a folder.
    if (!items_.empty() && folders_[items_.back().folder] == folder) {
        folderId = items_.back().folder;
    } else if (const auto found = folderIds_.find(folder); found != folderIds_.end()) {
        folderId = found->second;
    } else {
        folderId = static_cast<std::uint32_t>(folders_.size());
        folders_.emplace_back(folder);
        folderIds_.emplace(folders_.back(), folderId);
    }
    items_.push_back({folderId, static_cast<std::uint32_t>(names_.size())});
    names_.append(path.substr(cut));
    return static_cast<Id>(items_.size() - 1);
}

std::wstring_view PathStore::Folder(Id id) const { return folders_[items_.at(id).folder]; }

std::wstring_view PathStore::Name(Id id) const {
    const std::size_t begin = items_.at(id).name;
    const std::size_t end = id + 1 < items_.size() ? items_[id + 1].name : names_.size();
    return std::wstring_view(names_).substr(begin, end - begin);
}

std::wstring PathStore::Path(Id id) const {
    const std::wstring_view folder = Folder(id);
    const std::wstring_view name = Name(id);
    std::wstring path;
    path.reserve(folder.size() + name.size());
    path.append(folder);
    path.append(name);
    return path;
}

int PathStore::Compare(Id id, std::wstring_view text) const {
    const std::wstring_view folder = Folder(id);
    const std::size_t k = std::min(folder.size(), text.size());
    // For example, folder "C:\a\" with name "x" against "C:\a\y" matches on the first five
    // characters, then returns -1 from 'x' < 'y'.
    return ComparePieces(folder, Name(id), text.substr(0, k), text.substr(k));
}

int PathStore::Compare(Id a, Id b) const {
    // A shared folder is a common prefix, so the names alone decide.
    if (items_.at(a).folder == items_.at(b).folder) return Name(a).compare(Name(b));
    return ComparePieces(Folder(a), Name(a), Folder(b), Name(b));
}

void PathStore::ShrinkToFit() {
    names_.shrink_to_fit();
    items_.shrink_to_fit();
}

}  // namespace formats
