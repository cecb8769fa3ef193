#include "engine/destination.h"

#include "engine/compress_error.h"
#include "winutil/paths.h"
#include "winutil/security.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <string_view>

namespace engine {

void GrantUsersAccessToFolder(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags) {
    winutil::GrantUsersAccess(path, mask, static_cast<BYTE>(aceFlags));
}

namespace {

using qu::payload::FirstElement;
using qu::payload::IsBracketed;
using qu::payload::IsSeparator;
using qu::payload::PlaceholderIndex;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide strings");

std::u16string_view View(const std::wstring& s) {
    return {reinterpret_cast<const char16_t*>(s.data()), s.size()};
}

std::wstring Wide(std::u16string_view s) { return {reinterpret_cast<const wchar_t*>(s.data()), s.size()}; }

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

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty()) return name;
    if (IsSeparator(folder.back())) return folder + name;
    return folder + L"\\" + name;
}

DestinationResolver::DestinationResolver(std::wstring installFolder, std::wstring samplesFolder,
                                         std::wstring temporaryFolder, ShellFolderLookup shellFolder,
                                         GrantAccessFunction grant)
    : installFolder_(std::move(installFolder)),
      samplesFolder_(std::move(samplesFolder)),
      temporaryFolder_(std::move(temporaryFolder)),
      shellFolder_(shellFolder ? std::move(shellFolder) : ShellFolderLookup(ShellFolderPath)),
      grant_(std::move(grant)) {}

std::wstring DestinationResolver::ShellFolder(int csidl, int fallback) const {
    std::wstring folder = shellFolder_(csidl);
    if (folder.empty() && fallback != 0) folder = shellFolder_(fallback);
    if (folder.empty())
        ThrowCompressError(compress_errc::unexpected_error,
                           "no shell folder " + std::to_string(csidl) + " on this system");
    return folder;
}

void DestinationResolver::AddShared(const std::wstring& path) {
    for (const auto& listed : shared_)
        if (winutil::SamePath(listed.path, path)) return;
    shared_.push_back({path, false});
}

std::wstring DestinationResolver::ResolveDestination(const std::wstring& destination) {
    const std::u16string_view d = View(destination);
    const std::u16string_view first = FirstElement(d);
    // No elements, or an ordinary absolute or relative folder.
    if (!IsBracketed(first)) return destination;

    const int index = PlaceholderIndex(first);
    if (index < 0)
        ThrowCompressError(compress_errc::unexpected_error, "unknown placeholder in a destination folder");

    std::wstring base;
    switch (static_cast<FolderPlaceholder>(index)) {
        case FolderPlaceholder::InstallPath: base = installFolder_; break;
        case FolderPlaceholder::Temporary: base = temporaryFolder_.empty() ? installFolder_ : temporaryFolder_; break;
        case FolderPlaceholder::SamplePath:
            if (samplesFolder_.empty()) {
                base = ShellFolder(csidl::kCommonDesktopDirectory, csidl::kDesktopDirectory);
            } else if (winutil::IsFullyQualified(samplesFolder_)) {
                base = samplesFolder_;
            } else {
                base = JoinPath(ShellFolder(csidl::kCommonDesktopDirectory, csidl::kDesktopDirectory), samplesFolder_);
                AddShared(base);
            }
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
        ThrowCompressError(compress_errc::unexpected_error, "the folder of a destination placeholder is empty");

    const bool shared = IsSharedToken(index);
    std::size_t i = first.size();
    while (i < d.size()) {
        while (i < d.size() && IsSeparator(d[i])) ++i;
        const std::size_t start = i;
        while (i < d.size() && !IsSeparator(d[i])) ++i;
        if (i == start) continue;
        base = JoinPath(base, Wide(d.substr(start, i - start)));
        if (shared) AddShared(base);
    }
    return base;
}

void DestinationResolver::GrantSharedFolderAccess(const std::wstring& folder) noexcept {
    for (auto& entry : shared_) {
        if (entry.granted) continue;
        try {
            std::wstring x = folder;
            for (;;) {
                std::error_code ec;
                if (!std::filesystem::is_directory(std::filesystem::path(x), ec)) break;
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
