#include "engine/destination.h"

#include "engine/compress_error.h"
#include "formats/path_text.h"
#include "winutil/file_checks.h"
#include "winutil/files.h"
#include "winutil/handles.h"
#include "winutil/paths.h"
#include "winutil/security.h"
#include "winutil/system_error.h"

#include <windows.h>
#include <shlobj.h>

#include <cwctype>
#include <string_view>

namespace engine {

using formats::path::IsSeparator;
using formats::path::WithoutTrailingSeparators;

namespace {

// The facts of path; its hard links and owner only when asked for (reading
// the owner is the costly part, and a link check needs neither).
PlaceFacts Probe(const std::wstring& path, bool linksAndOwner) {
    PlaceFacts facts;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return facts;
        facts.exists = true;
        facts.reparsePoint = true;
        return facts;
    }
    facts.exists = true;
    facts.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    winutil::FileHandle handle(winutil::OpenNoFollow(path, FILE_READ_ATTRIBUTES | READ_CONTROL,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!handle) {
        facts.reparsePoint = true;
        return facts;
    }
    try {
        const winutil::HandleFacts seen = winutil::QueryHandle(handle.get(), path);
        facts.directory = (seen.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.reparsePoint = facts.reparsePoint || seen.reparsePoint || !seen.samePath;
        if (linksAndOwner) {
            facts.links = seen.links;
            facts.trustedOwner = winutil::HasTrustedOwner(handle.get());
        }
    } catch (...) {
        facts.reparsePoint = true;
    }
    return facts;
}

}  // namespace

PlaceFacts ProbePlace(const std::wstring& path) { return Probe(path, true); }

PlaceFacts ProbeLink(const std::wstring& path) { return Probe(path, false); }

namespace {

std::wstring Folded(std::wstring path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) path = L"\\\\" + path.substr(8);
    else if (path.compare(0, 4, L"\\\\?\\") == 0) path.erase(0, 4);
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towupper(c));
    return WithoutTrailingSeparators(std::move(path));
}

// ProbeLink for a file whose folder is held and whose folder's long form
// is known: the handle's final path must be that folder and the file's
// name. A final path that differs otherwise (a short name given) goes
// through the full comparison.
PlaceFacts FileInHeldFolder(const std::wstring& path, const std::wstring& comparableFolder) {
    winutil::FileHandle handle(winutil::OpenNoFollow(path, FILE_READ_ATTRIBUTES,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!handle) return ProbeLink(path);
    PlaceFacts facts;
    facts.exists = true;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        facts.reparsePoint = true;
        return facts;
    }
    facts.directory = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (facts.reparsePoint) return facts;
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetFinalPathNameByHandleW(handle.get(), buffer, MAX_PATH + 1, FILE_NAME_NORMALIZED);
    if (n > 0 && n <= MAX_PATH &&
        Folded(std::wstring(buffer, n)) == Folded(comparableFolder + L"\\" + winutil::FileName(path)))
        return facts;
    return ProbeLink(path);
}

}  // namespace

HeldFolder HoldPlainFolder(const std::wstring& path) {
    HeldFolder held;
    // Reading the listing takes part in sharing (attribute access alone
    // would not). Shared for reading only: a rename or a removal (delete
    // access) is refused while the handle is open, and so is an open for
    // writing, which turning an empty folder into a junction needs. Files
    // and folders are still made inside it.
    winutil::FileHandle handle(winutil::OpenNoFollow(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                     FILE_SHARE_READ));
    if (!handle) {
        // Someone holds it with delete access, or it is not there: the
        // facts without holding it.
        held.facts = ProbeLink(path);
        return held;
    }
    held.facts.exists = true;
    try {
        const winutil::HandleFacts seen = winutil::QueryHandle(handle.get(), path);
        held.facts.directory = (seen.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        held.facts.reparsePoint = seen.reparsePoint || !seen.samePath;
    } catch (...) {
        held.facts.reparsePoint = true;
        return held;
    }
    if (held.facts.directory && !held.facts.reparsePoint) held.handle = std::move(handle);
    return held;
}

std::wstring FirstLinkBelow(const std::wstring& base, const std::wstring& path, const PlaceProbe& probe,
                            std::optional<bool>* pathFound) {
    const std::wstring b = WithoutTrailingSeparators(base);
    if (path.size() <= b.size() || (!IsSeparator(path[b.size()]) && !IsSeparator(b.back()))) return {};
    for (std::size_t k = 0; k < b.size(); ++k) {
        const bool same = std::towupper(path[k]) == std::towupper(b[k]) || (IsSeparator(path[k]) && IsSeparator(b[k]));
        if (!same) return {};  // not below the base: not the rule's business
    }
    std::size_t i = b.size();
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) ++i;
        const std::size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (i == start) break;
        const std::wstring prefix = path.substr(0, i);
        const PlaceFacts facts = probe(prefix);
        if (!facts.exists) {
            if (pathFound) *pathFound = false;
            return {};  // nothing below a missing folder exists either
        }
        if (facts.reparsePoint) return prefix;
    }
    if (pathFound) *pathFound = true;
    return {};
}

const char* RefuseGrant(const PlaceFacts& facts, bool folder) {
    if (!facts.exists) return "it does not exist";
    if (facts.reparsePoint) return "it is a link";
    if (facts.directory != folder) return folder ? "it is not a folder" : "it is not a file";
    if (!folder && facts.links > 1) return "the file has more than one name (hard links)";
    if (!facts.trustedOwner) return "its owner is not an administrator";
    return nullptr;
}

void GrantUsersAccessSafely(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags) {
    winutil::FileHandle handle(winutil::OpenNoFollow(path, FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!handle) winutil::ThrowLastError("cannot open for granting access");
    const winutil::HandleFacts seen = winutil::QueryHandle(handle.get(), path);
    PlaceFacts facts;
    facts.exists = true;
    facts.directory = (seen.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = seen.reparsePoint || !seen.samePath;
    facts.links = seen.links;
    facts.trustedOwner = winutil::HasTrustedOwner(handle.get());
    const bool folder = (aceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0 || facts.directory;
    if (const char* why = RefuseGrant(facts, folder))
        winutil::ThrowWin32(ERROR_CANT_ACCESS_FILE, why);
    if (facts.directory && (aceFlags & INHERIT_ONLY_ACE))
        winutil::GrantUsersAccess(handle.get(), {winutil::kSharedFolderSelf, {mask, static_cast<BYTE>(aceFlags)}});
    else
        winutil::GrantUsersAccess(handle.get(), mask, static_cast<BYTE>(aceFlags));
}

void GrantUsersAccessToFolder(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags) {
    GrantUsersAccessSafely(path, mask, aceFlags);
}

namespace {

using formats::payload::FirstElement;
using formats::payload::IsBracketed;
using formats::payload::PlaceholderIndex;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide strings");

std::u16string_view View(const std::wstring& s) {
    return {reinterpret_cast<const char16_t*>(s.data()), s.size()};
}

std::wstring Wide(std::u16string_view s) { return {reinterpret_cast<const wchar_t*>(s.data()), s.size()}; }

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

BOOL CALLBACK TakeFirstWindow(HWND window, LPARAM found) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The parent for shell calls: the last active popup of the root owner of the
// active window, or of a window of this thread.
HWND OwnerWindow() {
    HWND window = ::GetActiveWindow();
    if (window == nullptr) ::EnumThreadWindows(::GetCurrentThreadId(), TakeFirstWindow, reinterpret_cast<LPARAM>(&window));
    if (window == nullptr) return nullptr;
    HWND root = ::GetAncestor(window, GA_ROOTOWNER);
    if (root == nullptr) root = window;
    return ::GetLastActivePopup(root);
}

bool IsSharedToken(int index) {
    const auto token = static_cast<FolderPlaceholder>(index);
    return token == FolderPlaceholder::CommonData || token == FolderPlaceholder::CommonDocuments ||
           token == FolderPlaceholder::CommonDesktop;
}

}  // namespace

std::wstring ShellFolderPath(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    // The status is not examined: a non-empty buffer is the answer.
    ::SHGetFolderPathW(OwnerWindow(), csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    buffer[MAX_PATH - 1] = L'\0';
    return buffer;
}

DestinationResolver::DestinationResolver(std::wstring installFolder, std::wstring samplesFolder,
                                         std::wstring temporaryFolder, ShellFolderLookup shellFolder,
                                         GrantAccessFunction grant, PlaceProbe probe)
    : installFolder_(std::move(installFolder)),
      samplesFolder_(std::move(samplesFolder)),
      temporaryFolder_(std::move(temporaryFolder)),
      shellFolder_(shellFolder ? std::move(shellFolder) : ShellFolderLookup(ShellFolderPath)),
      grant_(std::move(grant)),
      probe_(probe ? probe : PlaceProbe(ProbePlace)),
      linkProbe_(probe ? probe : PlaceProbe(ProbeLink)),
      holdFolders_(!probe) {}

std::wstring DestinationResolver::ShellFolder(int csidl, int fallback) const {
    std::wstring folder = shellFolder_(csidl);
    if (folder.empty() && fallback != 0) folder = shellFolder_(fallback);
    if (folder.empty())
        ThrowRefusal(destination_refusal::no_folder, "no shell folder " + std::to_string(csidl) + " on this system");
    return folder;
}

void DestinationResolver::AddShared(const std::wstring& path) {
    for (const auto& listed : shared_)
        if (winutil::SamePath(listed.path, path)) return;
    shared_.push_back({path, false});
}

std::wstring DestinationResolver::ResolveDestination(const std::wstring& destination) {
    // Many files share a folder: each destination is resolved and checked
    // once (the table is read in one go, before any file is written).
    const auto known = resolved_.find(destination);
    if (known != resolved_.end()) return known->second;
    const std::u16string_view d = View(destination);
    const std::u16string_view first = FirstElement(d);
    // No elements, or a folder of its own (the table admits only a drive
    // root there): no link below the drive's root.
    if (!IsBracketed(first)) {
        if (destination.size() >= 3 && destination[1] == L':' && IsSeparator(destination[2])) {
            const std::wstring root = destination.substr(0, 3);
            RefuseLinks(root, destination);
            bases_.emplace(WithoutTrailingSeparators(destination), root);
        }
        resolved_.emplace(destination, destination);
        return destination;
    }

    const int index = PlaceholderIndex(first);
    if (index < 0)
        ThrowRefusal(destination_refusal::unknown_placeholder, "unknown placeholder in a destination folder");

    std::wstring base;
    switch (static_cast<FolderPlaceholder>(index)) {
        case FolderPlaceholder::InstallPath: base = installFolder_; break;
        case FolderPlaceholder::Temporary: base = temporaryFolder_.empty() ? installFolder_ : temporaryFolder_; break;
        case FolderPlaceholder::SamplePath:
            // The samples folder lies below the desktop: checked (and held)
            // from the desktop down, like the rest of the destination.
            base = winutil::IsFullyQualified(samplesFolder_)
                       ? samplesFolder_
                       : ShellFolder(csidl::kCommonDesktopDirectory, csidl::kDesktopDirectory);
            break;
        case FolderPlaceholder::ProgramFiles: base = ShellFolder(csidl::kProgramFiles, 0); break;
        case FolderPlaceholder::ProgramCommon: base = ShellFolder(csidl::kProgramFilesCommon, 0); break;
        case FolderPlaceholder::CommonData: base = ShellFolder(csidl::kCommonAppData, csidl::kAppData); break;
        case FolderPlaceholder::UserData: base = ShellFolder(csidl::kAppData, 0); break;
        case FolderPlaceholder::CommonDocuments: base = ShellFolder(csidl::kCommonDocuments, csidl::kPersonal); break;
        case FolderPlaceholder::Documents: base = ShellFolder(csidl::kPersonal, 0); break;
        case FolderPlaceholder::CommonDesktop:
            base = ShellFolder(csidl::kCommonDesktopDirectory, csidl::kDesktopDirectory);
            break;
        case FolderPlaceholder::Desktop: base = ShellFolder(csidl::kDesktopDirectory, 0); break;
        case FolderPlaceholder::WinDir: base = ShellFolder(csidl::kWindows, 0); break;
        case FolderPlaceholder::System: base = ShellFolder(csidl::kSystem, 0); break;
    }
    // An empty folder would make the rest a path relative to the current
    // folder: never write there.
    if (base.empty())
        ThrowRefusal(destination_refusal::no_folder, "the folder of a destination placeholder is empty");

    const bool shared = IsSharedToken(index);
    const std::wstring root = base;
    if (static_cast<FolderPlaceholder>(index) == FolderPlaceholder::SamplePath && !samplesFolder_.empty() &&
        !winutil::IsFullyQualified(samplesFolder_)) {
        base = formats::path::Join(base, samplesFolder_);
        AddShared(base);
        RefuseForeignShared(base);
    }
    std::size_t i = first.size();
    while (i < d.size()) {
        while (i < d.size() && IsSeparator(d[i])) ++i;
        const std::size_t start = i;
        while (i < d.size() && !IsSeparator(d[i])) ++i;
        if (i == start) continue;
        base = formats::path::Join(base, Wide(d.substr(start, i - start)));
        if (shared) {
            AddShared(base);
            RefuseForeignShared(base);
        }
    }
    RefuseLinks(root, base);
    bases_.emplace(WithoutTrailingSeparators(base), root);
    resolved_.emplace(destination, base);
    return base;
}

void DestinationResolver::RefuseForeignShared(const std::wstring& folder) {
    // A folder below a shared root that is already there was made by
    // whoever got there first: opening it to all users would hand out a
    // folder someone else prepared.
    const PlaceFacts facts = probe_(folder);
    if (facts.exists && !facts.reparsePoint && !facts.trustedOwner)
        ThrowRefusal(destination_refusal::foreign_shared_folder,
                     "a shared folder was prepared by another user: " + Narrow(folder));
}

HANDLE DestinationResolver::HeldFolderHandle(const std::wstring& folder) const {
    const auto found = held_.find(WithoutTrailingSeparators(folder));
    return found == held_.end() ? nullptr : found->second.handle.get();
}

PlaceFacts DestinationResolver::LinkFacts(const std::wstring& path) {
    if (!holdFolders_) return linkProbe_(path);
    if (held_.count(path) != 0) {
        PlaceFacts plain;
        plain.exists = true;
        plain.directory = true;
        return plain;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PlaceFacts{};
        return ProbeLink(path);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ProbeLink(path);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A file, looked at each time; in a held folder its handle's final
        // path need only be compared with the folder's known long form.
        const auto folder = held_.find(WithoutTrailingSeparators(winutil::ParentFolder(path)));
        if (folder == held_.end()) return ProbeLink(path);
        if (folder->second.comparable.empty()) folder->second.comparable = winutil::ComparablePath(folder->first);
        return FileInHeldFolder(path, folder->second.comparable);
    }
    HeldFolder folder = HoldPlainFolder(path);
    if (folder.handle) held_.emplace(path, Held{std::move(folder.handle), {}});
    return folder.facts;
}

void DestinationResolver::RefuseLinks(const std::wstring& base, const std::wstring& path,
                                      std::optional<bool>* pathFound) {
    const std::wstring link =
        FirstLinkBelow(base, path, [this](const std::wstring& p) { return LinkFacts(p); }, pathFound);
    if (!link.empty())
        ThrowRefusal(destination_refusal::link, "a destination folder is a link: " + Narrow(link));
}

bool DestinationResolver::CheckPlace(const std::wstring& filePath) {
    const auto found = bases_.find(WithoutTrailingSeparators(winutil::ParentFolder(filePath)));
    if (found == bases_.end()) return winutil::Exists(filePath);
    std::optional<bool> pathFound;
    RefuseLinks(found->second, filePath, &pathFound);
    // The probes looked at the file itself (or at a missing folder above
    // it): not looked up again.
    return pathFound ? *pathFound : winutil::Exists(filePath);
}

void DestinationResolver::GrantSharedFolderAccess(const std::wstring& folder) noexcept {
    for (auto& entry : shared_) {
        if (entry.granted) continue;
        try {
            std::wstring x = folder;
            for (;;) {
                // Following links, as the grant itself does: the grant
                // refuses what is not a plain folder.
                const DWORD attributes = ::GetFileAttributesW(x.c_str());
                if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
                if (winutil::SamePath(x, entry.path)) {
                    entry.granted = true;
                    if (grant_) grant_(x, kSharedFolderAccessMask, kSharedFolderAceFlags);
                    break;
                }
                std::wstring parent = winutil::ParentFolder(x);
                if (parent.size() >= x.size()) break;
                x = std::move(parent);
            }
        } catch (...) {
            // A failed grant leaves the folder's inherited permissions.
        }
    }
}

}  // namespace engine
