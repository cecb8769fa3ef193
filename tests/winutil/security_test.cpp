#include "winutil/security.h"
#include "winutil/system_error.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <system_error>

using namespace winutil;
using testing_support::TempFolder;

namespace {

// The same text as the system writes it, whatever the spelling given.
std::wstring Normal(const std::wstring& sddl) {
    SecurityDescriptorHandle descriptor = SddlToDescriptor(sddl);
    return DescriptorToSddl(descriptor.get());
}

std::wstring Granted(const std::wstring& before, DWORD mask, BYTE flags) {
    SecurityDescriptorHandle current = SddlToDescriptor(before);
    OwnedSecurityDescriptor result = UsersAccessDescriptor(current.get(), mask, flags);
    return DescriptorToSddl(result.get());
}

constexpr DWORD kShared = 0x13019F;  // read, change, delete
constexpr BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

TEST(GrantUsersAccess, BuildsTheNewAccessList) {
    struct Case {
        const char* name;
        std::wstring before;
        DWORD mask;
        BYTE flags;
        std::wstring after;
    };
    const Case cases[] = {
        {"explicit, then Users, then inherited; old Users entries dropped",
         L"D:AI(A;;FA;;;BA)(A;;FR;;;BU)(A;OICIID;FA;;;SY)(A;OICIID;FR;;;BU)", FILE_ALL_ACCESS, kInherit,
         L"D:ARAI(A;;FA;;;BA)(A;OICI;FA;;;BU)(A;OICIID;FA;;;SY)"},
        {"protected stays protected", L"D:P(A;;FA;;;BA)", kShared, 0, L"D:P(A;;FA;;;BA)(A;;0x13019f;;;BU)"},
        {"protected and auto-inherited keeps both", L"D:PAI(A;;FA;;;SY)", kShared, 0,
         L"D:PARAI(A;;FA;;;SY)(A;;0x13019f;;;BU)"},
        {"null DACL gives the Users entry alone", L"D:NO_ACCESS_CONTROL", kShared, 0, L"D:(A;;0x13019f;;;BU)"},
        {"no DACL at all", L"O:BA", FILE_ALL_ACCESS, kInherit, L"D:(A;OICI;FA;;;BU)"},
        {"empty DACL", L"D:", kShared, 0, L"D:(A;;0x13019f;;;BU)"},
        {"a denial for Users is replaced", L"D:(D;;FA;;;BU)(A;;FA;;;BA)", kShared, 0,
         L"D:(A;;FA;;;BA)(A;;0x13019f;;;BU)"},
        {"only inherited entries", L"D:AI(A;ID;FA;;;BA)", kShared, 0, L"D:ARAI(A;;0x13019f;;;BU)(A;ID;FA;;;BA)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Granted(c.before, c.mask, c.flags), Normal(c.after)) << c.name;
    }
}

TEST(GrantUsersAccess, NullDaclGivesTheUsersEntryAlone) {
    // Built by hand: the SDDL parser need not make a null DACL of its text.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    OwnedSecurityDescriptor result = UsersAccessDescriptor(&open, kShared, 0);
    EXPECT_EQ(DescriptorToSddl(result.get()), Normal(L"D:(A;;0x13019f;;;BU)"));
}

TEST(GrantUsersAccess, GrantingTwiceLeavesOneEntryWithTheLastMask) {
    SecurityDescriptorHandle start = SddlToDescriptor(L"D:AI(A;;FA;;;BA)(A;OICIID;FA;;;SY)");
    OwnedSecurityDescriptor once = UsersAccessDescriptor(start.get(), FILE_ALL_ACCESS, kInherit);
    OwnedSecurityDescriptor twice = UsersAccessDescriptor(once.get(), kShared, 0);
    EXPECT_EQ(DescriptorToSddl(twice.get()), Normal(L"D:ARAI(A;;FA;;;BA)(A;;0x13019f;;;BU)(A;OICIID;FA;;;SY)"));
}

TEST(GrantUsersAccess, OnFilesAndFolders) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"shared.db", "x");
    EXPECT_TRUE(GrantUsersAccess(file, kShared, 0));
    EXPECT_TRUE(GrantUsersAccess(temp.path(), FILE_ALL_ACCESS, kInherit));
    try {
        GrantUsersAccess(temp / L"missing.db", kShared, 0);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), winutil::HresultCode(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    }
}

TEST(EveryoneAcl, OneEntryForEveryone) {
    AclBuffer acl = EveryoneAcl(MUTEX_ALL_ACCESS);
    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(::GetAclInformation(acl.get(), &info, sizeof info, AclSizeInformation));
    EXPECT_EQ(info.AceCount, 1u);
    SECURITY_DESCRIPTOR descriptor{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, acl.get(), FALSE));
    EXPECT_EQ(DescriptorToSddl(&descriptor), Normal(L"D:(A;;0x1f0001;;;WD)"));

    // Usable for a named object.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    HANDLE mutex = ::CreateMutexW(&attributes, FALSE, nullptr);
    EXPECT_NE(mutex, nullptr);
    if (mutex) ::CloseHandle(mutex);
}

bool PrivilegeEnabled(const wchar_t* name) {
    LUID luid{};
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)) return false;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    bool enabled = false;
    if (::GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
        auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD k = 0; k < privileges->PrivilegeCount; ++k) {
            const auto& p = privileges->Privileges[k];
            if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart)
                enabled = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    ::CloseHandle(token);
    return enabled;
}

TEST(SetPrivilege, SwitchesHeldPrivilegesAndRefusesOthers) {
    // An administrator's token holds the backup privilege, switched off.
    ASSERT_TRUE(SetPrivilege(SE_BACKUP_NAME, true));
    EXPECT_TRUE(PrivilegeEnabled(SE_BACKUP_NAME));
    EXPECT_TRUE(SetPrivilege(SE_BACKUP_NAME, true));  // already on
    EXPECT_TRUE(PrivilegeEnabled(SE_BACKUP_NAME));
    ASSERT_TRUE(SetPrivilege(SE_BACKUP_NAME, false));
    EXPECT_FALSE(PrivilegeEnabled(SE_BACKUP_NAME));
    EXPECT_TRUE(SetPrivilege(SE_BACKUP_NAME, false));  // already off
    EXPECT_FALSE(PrivilegeEnabled(SE_BACKUP_NAME));

    // Not held by any administrator's token; and no privilege at all.
    EXPECT_FALSE(SetPrivilege(SE_CREATE_TOKEN_NAME, true));
    EXPECT_FALSE(PrivilegeEnabled(SE_CREATE_TOKEN_NAME));
    EXPECT_FALSE(SetPrivilege(L"SeNoSuchPrivilege", true));
}

TEST(IsUserAdministrator, FollowsTheEffectiveToken) {
    // The tests run as an elevated administrator.
    ASSERT_TRUE(IsUserAdministrator());

    // The same user with Administrators for denial only, as a process that
    // is not elevated has it: no administrator.
    HANDLE process = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
    BYTE sidBuffer[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sidBuffer;
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sidBuffer, &sidSize));
    SID_AND_ATTRIBUTES disable{sidBuffer, 0};
    HANDLE restricted = nullptr;
    const BOOL made = ::CreateRestrictedToken(process, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted);
    ::CloseHandle(process);
    ASSERT_TRUE(made);
    HANDLE impersonation = nullptr;
    ASSERT_TRUE(::DuplicateToken(restricted, SecurityImpersonation, &impersonation));
    ::CloseHandle(restricted);
    ASSERT_TRUE(::SetThreadToken(nullptr, impersonation));
    bool administrator = true;
    try {
        administrator = IsUserAdministrator();
    } catch (...) {
    }
    ::RevertToSelf();
    ::CloseHandle(impersonation);
    EXPECT_FALSE(administrator);
    EXPECT_TRUE(IsUserAdministrator());
}

}  // namespace

namespace {

// Whether a folder's access list lets a standard user put a file into it:
// the test for trusting an earlier log found beside the setup program.
// The folders the setup program opens to all users: Users may read and
// list the folder and change the files in it, but not write the folder
// itself (its attributes, its name): no one else can make it a link.
TEST(GrantUsersAccess, SharedFolderEntriesLeaveTheFolderItselfReadOnly) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)",
         L"D:ARAI(A;CI;0x1200a9;;;BU)(A;OIIO;FA;;;BU)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)"},
        // An earlier installation's full control for Users is replaced.
        {L"D:(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", L"D:(A;OICI;FA;;;BA)(A;CI;0x1200a9;;;BU)(A;OIIO;FA;;;BU)"},
    };
    for (const auto& [before, after] : cases) {
        SecurityDescriptorHandle current = SddlToDescriptor(before);
        OwnedSecurityDescriptor result = UsersAccessDescriptor(current.get(), {kSharedFolderSelf, kSharedFolderFiles});
        EXPECT_EQ(DescriptorToSddl(result.get()), Normal(after));
        // Users may not write the folder; others' write rights (the inherit-only entry) count for nothing.
        EXPECT_FALSE(LetsOthersWrite(result.get())) << DescriptorToSddl(result.get());
    }
}

// The installation folder's access list: protected, the Program Files
// default, and not writable by others.
TEST(InstallationFolderDescriptor, ProtectedAndClosedToOthers) {
    SecurityDescriptorHandle descriptor = InstallationFolderDescriptor();
    EXPECT_EQ(DescriptorToSddl(descriptor.get()),
              Normal(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    EXPECT_FALSE(LetsOthersWrite(descriptor.get()));
}

TEST(LetsOthersWrite, AccessListsOfFolders) {
    struct Case {
        const char* name;
        const wchar_t* sddl;
        bool others;
    };
    const Case cases[] = {
        {"Program Files", L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;;FA;;;S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464)", false},
        {"users may add files (Downloads, temporary folders)", L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", true},
        {"Everyone full", L"D:(A;;FA;;;WD)", true},
        {"authenticated users may modify", L"D:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", true},
        {"a user may only create subfolders", L"D:(A;OICI;FA;;;BA)(A;;0x4;;;BU)", true},
        {"a user may change the access list", L"D:(A;OICI;FA;;;BA)(A;;WD;;;BU)", true},
        {"creator owner, passed on only", L"D:(A;OICIIO;FA;;;CO)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
        {"read and execute for everyone", L"D:(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;WD)", false},
    };
    for (const auto& c : cases) {
        winutil::SecurityDescriptorHandle descriptor = winutil::SddlToDescriptor(c.sddl);
        EXPECT_EQ(winutil::LetsOthersWrite(descriptor.get()), c.others) << c.name;
    }
    // A null DACL lets everyone do everything.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_TRUE(winutil::LetsOthersWrite(&open));
    // A folder that cannot be read counts as open to others.
    EXPECT_TRUE(winutil::FolderLetsOthersWrite(L"C:\\no such folder\\really"));
}

}  // namespace

namespace {

// The owner and every kind of allow entry count: an owner may always
// rewrite the access list, and callback and object entries grant as much as
// plain ones when their condition or object type applies.
TEST(LetsOthersWrite, OwnersAndEveryKindOfAllowEntry) {
    const struct {
        const char* name;
        const wchar_t* sddl;
        bool others;
    } cases[] = {
        {"owned by Administrators", L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false},
        {"owned by SYSTEM", L"O:SYD:(A;OICI;FA;;;SY)", false},
        {"owned by Users, who may rewrite the list", L"O:BUD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
        {"owned by another user", L"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;BA)", true},
        {"owner rights of a trusted owner", L"O:BAD:(A;;FA;;;OW)", false},
        {"owner rights, no owner known", L"D:(A;;FA;;;OW)", true},
        {"no owner read: the DACL alone", L"D:(A;OICI;FA;;;BA)", false},
    };
    for (const auto& c : cases) {
        winutil::SecurityDescriptorHandle descriptor = winutil::SddlToDescriptor(c.sddl);
        EXPECT_EQ(winutil::LetsOthersWrite(descriptor.get()), c.others) << c.name;
    }
}

// A descriptor owned by Administrators whose DACL grants them everything and
// Users one entry of the given type and mask, built by hand (the SDDL parser
// need not know every type).
struct HandMadeDescriptor {
    HandMadeDescriptor(BYTE type, DWORD mask) {
        BYTE usersSid[SECURITY_MAX_SID_SIZE], adminsSid[SECURITY_MAX_SID_SIZE];
        DWORD usersSize = sizeof usersSid, adminsSize = sizeof adminsSid;
        EXPECT_TRUE(::CreateWellKnownSid(WinBuiltinUsersSid, nullptr, usersSid, &usersSize));
        EXPECT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminsSid, &adminsSize));
        EXPECT_TRUE(::InitializeAcl(reinterpret_cast<PACL>(acl), sizeof acl, ACL_REVISION_DS));
        EXPECT_TRUE(::AddAccessAllowedAce(reinterpret_cast<PACL>(acl), ACL_REVISION_DS, FILE_ALL_ACCESS, adminsSid));
        // Header, mask, for object types the flags (no GUID present), SID,
        // then for callbacks a few bytes of condition.
        BYTE ace[128] = {};
        const bool object = type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
        const bool callback = type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
        std::size_t size = 8 + (object ? 4 : 0);
        std::memcpy(ace + 4, &mask, 4);
        std::memcpy(ace + size, usersSid, usersSize);
        size += usersSize + (callback ? 8 : 0);
        auto* header = reinterpret_cast<ACE_HEADER*>(ace);
        header->AceType = type;
        header->AceSize = static_cast<WORD>(size);
        EXPECT_TRUE(::AddAce(reinterpret_cast<PACL>(acl), ACL_REVISION_DS, MAXDWORD, ace, static_cast<DWORD>(size)));
        EXPECT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(::SetSecurityDescriptorOwner(&descriptor, adminsOwner(), FALSE));
        EXPECT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl), FALSE));
    }
    PSID adminsOwner() {
        DWORD size = sizeof owner;
        ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, owner, &size);
        return owner;
    }
    BYTE owner[SECURITY_MAX_SID_SIZE];
    alignas(8) BYTE acl[512];
    SECURITY_DESCRIPTOR descriptor{};
};

TEST(LetsOthersWrite, CallbackAndObjectEntriesCount) {
    const struct {
        const char* name;
        BYTE type;
        DWORD mask;
        bool others;
    } cases[] = {
        {"plain, read only", ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ, false},
        {"plain, write", ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_WRITE, true},
        {"callback, write", ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_GENERIC_WRITE, true},
        {"callback, read only", ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_GENERIC_READ, false},
        {"object, full", ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_ALL_ACCESS, true},
        {"callback object, change the list", ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, WRITE_DAC, true},
        {"a denial is no grant", ACCESS_DENIED_ACE_TYPE, FILE_ALL_ACCESS, false},
    };
    for (const auto& c : cases) {
        HandMadeDescriptor made(c.type, c.mask);
        EXPECT_EQ(winutil::LetsOthersWrite(&made.descriptor), c.others) << c.name;
    }
}

// Removing or replacing what others put into a folder takes more than
// adding entries of one's own: the system's temporary folder lets users add
// files but not touch an administrator's.
TEST(LetsOthersWrite, ReplacingEntriesTakesDeleteOrControl) {
    const struct {
        const char* name;
        const wchar_t* sddl;
        bool write;
        bool replace;
    } cases[] = {
        {"the system's temporary folder",
         L"O:SYD:P(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100006;;;BU)", true, false},
        {"a user's temporary folder",
         L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", true, true},
        {"users may delete children", L"O:BAD:(A;OICI;FA;;;BA)(A;;0x40;;;BU)", true, true},
        {"Program Files", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", false, false},
    };
    for (const auto& c : cases) {
        winutil::SecurityDescriptorHandle descriptor = winutil::SddlToDescriptor(c.sddl);
        EXPECT_EQ(winutil::LetsOthersWrite(descriptor.get()), c.write) << c.name;
        EXPECT_EQ(winutil::LetsOthersWrite(descriptor.get(), winutil::kReplacingRights), c.replace) << c.name;
    }
}

// This process's user is trusted only where no program of that user runs
// with fewer rights. Under User Account Control the linked token is the
// same user at medium integrity; Wine links a token of the same level, and
// owns every file by the user.
TEST(IsTrustedOwner, TheTokensUserOnlyWithoutALesserTwin) {
    HANDLE raw = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw));
    winutil::KernelHandle token(raw);
    BYTE buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size));
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    EXPECT_EQ(winutil::IsTrustedOwner(user), !winutil::UserHasLesserTwin(token.get()));
    if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr)
        EXPECT_FALSE(winutil::UserHasLesserTwin(token.get()));

    // Never a group every user has, whatever the token says.
    for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid, WinInteractiveSid}) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sidSize = sizeof sid;
        ASSERT_TRUE(::CreateWellKnownSid(type, nullptr, sid, &sidSize));
        EXPECT_FALSE(winutil::IsTrustedOwner(sid)) << type;
    }
}

// The owner and the DACL are read through the handle.
TEST(ObjectLetsOthersWrite, ReadsThroughTheHandle) {
    TempFolder temp;
    winutil::FileHandle folder(::CreateFileW(temp.path().c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder);
    // A folder this process made: owned by it (Windows: Administrators;
    // Wine: the user), nobody else's entry with writing rights.
    EXPECT_FALSE(winutil::ObjectLetsOthersWrite(folder.get()));
    // A handle that may not read the access list tells nothing: writable.
    winutil::FileHandle blind(::CreateFileW(temp.path().c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(blind);
    EXPECT_TRUE(winutil::ObjectLetsOthersWrite(blind.get()));
}

}  // namespace
