#pragma once
// Destination folders of archive entries: the placeholder tokens that name
// folders of the target machine, and the shared folders below the machine's
// common folders that are opened to all users when a file is written there.

#include "formats/payload_table.h"
#include "winutil/handles.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

using formats::payload::FolderPlaceholder;

// A shell folder by its CSIDL; empty when the system has none.
using ShellFolderLookup = std::function<std::wstring(int csidl)>;

// Gives the Users group the access mask on a file or folder with the ACE
// inheritance flags; raises on failure (the caller ignores the failure).
using GrantAccessFunction = std::function<void(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags)>;

// What the file system says about one path, as plain data: the rules below
// decide on it, the probe reads it from a handle opened without following a
// final link.
struct PlaceFacts {
    bool exists = false;
    bool directory = false;
    // A link, junction or mount point; also a path whose handle leads
    // elsewhere (how Wine shows a link).
    bool reparsePoint = false;
    std::uint32_t links = 1;   // hard links of a file
    bool trustedOwner = true;  // Administrators, SYSTEM, TrustedInstaller or this program
};
using PlaceProbe = std::function<PlaceFacts(const std::wstring& path)>;

// The facts of a path on this machine. A path that exists but cannot be
// opened counts as a link (it cannot be shown not to be one).
PlaceFacts ProbePlace(const std::wstring& path);
// The same without the hard links and the owner (left at their defaults):
// enough to tell a link.
PlaceFacts ProbeLink(const std::wstring& path);

// Opens a folder without following a link and, when it is a plain folder
// (no link, no junction, its handle leads where its path says), returns the
// handle with its facts: the handle shares reading only, so while it is
// open no other handle can rename, remove or write the folder (replace it,
// or make it a junction), and what lies below it is reached through it. Any
// other place gives its facts and an empty handle.
struct HeldFolder {
    PlaceFacts facts;
    winutil::FileHandle handle;
};
HeldFolder HoldPlainFolder(const std::wstring& path);

// The first path, among the prefixes of path that lie below base (base
// itself excluded, path itself included), that exists and is a link; empty
// when there is none. Writing through such a link would place files, and
// grant access, wherever it points. pathFound, when given, tells whether
// the probes found path itself (false when an element of it is missing);
// it is left as it is when path is not below base or a link was found.
std::wstring FirstLinkBelow(const std::wstring& base, const std::wstring& path, const PlaceProbe& probe,
                            std::optional<bool>* pathFound = nullptr);

// Why Users must not be granted access to this object; nullptr when they
// may. A link, a file where a folder is meant (and the reverse), a file
// with more than one hard link (the grant would reach the other names too),
// an owner that is not trusted (someone prepared it for the grant).
const char* RefuseGrant(const PlaceFacts& facts, bool folder);

// Gives Users the mask on a file or folder through a handle opened without
// following links, after RefuseGrant accepted what that handle is. An
// inherit-only grant on a folder also gives Users read and execute on the
// folder itself (winutil::kSharedFolderSelf). Raises std::system_error
// (ERROR_CANT_ACCESS_FILE for a refusal).
void GrantUsersAccessSafely(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags);

// GrantUsersAccessSafely for folders, as a GrantAccessFunction.
void GrantUsersAccessToFolder(const std::wstring& path, std::uint32_t mask, std::uint32_t aceFlags);

// Full access on the files inside only (inherit-only entry); the grant adds
// read and execute on the folder itself (GrantUsersAccessSafely), so that
// no other user can rename the folder or turn it into a link.
constexpr std::uint32_t kSharedFolderAccessMask = 0x1F01FF;   // FILE_ALL_ACCESS
constexpr std::uint32_t kSharedFolderAceFlags = 9;            // OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE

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

struct SharedFolder {
    std::wstring path;
    bool granted = false;
};

// Resolves the destinations of one extraction and remembers the shared
// folders they reach.
class DestinationResolver {
public:
    DestinationResolver(std::wstring installFolder, std::wstring samplesFolder, std::wstring temporaryFolder,
                         ShellFolderLookup shellFolder = ShellFolderPath, GrantAccessFunction grant = {},
                         PlaceProbe probe = {});

    // The folder a destination names on this machine. A first element in
    // angle brackets must be one of the thirteen tokens; any other
    // destination is returned unchanged. Raises std::system_error with code
    // 7 of compress_category() for an unknown token, or when the token's
    // folder is empty (a shell folder that the system does not give even
    // through its fallback, or an empty installation folder), for an
    // existing link below the token's folder, and for an existing shared
    // folder whose owner is not trusted (first installations create those
    // folders themselves).
    std::wstring ResolveDestination(const std::wstring& destination);

    // Checks again, just before a file is written, that no element below
    // its destination's base folder, the file included, has become a link.
    // Raises code 7 of compress_category(). With the machine's own probe
    // (none given), each folder found plain is held open (HoldPlainFolder)
    // until the resolver is destroyed and is not looked at again; the file
    // itself is looked at every time. A probe given is asked every time.
    // Returns whether something is at filePath: the probe of the file
    // itself says so, and only a destination this resolver did not give
    // (no known base) is looked up for it.
    bool CheckPlace(const std::wstring& filePath);

    // The folders held open so far.
    std::size_t heldFolders() const { return held_.size(); }
    // The handle of a held folder (the path it was checked under); null
    // when that folder is not held.
    HANDLE HeldFolderHandle(const std::wstring& folder) const;

    // Opens to all users, once per extraction, each remembered shared
    // folder that is folder itself or one of its existing parents. Called
    // with the parent folder of each file about to be written. Never raises.
    void GrantSharedFolderAccess(const std::wstring& folder) noexcept;

    const std::vector<SharedFolder>& sharedFolders() const { return shared_; }

private:
    std::wstring ShellFolder(int csidl, int fallback) const;
    void AddShared(const std::wstring& path);
    void RefuseLinks(const std::wstring& base, const std::wstring& path, std::optional<bool>* pathFound = nullptr);
    void RefuseForeignShared(const std::wstring& folder);
    PlaceFacts LinkFacts(const std::wstring& path);

    std::wstring installFolder_;
    std::wstring samplesFolder_;
    std::wstring temporaryFolder_;
    ShellFolderLookup shellFolder_;
    GrantAccessFunction grant_;
    // The facts of a place (empty probe given: ProbePlace), and those a
    // link check needs (ProbeLink); a probe given serves both.
    PlaceProbe probe_;
    PlaceProbe linkProbe_;
    // No probe given: folders found plain are held (HoldPlainFolder).
    bool holdFolders_;
    std::vector<SharedFolder> shared_;
    // Each resolved folder with the base folder of its token.
    std::map<std::wstring, std::wstring> bases_;
    // Each destination already resolved, with its folder.
    std::map<std::wstring, std::wstring> resolved_;
    // The folders held open, by the path they were checked under, with the
    // long absolute form of that path once a file in it was looked at.
    struct Held {
        winutil::FileHandle handle;
        std::wstring comparable;
    };
    std::map<std::wstring, Held> held_;
};

}  // namespace engine
