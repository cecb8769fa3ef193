/*
 * Compares paths by their text and by file-system identity, and derives the program's own path,
 * parent folders, file names and stems. PathElements splits a path into root name, root separator
 * and names, and the exact and case-insensitive comparisons compare those lists. SamePath tries
 * exact equality first, then volume serial and file ID when both paths open, and last a
 * case-insensitive comparison of the absolute forms. SamePathCache follows the same order, but
 * keeps each path's facts in a map keyed by the path text.
 */
#include "winutil/paths.h"

#include "formats/path_text.h"
#include "winutil/handles.h"

#include <windows.h>
#include <shlwapi.h>
#include <stdlib.h>

namespace winutil {
namespace {

using formats::path::IsSeparator;

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Identity of an existing object: volume serial number and file identifier.
struct FileIdentity {
    ULONGLONG volume = 0;
    FILE_ID_128 id{};
};

bool QueryIdentity(const std::wstring& path, FileIdentity& identity) {
    // FILE_READ_ATTRIBUTES with full sharing lets files that are in use still be identified.
    // FILE_FLAG_BACKUP_SEMANTICS lets folders open too. A path that cannot be opened (e.g.
    // missing) gives false.
    FileHandle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    FILE_ID_INFO info{};
    if (::GetFileInformationByHandleEx(file.get(), FileIdInfo, &info, sizeof info)) {
        identity.volume = info.VolumeSerialNumber;
        identity.id = info.FileId;
        return true;
    }
    // Windows 7 has no FILE_ID_INFO: the 64-bit file index identifies the
    // object on volumes of that time.
    BY_HANDLE_FILE_INFORMATION basic{};
    if (!::GetFileInformationByHandle(file.get(), &basic)) return false;
    identity.volume = basic.dwVolumeSerialNumber;
    ULONGLONG index = (ULONGLONG(basic.nFileIndexHigh) << 32) | basic.nFileIndexLow;
    // The 64-bit index fills the first 8 of the 16 identifier bytes. The rest keep their earlier
    // contents, which are zero for a freshly made FileIdentity.
    memcpy(identity.id.Identifier, &index, sizeof index);
    return true;
}

std::wstring MakeAbsolute(const std::wstring& path) {
    // Fully qualified paths come back unchanged. Others are resolved against the current folder,
    // or against a drive's current folder for "C:x".
    if (IsFullyQualified(path)) return path;
    DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    // The first call gives the size including the NUL; a successful second call gives the length
    // without it, so written < needed. On failure, or if the result grew in between, the input
    // comes back as it is.
    DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed) return path;
    full.resize(written);
    return full;
}

}  // namespace

std::vector<std::wstring> PathElements(const std::wstring& path) {
    std::vector<std::wstring> elements;
    size_t i = 0;
    const size_t n = path.size();
    // "C:\a\\b\" gives "C:", "\", "a", "b". "//srv/share/x" gives "\\srv", "\", "share", "x", so
    // the server root is spelled with backslashes whichever separator was used.
    if (n >= 2 && IsDriveLetter(path[0]) && path[1] == L':') {
        elements.push_back(path.substr(0, 2));
        i = 2;
    } else if (n >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        size_t end = 2;
        while (end < n && !IsSeparator(path[end])) ++end;
        elements.push_back(L"\\\\" + path.substr(2, end - 2));
        i = end;
    }
    // A separator right after the root name, or at the very start, is kept as its own "\" element.
    // That is why "C:a" and "C:\a" differ, and "\a" gives "\", "a".
    if (i < n && IsSeparator(path[i])) elements.push_back(L"\\");
    while (i < n) {
        while (i < n && IsSeparator(path[i])) ++i;
        size_t start = i;
        while (i < n && !IsSeparator(path[i])) ++i;
        if (i > start) elements.push_back(path.substr(start, i - start));
    }
    return elements;
}

bool PathsEqualExactly(const std::wstring& a, const std::wstring& b) {
    return PathElements(a) == PathElements(b);
}

bool IsFullyQualified(const std::wstring& path) {
    // "C:\x" and "\\srv" qualify; "C:x" and "\x" depend on a current folder and do not.
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2]))
        return true;
    return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool PathsEqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    const auto left = PathElements(a);
    const auto right = PathElements(b);
    if (left.size() != right.size()) return false;
    for (size_t k = 0; k < left.size(); ++k) {
        const auto& x = left[k];
        const auto& y = right[k];
        // Lengths are compared first because StrIsIntlEqualW compares only x.size() characters.
        if (x.size() != y.size()) return false;
        if (!x.empty() && !::StrIsIntlEqualW(FALSE, x.c_str(), y.c_str(), static_cast<int>(x.size())))
            return false;
    }
    return true;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    if (PathsEqualExactly(a, b)) return true;
    FileIdentity left, right;
    // Identity decides only when both paths open; if either is missing, the comparison falls
    // through to the textual one.
    if (QueryIdentity(a, left) && QueryIdentity(b, right)) {
        return left.volume == right.volume &&
               memcmp(left.id.Identifier, right.id.Identifier, sizeof left.id.Identifier) == 0;
    }
    return PathsEqualIgnoringCase(MakeAbsolute(a), MakeAbsolute(b));
}

const SamePathCache::Facts& SamePathCache::Find(const std::wstring& path) {
    // known_ is a std::map, whose references stay valid across later insertions, so the reference
    // Find(a) returns survives Find(b) inserting.
    auto found = known_.find(path);
    if (found != known_.end()) return found->second;
    Facts facts;
    facts.elements = PathElements(path);
    FileIdentity identity;
    if (QueryIdentity(path, identity)) {
        facts.exists = true;
        facts.volume = identity.volume;
        memcpy(facts.id, identity.id.Identifier, sizeof facts.id);
    } else {
        // The absolute form is stored only for paths that did not open; existing paths are
        // compared by identity instead.
        facts.absolute = MakeAbsolute(path);
    }
    return known_.emplace(path, std::move(facts)).first->second;
}

bool SamePathCache::operator()(const std::wstring& a, const std::wstring& b) {
    const Facts& left = Find(a);
    const Facts& right = Find(b);
    if (left.elements == right.elements) return true;
    if (left.exists && right.exists)
        return left.volume == right.volume && memcmp(left.id, right.id, sizeof left.id) == 0;
    // When just one path exists, its absolute form is not cached and is worked out here on each
    // such call.
    return PathsEqualIgnoringCase(left.exists ? MakeAbsolute(a) : left.absolute,
                                  right.exists ? MakeAbsolute(b) : right.absolute);
}

std::wstring ModulePath() {
    // The runtime records the path at start-up only for wide entry points.
    const wchar_t* recorded = _wpgmptr;
    // Otherwise the path comes from GetModuleFileNameW into a MAX_PATH buffer zeroed beforehand.
    if (recorded != nullptr && recorded[0] != L'\0') return recorded;
    wchar_t buffer[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return buffer;
}

std::wstring ParentFolder(const std::wstring& path) {
    size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos) return std::wstring();
    size_t end = last;
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

std::wstring FileName(const std::wstring& path) {
    size_t last = path.find_last_of(L"\\/");
    // Either separator counts. A path ending in a separator gives an empty name.
    return last == std::wstring::npos ? path : path.substr(last + 1);
}

std::wstring FileStem(const std::wstring& path) {
    std::wstring name = FileName(path);
    size_t dot = name.find_last_of(L'.');
    // A leading dot is not an extension, so ".profile" stays whole; "a.tar.gz" gives "a.tar".
    if (dot != std::wstring::npos && dot != 0) name.resize(dot);
    return name;
}

}  // namespace winutil
