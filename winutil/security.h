#pragma once
// Administrator check, token privileges and access lists. Failures (except
// SetPrivilege's) raise std::system_error carrying an HRESULT in
// hresult_category(): E_OUTOFMEMORY, E_INVALIDARG for an invalid SID,
// HRESULT_FROM_WIN32 of a failed call.

#include "winutil/handles.h"

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

namespace winutil {

// A zeroed buffer holding an ACL.
class AclBuffer {
public:
    AclBuffer() = default;
    explicit AclBuffer(std::size_t size);  // raises E_OUTOFMEMORY
    PACL get() const noexcept { return reinterpret_cast<PACL>(bytes_.get()); }
    std::size_t size() const noexcept { return size_; }

private:
    std::unique_ptr<BYTE[]> bytes_;
    std::size_t size_ = 0;
};

// One entry for Users: its access mask and ACE flags.
struct UsersAce {
    DWORD mask;
    BYTE flags;
};

// An absolute security descriptor with a DACL of its own.
class OwnedSecurityDescriptor {
public:
    OwnedSecurityDescriptor() = default;
    PSECURITY_DESCRIPTOR get() noexcept { return &descriptor_; }
    PACL dacl() const noexcept { return dacl_.get(); }

private:
    friend OwnedSecurityDescriptor UsersAccessDescriptor(PSECURITY_DESCRIPTOR, std::initializer_list<UsersAce>);
    SECURITY_DESCRIPTOR descriptor_{};
    AclBuffer dacl_;
};

// The caller's effective token belongs to Administrators (elevated only,
// under User Account Control).
bool IsUserAdministrator();

// Switches a privilege of the process token on or off. False on any
// failure, a privilege the token lacks included; never raises.
bool SetPrivilege(const std::wstring& name, bool enable) noexcept;

// The descriptor GrantUsersAccess writes, from the object's current one: the
// explicit entries, then one entry granting Users the mask with the given ACE
// flags, then the inherited entries; earlier Users entries are dropped; the
// DACL's protection and automatic inheritance are carried over. An absent or
// null DACL counts as empty.
OwnedSecurityDescriptor UsersAccessDescriptor(PSECURITY_DESCRIPTOR current, DWORD mask, BYTE aceFlags);

// The same with several Users entries, in the order given, where the
// explicit entries end.
OwnedSecurityDescriptor UsersAccessDescriptor(PSECURITY_DESCRIPTOR current, std::initializer_list<UsersAce> entries);

// The Users entries of a folder opened to all users: read and execute on
// the folder itself and its subfolders (nobody else may write the folder's
// attributes, which is all that turning an empty folder into a mount point
// takes, nor rename or remove it), full access on the files inside only
// (inherit-only entries).
constexpr UsersAce kSharedFolderSelf{FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, CONTAINER_INHERIT_ACE};
constexpr UsersAce kSharedFolderFiles{FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE};

// Gives Users access to a file or folder (see UsersAccessDescriptor).
// Returns true; failures raise.
bool GrantUsersAccess(const std::wstring& path, DWORD mask, BYTE aceFlags);

// The same through an open handle (opened with READ_CONTROL and WRITE_DAC):
// GetSecurityInfo, then SetSecurityInfo with the DACL's protection kept.
// Granting through the handle that was checked leaves no time to swap the
// object. Returns true; failures raise.
bool GrantUsersAccess(HANDLE object, DWORD mask, BYTE aceFlags);
// The same with several Users entries (see UsersAccessDescriptor).
bool GrantUsersAccess(HANDLE object, std::initializer_list<UsersAce> entries);

// The access list the setup program gives an installation folder it
// creates, as SDDL: protected (nothing inherited from the parent),
// Administrators and SYSTEM full access, Users read and execute, all
// inherited by files and subfolders.
extern const wchar_t kInstallationFolderSddl[];
// That access list as a descriptor for CreateDirectoryW.
SecurityDescriptorHandle InstallationFolderDescriptor();

// Whether the token's user also runs programs with fewer rights: the token
// is one half of a split (User Account Control) token whose other half has a
// lower integrity level.
bool UserHasLesserTwin(HANDLE token);

// Whether an owner SID is one an elevated installation may trust with a
// folder it opens to all users: Administrators, SYSTEM, TrustedInstaller,
// or the user of this process's token when no program of that user runs
// with fewer rights (UserHasLesserTwin).
bool IsTrustedOwner(PSID owner);

// The owner of an open file or folder (READ_CONTROL), trusted or not.
// Raises on failure.
bool HasTrustedOwner(HANDLE object);

// Whether an ACE type grants access (plain, compound, object and callback
// allow entries).
bool IsAllowAce(BYTE type);

// Whether the descriptor lets anyone but the trusted owners
// (IsTrustedOwner) create, change or delete what the object holds, or
// change the object's access: an untrusted owner (who may always rewrite
// the access list), or an allow entry of any kind for an untrusted SID with
// a writing right; an absent or null DACL lets everyone. Entries that only
// pass on to children (inherit-only) do not count; deny entries are not
// weighed (the answer errs towards "writable"). A descriptor read without
// its owner is judged on its DACL alone.
// rights: the rights that count, by default every writing one.
constexpr DWORD kWritingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                 FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                 GENERIC_ALL | MAXIMUM_ALLOWED;
// The rights that let one remove, rename or replace a folder's entries
// made by others (adding entries of one's own is not among them).
constexpr DWORD kReplacingRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;
bool LetsOthersWrite(PSECURITY_DESCRIPTOR descriptor, DWORD rights = kWritingRights);

// LetsOthersWrite for an open file or folder (READ_CONTROL), owner and DACL
// read through the handle; true when they cannot be read.
bool ObjectLetsOthersWrite(HANDLE object, DWORD rights = kWritingRights) noexcept;

// LetsOthersWrite for a folder on disk; true when its access list cannot be
// read.
bool FolderLetsOthersWrite(const std::wstring& folder) noexcept;

// The access list of a folder only administrators may change: owner
// Administrators, DACL protected (nothing inherited from the parent), full
// access for SYSTEM and Administrators, passed on to files and subfolders.
constexpr wchar_t kAdministratorsOnlySddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
SecurityDescriptorHandle AdministratorsOnlyDescriptor();

// A DACL with one entry allowing Everyone the mask.
AclBuffer EveryoneAcl(DWORD mask);

// SDDL text of a descriptor's parts, and a descriptor from SDDL text.
std::wstring DescriptorToSddl(PSECURITY_DESCRIPTOR descriptor,
                              SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION);
SecurityDescriptorHandle SddlToDescriptor(const std::wstring& sddl);

}  // namespace winutil
