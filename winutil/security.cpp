/*
 * Builds and inspects Windows security descriptors: well-known SIDs, an ACL granting Everyone,
 * DACLs that add allow entries for the built-in Users group to an object's existing entries, owner
 * trust checks, and a test of whether accounts outside a trusted set may write to an object. Win32
 * failures become HRESULTs raised through ThrowHresult. The noexcept functions answer with a fixed
 * result instead: SetPrivilege false, ObjectLetsOthersWrite and FolderLetsOthersWrite true.
 * UsersAccessDescriptor serves both GrantUsersAccess paths. IsTrustedOwner serves HasTrustedOwner
 * and LetsOthersWrite, which the two noexcept write checks call after reading the object's
 * descriptor.
 */
#include "winutil/security.h"

#include "winutil/system_error.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <new>
#include <vector>

namespace winutil {
namespace {

[[noreturn]] void ThrowLastErrorHresult(const char* what) {
    const DWORD error = ::GetLastError();
    // A last error of 0 would map to S_OK, so E_FAIL stands in for it and a failure code is always
    // raised.
    ThrowHresult(error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error), what);
}

void Check(BOOL result, const char* what) {
    if (!result) ThrowLastErrorHresult(what);
}

enum class WellKnownSidKind { Everyone = 0, Administrators = 1, Users = 2 };

// One well-known SID, owned by a holder that frees it.
SidHandle WellKnownSid(WellKnownSidKind kind) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    SidHandle sid;
    switch (kind) {
    // Everyone is the world authority with a single sub-authority; Administrators and Users are
    // the NT authority with the built-in domain RID followed by the alias RID.
    case WellKnownSidKind::Everyone:
        Check(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, sid.put()),
              "AllocateAndInitializeSid");
        break;
    case WellKnownSidKind::Administrators:
    case WellKnownSidKind::Users:
        Check(::AllocateAndInitializeSid(
                  &nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                  kind == WellKnownSidKind::Users ? DOMAIN_ALIAS_RID_USERS : DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                  0, sid.put()),
              "AllocateAndInitializeSid");
        break;
    }
    return sid;
}

DWORD SidLength(PSID sid) {
    // A null or malformed SID raises E_INVALIDARG before GetLengthSid reads it.
    if (sid == nullptr || !::IsValidSid(sid)) ThrowHresult(E_INVALIDARG, "SID");
    return ::GetLengthSid(sid);
}

// The SID inside an ACE, or null when the ACE is too short to hold one.
PSID AceSid(const ACE_HEADER* header) {
    // Every ACE starts with a 4-byte header and a 4-byte mask. Object ACEs add 4 bytes of flags
    // and a 16-byte GUID for each flag set. With both flags set the SID starts at 44, so a Users
    // SID with 2 sub-authorities needs AceSize of at least 60.
    std::size_t offset = 8;  // header and mask
    switch (header->AceType) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE: {
        if (header->AceSize < 12) return nullptr;
        DWORD flags = 0;
        std::memcpy(&flags, reinterpret_cast<const BYTE*>(header) + 8, sizeof flags);
        offset = 12;
        if (flags & ACE_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
        if (flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) offset += sizeof(GUID);
        break;
    }
    default:
        break;
    }
    // Revision, count, authority: 8 bytes, then 4 per sub-authority.
    if (header->AceSize < offset + 8) return nullptr;
    const BYTE* sid = reinterpret_cast<const BYTE*>(header) + offset;
    // sid[1] is the SID's sub-authority count, so the size check covers the whole SID before
    // IsValidSid or EqualSid read it.
    if (header->AceSize < offset + 8 + 4u * sid[1]) return nullptr;
    return const_cast<BYTE*>(sid);
}

bool IsUsersAce(const ACE_HEADER* header, PSID users) {
    PSID sid = AceSid(header);
    return sid != nullptr && ::IsValidSid(sid) && ::EqualSid(sid, users);
}

}  // namespace

// The () value-initializes the bytes to zero; nothrow new lets a failed allocation raise
// E_OUTOFMEMORY through ThrowHresult.
AclBuffer::AclBuffer(std::size_t size) : bytes_(new (std::nothrow) BYTE[size]()), size_(size) {
    if (!bytes_) ThrowHresult(E_OUTOFMEMORY, "ACL");
}

bool IsUserAdministrator() {
    const SidHandle administrators = WellKnownSid(WellKnownSidKind::Administrators);
    BOOL member = FALSE;
    // With a null token, CheckTokenMembership checks the caller's effective token, so a deny-only
    // Administrators group in a filtered token does not count.
    Check(::CheckTokenMembership(nullptr, administrators.get(), &member), "CheckTokenMembership");
    return member != FALSE;
}

bool SetPrivilege(const std::wstring& name, bool enable) noexcept {
    try {
        KernelHandle token;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
            return false;
        LUID luid{};
        if (!::LookupPrivilegeValueW(nullptr, name.c_str(), &luid)) return false;

        // First switched off, to learn its earlier attributes.
        TOKEN_PRIVILEGES change{};
        change.PrivilegeCount = 1;
        change.Privileges[0].Luid = luid;
        // Attributes 0 turns the privilege off, and previous receives what it was before.
        change.Privileges[0].Attributes = 0;
        TOKEN_PRIVILEGES previous{};
        DWORD previousSize = sizeof previous;
        ::SetLastError(ERROR_SUCCESS);
        // AdjustTokenPrivileges returns TRUE with ERROR_NOT_ALL_ASSIGNED when the token lacks the
        // privilege, which is why the last error is cleared before the call and checked after it.
        if (!::AdjustTokenPrivileges(token.get(), FALSE, &change, DWORD(sizeof previous), &previous, &previousSize) ||
            ::GetLastError() != ERROR_SUCCESS)
            return false;

        // No earlier state means it was off already: start from nothing.
        if (previous.PrivilegeCount == 0) previous.Privileges[0].Attributes = 0;
        // previous becomes a one-entry list holding the earlier attributes with only the enabled
        // bit changed, so other attribute bits survive.
        previous.PrivilegeCount = 1;
        previous.Privileges[0].Luid = luid;
        if (enable)
            previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
        else
            previous.Privileges[0].Attributes &= ~DWORD(SE_PRIVILEGE_ENABLED);
        ::SetLastError(ERROR_SUCCESS);
        // Applies the change, with the same check for a partial success.
        return ::AdjustTokenPrivileges(token.get(), FALSE, &previous, DWORD(0), static_cast<PTOKEN_PRIVILEGES>(nullptr),
                                      static_cast<PDWORD>(nullptr)) &&
               ::GetLastError() == ERROR_SUCCESS;
    } catch (...) {
        return false;
    }
}

OwnedSecurityDescriptor UsersAccessDescriptor(PSECURITY_DESCRIPTOR current, DWORD mask, BYTE aceFlags) {
    return UsersAccessDescriptor(current, {UsersAce{mask, aceFlags}});
}

OwnedSecurityDescriptor UsersAccessDescriptor(PSECURITY_DESCRIPTOR current, std::initializer_list<UsersAce> entries) {
    const SidHandle users = WellKnownSid(WellKnownSidKind::Users);
    const DWORD usersLength = SidLength(users.get());

    BOOL present = FALSE, defaulted = FALSE;
    PACL old = nullptr;
    Check(::GetSecurityDescriptorDacl(current, &present, &old, &defaulted), "GetSecurityDescriptorDacl");
    if (!present) old = nullptr;  // absent and null both count as empty
    ACL_SIZE_INFORMATION info{};
    info.AclBytesInUse = sizeof(ACL);
    if (old != nullptr)
        Check(::GetAclInformation(old, &info, DWORD(sizeof info), AclSizeInformation), "GetAclInformation");

    OwnedSecurityDescriptor result;
    // Each new allow entry takes 8 bytes of header and mask plus the SID: the 16-byte Users SID
    // makes two entries add 48 bytes. Old Users entries are counted in AclBytesInUse but dropped
    // below, so the size is an upper bound.
    const std::size_t size = std::size_t(info.AclBytesInUse) + entries.size() * (8 + std::size_t(usersLength));
    result.dacl_ = AclBuffer(size);
    PACL acl = result.dacl_.get();
    Check(::InitializeAcl(acl, DWORD(size), DWORD(ACL_REVISION)), "InitializeAcl");

    const DWORD count = old != nullptr ? info.AceCount : 0;
    DWORD index = 0;
    // index is shared by both calls, so the second call resumes where the first stopped. Entries
    // for Users are dropped in both passes, so the new ones replace them rather than being added
    // beside them.
    const auto copyUntil = [&](bool stopAtInherited) {
        for (; index < count; ++index) {
            void* ace = nullptr;
            Check(::GetAce(old, index, &ace), "GetAce");
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            if (stopAtInherited && (header->AceFlags & INHERITED_ACE)) return;
            if (IsUsersAce(header, users.get())) continue;
            // MAXDWORD as the position appends at the end, keeping the old entries in their order.
            Check(::AddAce(acl, DWORD(ACL_REVISION), DWORD(MAXDWORD), ace, DWORD(header->AceSize)), "AddAce");
        }
    };
    // The new entries thus land after all explicit entries and before the first inherited one,
    // keeping explicit entries ahead of inherited ones.
    copyUntil(true);  // the explicit entries
    for (const UsersAce& entry : entries) {
        // Entries with inheritance flags need the Ex call; flags 0 uses the plain one.
        if (entry.flags != 0)
            Check(::AddAccessAllowedAceEx(acl, DWORD(ACL_REVISION), DWORD(entry.flags), entry.mask, users.get()),
                  "AddAccessAllowedAceEx");
        else
            Check(::AddAccessAllowedAce(acl, DWORD(ACL_REVISION), entry.mask, users.get()), "AddAccessAllowedAce");
    }
    copyUntil(false);  // the inherited ones

    Check(::InitializeSecurityDescriptor(result.get(), DWORD(SECURITY_DESCRIPTOR_REVISION)),
          "InitializeSecurityDescriptor");
    Check(::SetSecurityDescriptorDacl(result.get(), TRUE, acl, FALSE), "SetSecurityDescriptorDacl");

    // Carry the inheritance state over. Protection and automatic inheritance
    // are independent: a "protected and auto-inherited" DACL stays protected.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    Check(::GetSecurityDescriptorControl(current, &control, &revision), "GetSecurityDescriptorControl");
    SECURITY_DESCRIPTOR_CONTROL bits = 0;
    // Only bits found on the source are set: the mask and the value passed are the same, so
    // nothing is cleared on the new descriptor.
    if (control & SE_DACL_AUTO_INHERITED) bits |= SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
    if (control & SE_DACL_PROTECTED) bits |= SE_DACL_PROTECTED;
    if (bits != 0) Check(::SetSecurityDescriptorControl(result.get(), bits, bits), "SetSecurityDescriptorControl");
    return result;
}

bool GrantUsersAccess(const std::wstring& path, DWORD mask, BYTE aceFlags) {
    DWORD needed = 0;
    // The first call, with no buffer, only learns the size; ERROR_INSUFFICIENT_BUFFER is the
    // expected failure.
    if (!::GetFileSecurityW(path.c_str(), DWORD(DACL_SECURITY_INFORMATION), nullptr, DWORD(0), &needed) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        ThrowLastErrorHresult("GetFileSecurityW");
    std::vector<BYTE> current;
    try {
        // At least sizeof(SECURITY_DESCRIPTOR) bytes, so the buffer is never empty even when
        // needed comes back 0.
        current.assign(needed < sizeof(SECURITY_DESCRIPTOR) ? sizeof(SECURITY_DESCRIPTOR) : needed, 0);
    } catch (const std::bad_alloc&) {
        ThrowHresult(E_OUTOFMEMORY, "security descriptor");
    }
    Check(::GetFileSecurityW(path.c_str(), DWORD(DACL_SECURITY_INFORMATION), current.data(), DWORD(current.size()),
                            &needed),
          "GetFileSecurityW");
    OwnedSecurityDescriptor descriptor = UsersAccessDescriptor(current.data(), mask, aceFlags);
    // The inheritance state travels in the new descriptor's control bits set by
    // UsersAccessDescriptor. The function returns true or raises.
    Check(::SetFileSecurityW(path.c_str(), DWORD(DACL_SECURITY_INFORMATION), descriptor.get()), "SetFileSecurityW");
    return true;
}

bool GrantUsersAccess(HANDLE object, DWORD mask, BYTE aceFlags) {
    return GrantUsersAccess(object, {UsersAce{mask, aceFlags}});
}

bool GrantUsersAccess(HANDLE object, std::initializer_list<UsersAce> entries) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    PACL dacl = nullptr;
    const DWORD got = ::GetSecurityInfo(object, SE_FILE_OBJECT, DWORD(DACL_SECURITY_INFORMATION), static_cast<PSID*>(nullptr),
                                       static_cast<PSID*>(nullptr), &dacl, static_cast<PACL*>(nullptr), &raw);
    if (got != ERROR_SUCCESS) ThrowHresult(HRESULT_FROM_WIN32(got), "GetSecurityInfo");
    // current takes the descriptor GetSecurityInfo allocated; dacl points inside it and is not
    // used.
    SecurityDescriptorHandle current(raw);
    OwnedSecurityDescriptor descriptor = UsersAccessDescriptor(current.get(), entries);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    Check(::GetSecurityDescriptorControl(current.get(), &control, &revision), "GetSecurityDescriptorControl");
    // SetSecurityInfo takes protection from these flags, not from the descriptor, so the current
    // state is passed on. With UNPROTECTED, the system merges in again what the parent passes on.
    const DWORD parts = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                                    : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD set = ::SetSecurityInfo(object, SE_FILE_OBJECT, parts, static_cast<PSID>(nullptr),
                                       static_cast<PSID>(nullptr), descriptor.dacl(), static_cast<PACL>(nullptr));
    if (set != ERROR_SUCCESS) ThrowHresult(HRESULT_FROM_WIN32(set), "SetSecurityInfo");
    return true;
}

namespace {

// The integrity level of a token (its mandatory label's last sub-authority),
// or nothing when it cannot be read.
bool TokenIntegrity(HANDLE token, DWORD& level) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenIntegrityLevel, static_cast<LPVOID>(nullptr), DWORD(0), &size);
    if (size == 0) return false;
    std::vector<BYTE> buffer(size);
    // The first call only sizes the buffer. The level is the label SID's last sub-authority, e.g.
    // 8192 for medium integrity and 12288 for high.
    if (!::GetTokenInformation(token, TokenIntegrityLevel, static_cast<LPVOID>(buffer.data()), size, &size))
        return false;
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    if (sid == nullptr || !::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0) return false;
    level = *::GetSidSubAuthority(sid, DWORD(*::GetSidSubAuthorityCount(sid) - 1));
    return true;
}

}  // namespace

bool UserHasLesserTwin(HANDLE token) {
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenLinkedToken, &linked, DWORD(sizeof linked), &size))
        return false;  // no split token: every process of the user has these rights
    // The linked token is a new handle; twin holds it for the rest of the call.
    KernelHandle twin(linked.LinkedToken);
    DWORD own = 0, other = 0;
    // When either level cannot be read the answer is true, so such a user does not count as
    // trusted.
    if (!TokenIntegrity(token, own) || !TokenIntegrity(twin.get(), other)) return true;
    // An elevated token at 12288 whose linked token is at 8192 gives true; equal levels, as under
    // Wine, give false.
    return other < own;
}

bool IsTrustedOwner(PSID owner) {
    if (owner == nullptr || !::IsValidSid(owner)) return false;
    static const wchar_t* const kTrusted[] = {
        L"S-1-5-32-544",  // Administrators
        L"S-1-5-18",      // SYSTEM
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
    };
    for (const wchar_t* text : kTrusted) {
        PSID sid = nullptr;
        // A string that does not convert is skipped; each converted SID is held by owned while it
        // is compared.
        if (!::ConvertStringSidToSidW(text, &sid)) continue;
        LocalMemory<void> owned(sid);
        if (::EqualSid(owner, sid)) return true;
    }
    // The user of this process's token, only where no process of that user
    // runs with fewer rights: under User Account Control the same user's
    // programs run at medium integrity too, and may change whatever that
    // user owns or is granted. (Wine gives the linked token the same level,
    // and owns every file by the user.)
    KernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, static_cast<LPVOID>(nullptr), DWORD(0), &size);
    // The first call only sizes the buffer for TOKEN_USER.
    if (size == 0) return false;
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, static_cast<LPVOID>(buffer.data()), size, &size)) return false;
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    // The owner must be this process's user, and that user must have no lower-integrity twin.
    return user != nullptr && ::IsValidSid(user) && ::EqualSid(owner, user) && !UserHasLesserTwin(token.get());
}

bool HasTrustedOwner(HANDLE object) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    PSID owner = nullptr;
    const DWORD got = ::GetSecurityInfo(object, SE_FILE_OBJECT, DWORD(OWNER_SECURITY_INFORMATION), &owner,
                                       static_cast<PSID*>(nullptr), static_cast<PACL*>(nullptr),
                                       static_cast<PACL*>(nullptr), &raw);
    if (got != ERROR_SUCCESS) ThrowHresult(HRESULT_FROM_WIN32(got), "GetSecurityInfo");
    // owner points into the descriptor that current holds, so it is checked while current is still
    // alive.
    SecurityDescriptorHandle current(raw);
    return IsTrustedOwner(owner);
}

bool IsAllowAce(BYTE type) {
    switch (type) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        return true;
    default:
        return false;
    }
}

bool LetsOthersWrite(PSECURITY_DESCRIPTOR descriptor, DWORD rights) {
    // An owner may always change the access list: an untrusted one is as
    // good as a write entry.
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    Check(::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted), "GetSecurityDescriptorOwner");
    // A null owner is not trusted, but it does not count as others' by itself; the DACL decides.
    const bool ownerTrusted = owner != nullptr && IsTrustedOwner(owner);
    if (owner != nullptr && !ownerTrusted) return true;

    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    Check(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted), "GetSecurityDescriptorDacl");
    // No DACL, or a null DACL, lets everyone in, so the answer is true.
    if (!present || dacl == nullptr) return true;
    ACL_SIZE_INFORMATION info{};
    Check(::GetAclInformation(dacl, &info, DWORD(sizeof info), AclSizeInformation), "GetAclInformation");
    SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
    SidHandle ownerRights;
    Check(::AllocateAndInitializeSid(&creator, 1, SECURITY_CREATOR_OWNER_RIGHTS_RID, 0, 0, 0, 0, 0, 0, 0,
                                     ownerRights.put()),
          "AllocateAndInitializeSid");
    for (DWORD index = 0; index < info.AceCount; ++index) {
        void* ace = nullptr;
        Check(::GetAce(dacl, index, &ace), "GetAce");
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Every kind of allow entry grants (a callback's condition or an
        // object type may hold when it matters); entries that only pass on
        // to children do not apply to the object itself.
        if (!IsAllowAce(header->AceType) || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        // An entry too short to hold a mask counts as writable.
        if (header->AceSize < 8) return true;
        DWORD mask = 0;
        std::memcpy(&mask, reinterpret_cast<const BYTE*>(header) + 4, sizeof mask);
        // Any overlap counts: with rights FILE_WRITE_DATA | WRITE_DAC, an entry granting only
        // WRITE_DAC is enough.
        if (!(mask & rights)) continue;
        // A compound entry names two SIDs: it counts as others'.
        PSID sid = header->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE ? nullptr : AceSid(header);
        if (sid == nullptr || !::IsValidSid(sid)) return true;
        // "Owner rights" is whoever owns the object.
        if (::EqualSid(sid, ownerRights.get())) {
            if (!ownerTrusted) return true;
            continue;
        }
        // Every other SID must pass IsTrustedOwner: Administrators, SYSTEM, TrustedInstaller, or
        // this process's user without a lesser twin. An entry granting Users write access gives
        // true.
        if (!IsTrustedOwner(sid)) return true;
    }
    // False only when every applying allow entry whose rights overlap names a trusted account.
    return false;
}

bool ObjectLetsOthersWrite(HANDLE object, DWORD rights) noexcept {
    try {
        PSECURITY_DESCRIPTOR raw = nullptr;
        const DWORD got = ::GetSecurityInfo(object, SE_FILE_OBJECT,
                                           DWORD(OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
                                           static_cast<PSID*>(nullptr), static_cast<PSID*>(nullptr),
                                           static_cast<PACL*>(nullptr), static_cast<PACL*>(nullptr), &raw);
        // A descriptor that cannot be read, or any exception below, gives true.
        if (got != ERROR_SUCCESS) return true;
        SecurityDescriptorHandle descriptor(raw);
        // Asked for, so it must be there: a descriptor without owner is no
        // answer.
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        // Only a descriptor that holds an owner reaches the DACL check.
        if (!::GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted) || owner == nullptr) return true;
        return LetsOthersWrite(descriptor.get(), rights);
    } catch (...) {
        return true;
    }
}

bool FolderLetsOthersWrite(const std::wstring& folder) noexcept {
    try {
        // READ_CONTROL is enough to read the owner and DACL, and FILE_FLAG_BACKUP_SEMANTICS lets a
        // folder open; a folder that cannot be opened counts as writable by others.
        KernelHandle handle(::CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!handle) return true;
        return ObjectLetsOthersWrite(handle.get());
    } catch (...) {
        return true;
    }
}

const wchar_t kInstallationFolderSddl[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// Each call converts the text anew into a descriptor owned by the returned holder.
SecurityDescriptorHandle InstallationFolderDescriptor() { return SddlToDescriptor(kInstallationFolderSddl); }

SecurityDescriptorHandle AdministratorsOnlyDescriptor() {
    // Owned by Administrators, protected from what the parent passes on;
    // SYSTEM and Administrators have full access, and so have the folder's
    // files and subfolders.
    return SddlToDescriptor(kAdministratorsOnlySddl);
}

AclBuffer EveryoneAcl(DWORD mask) {
    const SidHandle everyone = WellKnownSid(WellKnownSidKind::Everyone);
    // 8 bytes of ACL header plus 8 of ACE header and mask plus the SID; Everyone's SID is 12
    // bytes, so 28 in all.
    const std::size_t size = std::size_t(SidLength(everyone.get())) + 16;
    AclBuffer acl(size);
    Check(::InitializeAcl(acl.get(), DWORD(size), DWORD(ACL_REVISION)), "InitializeAcl");
    Check(::AddAccessAllowedAce(acl.get(), DWORD(ACL_REVISION), mask, everyone.get()), "AddAccessAllowedAce");
    return acl;
}

std::wstring DescriptorToSddl(PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION parts) {
    LocalMemory<wchar_t> text;
    LPWSTR raw = nullptr;
    Check(::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, DWORD(SDDL_REVISION_1), parts, &raw,
                                                                static_cast<PULONG>(nullptr)),
          "ConvertSecurityDescriptorToStringSecurityDescriptorW");
    // text holds the string the conversion allocated, and the return copies it into a std::wstring
    // before text lets go of it.
    text.reset(raw);
    return text.get();
}

SecurityDescriptorHandle SddlToDescriptor(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    Check(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), DWORD(SDDL_REVISION_1), &raw,
                                                                static_cast<PULONG>(nullptr)),
          "ConvertStringSecurityDescriptorToSecurityDescriptorW");
    // The returned holder takes the descriptor the conversion allocated.
    return SecurityDescriptorHandle(raw);
}

}  // namespace winutil
