#include "winutil/security.h"
#include "winutil/system_error.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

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
