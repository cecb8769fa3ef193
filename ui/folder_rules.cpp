#include "ui/folder_rules.h"

#include "winutil/handles.h"
#include "winutil/system_error.h"

#include <shlwapi.h>

#include <vector>

namespace ui {
namespace {

// Paths handed to the shell path functions live in buffers of this size.
constexpr size_t kPathBuffer = MAX_PATH;

std::wstring WithoutTrailingBackslash(std::wstring path) {
    // A drive root keeps its backslash, as PathRemoveBackslashW does.
    while (!path.empty() && path.back() == L'\\' && !(path.size() == 3 && path[1] == L':')) path.pop_back();
    return path;
}

// The non-empty names between backslashes.
std::vector<std::wstring> Components(const std::wstring& path) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::wstring Join(const std::vector<std::wstring>& parts, size_t first, size_t last) {
    std::wstring joined;
    for (size_t i = first; i < last; ++i) {
        if (!joined.empty()) joined += L'\\';
        joined += parts[i];
    }
    return joined;
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return ::lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// PathAppendW into a buffer of 260 characters; nothing when it does not fit.
bool Append(std::wstring& path, const std::wstring& more) {
    if (path.size() >= kPathBuffer || more.size() >= kPathBuffer) return false;
    wchar_t buffer[kPathBuffer] = {};
    path.copy(buffer, path.size());
    if (!::PathAppendW(buffer, more.c_str())) return false;
    path = buffer;
    return true;
}

size_t LeadingBackslashes(const std::wstring& path) {
    size_t count = 0;
    while (count < path.size() && count < 2 && path[count] == L'\\') ++count;
    return count;
}

// Whether `path` lies at or below `parent`, component by component without
// regard to case. Both are full paths; `path` is canonical.
bool IsAtOrBelow(const std::wstring& parent, const std::wstring& path) {
    if (LeadingBackslashes(parent) != LeadingBackslashes(path)) return false;
    const auto root = Components(parent);
    const auto below = Components(path);
    if (root.empty() || below.size() < root.size()) return false;
    for (size_t i = 0; i < root.size(); ++i) {
        if (!EqualIgnoringCase(root[i], below[i])) return false;
    }
    return true;
}

std::wstring Canonical(const std::wstring& path) {
    if (path.size() >= kPathBuffer) return path;
    wchar_t buffer[kPathBuffer] = {};
    if (!::PathCanonicalizeW(buffer, path.c_str())) return path;
    return buffer;
}

// The part of `path` below `rootParent`, when it lies there.
bool RelativeBelow(const std::wstring& path, const std::wstring& rootParent, std::wstring& relative) {
    if (rootParent.empty() || ::PathIsRelativeW(path.c_str())) return false;
    const std::wstring canonical = WithoutTrailingBackslash(Canonical(path));
    if (!IsAtOrBelow(rootParent, canonical)) return false;
    const auto parts = Components(canonical);
    relative = Join(parts, Components(rootParent).size(), parts.size());
    return true;
}

// A refusal never carries 0, which would read as acceptance.
DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = ::GetLastError();
    return error != 0 ? error : fallback;
}

TypedPathCheck Refuse(DWORD win32) { return TypedPathCheck{winutil::Win32ErrorCode(win32), {}}; }
TypedPathCheck RefuseHresult(HRESULT hr) { return TypedPathCheck{winutil::HresultCode(hr), {}}; }

// Makes a folder current for the lifetime of the object and restores the
// previous one afterwards.
class CurrentFolderSwitch {
public:
    DWORD Enter(const std::wstring& folder) {
        wchar_t buffer[kPathBuffer] = {};
        const DWORD length = ::GetCurrentDirectoryW(kPathBuffer, buffer);
        if (length == 0) return LastErrorOr(ERROR_BAD_PATHNAME);
        if (length >= kPathBuffer) return ERROR_FILENAME_EXCED_RANGE;
        if (!::SetCurrentDirectoryW(folder.c_str())) return LastErrorOr(ERROR_BAD_PATHNAME);
        previous_ = buffer;
        return 0;
    }
    CurrentFolderSwitch() = default;
    CurrentFolderSwitch(const CurrentFolderSwitch&) = delete;
    CurrentFolderSwitch& operator=(const CurrentFolderSwitch&) = delete;
    ~CurrentFolderSwitch() {
        if (!previous_.empty()) ::SetCurrentDirectoryW(previous_.c_str());
    }

private:
    std::wstring previous_;
};

bool IsNameCharacter(wchar_t c) {
    const UINT type = ::PathGetCharTypeW(c);
    return (type & GCT_LFNCHAR) != 0 && (type & GCT_WILD) == 0;
}

}  // namespace

int TrailingMatchCount(const std::wstring& components, const std::wstring& path) {
    if (components.size() >= kPathBuffer || path.size() >= kPathBuffer) return 0;
    const auto wanted = Components(WithoutTrailingBackslash(components));
    const auto have = Components(WithoutTrailingBackslash(path));
    if (wanted.empty() || have.size() <= wanted.size()) return 0;
    for (size_t i = 1; i <= wanted.size(); ++i) {
        if (!EqualIgnoringCase(wanted[wanted.size() - i], have[have.size() - i])) return 0;
    }
    return static_cast<int>(wanted.size());
}

std::wstring CleanSubfolder(const std::wstring& argument) {
    for (wchar_t c : argument) {
        if (c != L'\\' && !IsNameCharacter(c)) return {};
    }
    std::vector<std::wstring> parts;
    for (std::wstring part : Components(argument)) {
        // Windows drops trailing dots from names; a name of dots only would
        // climb out of the chosen folder.
        while (!part.empty() && part.back() == L'.') part.pop_back();
        if (part.empty()) return {};
        parts.push_back(part);
    }
    return Join(parts, 0, parts.size());
}

std::wstring Suggest(const std::wstring& path, const std::wstring& subfolder, const std::wstring& rootParent) {
    if (subfolder.empty()) return path;
    std::wstring proposal = path;
    if (TrailingMatchCount(subfolder, path) == 0) {
        // The longest leading part of the sub-folder the path already ends
        // with is not appended again.
        const auto parts = Components(subfolder);
        size_t skip = 0;
        for (size_t count = parts.size(); count-- > 1;) {
            const int matched = TrailingMatchCount(Join(parts, 0, count), path);
            if (matched > 0) {
                skip = static_cast<size_t>(matched);
                break;
            }
        }
        std::wstring appended = path;
        if (Append(appended, Join(parts, skip, parts.size()))) proposal = appended;
    }
    std::wstring relative;
    if (RelativeBelow(proposal, rootParent, relative)) proposal = relative;
    return proposal;
}

std::wstring RelativeForm(const std::wstring& path, const std::wstring& rootParent) {
    std::wstring relative;
    return RelativeBelow(path, rootParent, relative) ? relative : path;
}

std::wstring StartPath(const std::wstring& path, const std::wstring& rootParent) {
    if (rootParent.empty() || !::PathIsRelativeW(path.c_str())) return path;
    std::wstring start = rootParent;
    if (!path.empty() && !Append(start, path)) return {};
    return start;
}

std::wstring DeepestExistingFolder(const std::wstring& start) {
    if (start.empty() || start.size() >= kPathBuffer) return {};
    wchar_t buffer[kPathBuffer] = {};
    start.copy(buffer, start.size());
    for (;;) {
        if (::PathIsDirectoryW(buffer)) return buffer;
        if (!::PathRemoveFileSpecW(buffer) || buffer[0] == L'\0') return {};
    }
}

TypedPathCheck CheckTypedPath(const std::wstring& text, const std::wstring& rootParent) {
    if (text.size() >= kPathBuffer) return RefuseHresult(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    wchar_t buffer[kPathBuffer] = {};
    text.copy(buffer, text.size());
    ::PathRemoveBlanksW(buffer);
    ::PathRemoveBackslashW(buffer);
    if (buffer[0] != L'\0' && buffer[1] == L':' && buffer[2] == L'\0') {
        buffer[2] = L'\\';
        buffer[3] = L'\0';
    }
    if (buffer[0] == L'\0') {
        const DWORD length = ::GetCurrentDirectoryW(kPathBuffer, buffer);
        if (length == 0) return Refuse(LastErrorOr(ERROR_BAD_PATHNAME));
        if (length >= kPathBuffer) return RefuseHresult(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    }

    wchar_t qualified[kPathBuffer] = {};
    DWORD length = 0;
    {
        // A relative text names a folder below the root parent. It is read
        // against the current folder only: a search along the program's
        // folder and the system folders would turn "Programs" or "system32"
        // into some other folder of that name.
        CurrentFolderSwitch current;
        if (!rootParent.empty()) {
            if (DWORD error = current.Enter(rootParent)) return Refuse(error);
        }
        length = ::GetFullPathNameW(buffer, kPathBuffer, qualified, nullptr);
    }
    if (length == 0 || length >= kPathBuffer) return Refuse(ERROR_BAD_PATHNAME);
    const std::wstring result = qualified;
    if (!rootParent.empty() && !IsAtOrBelow(rootParent, WithoutTrailingBackslash(Canonical(result)))) {
        return Refuse(ERROR_BAD_PATHNAME);
    }
    for (size_t i = 0; i < result.size(); ++i) {
        const wchar_t c = result[i];
        if (c == L'\\') continue;
        if (c == L':' && i == 1) continue;  // the drive's colon
        if (!IsNameCharacter(c)) return Refuse(ERROR_BAD_PATHNAME);
    }
    return TypedPathCheck{{}, result};
}

std::wstring InitialPath(const std::wstring& initialFolder, const std::wstring& rootFolder) {
    std::wstring path = initialFolder;
    if (::PathIsRelativeW(path.c_str())) path.clear();
    if (path.empty()) path = rootFolder;
    if (!path.empty() && path.back() == L':') path += L'\\';
    return path;
}

}  // namespace ui
