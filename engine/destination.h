#pragma once
// Destination folders of archive entries: the placeholder tokens that name
// folders of the target machine, and the shared folders below the machine's
// common folders that are opened to all users when a file is written there.

#include "engine/payload_format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

using qu::payload::FolderPlaceholder;

// A shell folder by its CSIDL; empty when the system has none.
using ShellFolderLookup = std::function<std::wstring(int csidl)>;

// Gives the Users group the access mask on a file or folder with the ACE
// inheritance flags; raises on failure (the caller ignores the failure).
using GrantAccessFunction = std::function<void(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags)>;

// GrantUsersAccess of the security helpers, as a GrantAccessFunction.
void GrantUsersAccessToFolder(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags);

// Full access, inherited by files and subfolders.
constexpr std::uint32_t kSharedFolderAccessMask = 0x1F01FF;   // FILE_ALL_ACCESS
constexpr std::uint32_t kSharedFolderAceFlags = 3;            // OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE

// CSIDL values of the tokens (shlobj.h gives the same numbers).
namespace csidl {
constexpr int kDesktopDirectory = 0x10;
constexpr int kPersonal = 0x05;
constexpr int kAppData = 0x1A;
constexpr int kCommonDesktopDirectory = 0x19;
constexpr int kCommonAppData = 0x23;
constexpr int kWindows = 0x24;
constexpr int kSystem = 0x25;
constexpr int kProgramFiles = 0x26;
constexpr int kProgramFilesCommon = 0x2B;
constexpr int kCommonDocuments = 0x2E;
}  // namespace csidl

// The shell folder lookup of the setup program: SHGetFolderPathW (current
// value, the folder is not created) with the active window's owner as
// parent window. Empty when the system gives no folder.
std::wstring ShellFolderPath(int csidl);

// Joins a name to a folder with one separator between ("" + name = name).
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

struct SharedFolder {
    std::wstring path;
    bool granted = false;
};

// Resolves the destinations of one extraction and remembers the shared
// folders they reach.
class DestinationResolver {
public:
    DestinationResolver(std::wstring installFolder, std::wstring samplesFolder, std::wstring temporaryFolder,
                         ShellFolderLookup shellFolder = ShellFolderPath, GrantAccessFunction grant = {});

    // The folder a destination names on this machine. A first element in
    // angle brackets must be one of the thirteen tokens; any other
    // destination is returned unchanged. Raises std::system_error with code
    // 7 of compress_category() for an unknown token, or when the token's
    // folder is empty (a shell folder that the system does not give even
    // through its fallback, or an empty installation folder).
    std::wstring ResolveDestination(const std::wstring& destination);

    // Opens to all users, once per extraction, each remembered shared
    // folder that is folder itself or one of its existing parents. Called
    // with the parent folder of each file about to be written. Never raises.
    void GrantSharedFolderAccess(const std::wstring& folder) noexcept;

    const std::vector<SharedFolder>& sharedFolders() const { return shared_; }

private:
    std::wstring ShellFolder(int csidl, int fallback) const;
    void AddShared(const std::wstring& path);

    std::wstring installFolder_;
    std::wstring samplesFolder_;
    std::wstring temporaryFolder_;
    ShellFolderLookup shellFolder_;
    GrantAccessFunction grant_;
    std::vector<SharedFolder> shared_;
};

}  // namespace engine
