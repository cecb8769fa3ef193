#include "app/process_startup.h"
#include "app/running_copies.h"
#include "winutil/security.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace app;

namespace {

std::wstring UniqueName(const wchar_t* what) {
    return std::wstring(L"QuTest.") + what + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
           std::to_wstring(::GetTickCount());
}

// Reads a semaphore's count without changing it: releasing one unit reports the previous count,
// and a zero-time wait takes that unit back. Returns -1 when the release fails, as it does at the
// maximum count.
LONG CountOf(HANDLE semaphore) {
    LONG previous = -1;
    if (!::ReleaseSemaphore(semaphore, 1, &previous)) return -1;
    ::WaitForSingleObject(semaphore, 0);
    return previous;
}

TEST(GlobalObjects, CreatedOnceThenOpenedWithEveryoneAccess) {
    const std::wstring name = UniqueName(L"mutex");
    // The first create makes the object, so the last error is ERROR_SUCCESS; the second opens the
    // same object and reports ERROR_ALREADY_EXISTS, which tells the two cases apart.
    winutil::KernelHandle first(CreateGlobalMutex(false, name));
    ASSERT_TRUE(first);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    winutil::KernelHandle second(CreateGlobalMutex(false, name));
    ASSERT_TRUE(second);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The same object lives under the global name.
    winutil::KernelHandle opened(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + name).c_str()));
    EXPECT_TRUE(opened);

    const std::wstring semaphoreName = UniqueName(L"semaphore");
    winutil::KernelHandle semaphore(CreateGlobalSemaphore(2, 5, semaphoreName));
    ASSERT_TRUE(semaphore);
    // Opening an existing semaphore ignores the counts given.
    winutil::KernelHandle again(CreateGlobalSemaphore(0, 1, semaphoreName));
    ASSERT_TRUE(again);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // 2 is the initial count from the first creation, so the counts 0 and 1 passed the second time
    // had no effect.
    EXPECT_EQ(CountOf(again.get()), 2);
}

TEST(GlobalObjects, EveryoneAclGrantsExactlyTheMask) {
    winutil::AclBuffer acl = winutil::EveryoneAcl(MUTEX_ALL_ACCESS);
    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(::GetAclInformation(acl.get(), &info, sizeof info, AclSizeInformation));
    // Exactly one ACE, an allow entry holding exactly the requested mask, so nothing beyond it is
    // granted.
    ASSERT_EQ(info.AceCount, 1u);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(acl.get(), 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(MUTEX_ALL_ACCESS));
}

TEST(NamedMutex, TryLockTakesAFreeMutexAndRefusesAHeldOne) {
    const std::wstring name = UniqueName(L"installer");
    // With (false, true) the mutex starts unowned, and owned() follows the result of TryLock.
    NamedMutex mine(name, false, true);
    EXPECT_FALSE(mine.owned());
    ASSERT_TRUE(mine.TryLock());
    EXPECT_TRUE(mine.owned());

    // Another thread cannot take it while it is held.
    bool otherTook = true;
    // Another thread is needed because a mutex is re-entrant for the thread that owns it: a
    // TryLock on this thread would succeed.
    std::thread([&] {
        NamedMutex other(name, false, true);
        otherTook = other.TryLock();
    }).join();
    EXPECT_FALSE(otherTook);

    // Given up (as during the registration run), it can be taken elsewhere.
    mine.Release();
    EXPECT_FALSE(mine.owned());
    std::thread([&] {
        NamedMutex other(name, false, true);
        otherTook = other.TryLock();
    }).join();
    EXPECT_TRUE(otherTook);
}

TEST(NamedMutex, InitialOwnerOfAnExistingMutexWaitsForIt) {
    const std::wstring name = UniqueName(L"local");
    // With (true, false) the constructor asks for initial ownership; the waiter below shows that
    // when the mutex already exists it waits for the mutex instead of returning unowned.
    NamedMutex first(name, true, false);
    ASSERT_TRUE(first.owned());
    winutil::KernelHandle asking(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(asking);
    std::atomic<bool> released{false};
    bool secondOwned = false;
    bool tookItAfterTheRelease = false;
    std::thread waiter([&] {
        ::SetEvent(asking.get());
        NamedMutex second(name, true, false);  // waits until the first lets go
        secondOwned = second.owned();
        tookItAfterTheRelease = released.load();
    });
    // Released once the second asks for it: a second that took it without
    // waiting would find the flag still unset.
    EXPECT_EQ(::WaitForSingleObject(asking.get(), INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    released = true;
    first.Release();
    waiter.join();
    EXPECT_TRUE(secondOwned);
    EXPECT_TRUE(tookItAfterTheRelease);
}

TEST(InstanceCounter, CountsEveryRegisteredUnitAndGivesItsShareBack) {
    const std::wstring name = UniqueName(L"copies");
    // The maximum of 0x7FFFFFFF leaves room to grow. Each counter holds its own handle to the one
    // named semaphore and each Register adds a unit, so Count reads the total over all holders.
    InstanceCounter setup(CreateGlobalSemaphore(0, 0x7FFFFFFF, name));
    ASSERT_TRUE(setup.Register());
    EXPECT_EQ(setup.Count(), 1u);
    {
        InstanceCounter product(CreateGlobalSemaphore(0, 0x7FFFFFFF, name));
        ASSERT_TRUE(product.Register());
        EXPECT_EQ(setup.Count(), 2u);
    }  // the product ended
    EXPECT_EQ(setup.Count(), 1u);
    // GiveBackShare removes this counter's own units from the semaphore, leaving ownShare and the
    // count at 0.
    setup.GiveBackShare();
    EXPECT_EQ(setup.ownShare(), 0);
    EXPECT_EQ(setup.Count(), 0u);
}

TEST(InstanceCounter, AShareThatCannotBeTakenWholeIsLeftAsItWas) {
    const std::wstring name = UniqueName(L"partial");
    winutil::KernelHandle observer(CreateGlobalSemaphore(0, 0x7FFFFFFF, name));
    InstanceCounter counter(CreateGlobalSemaphore(0, 0x7FFFFFFF, name));
    ASSERT_TRUE(counter.Register());
    ASSERT_TRUE(counter.Register());
    // Somebody else took one of the two units.
    ASSERT_EQ(::WaitForSingleObject(observer.get(), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Two units were registered but only one is left: the share cannot be taken whole, so none of
    // it is taken, ownShare stays 2 and the observer still sees a count of 1.
    counter.GiveBackShare();
    EXPECT_EQ(counter.ownShare(), 2);
    EXPECT_EQ(CountOf(observer.get()), 1);
}

TEST(InstanceCounter, WithoutASemaphoreNothingCounts) {
    // An empty handle: Register fails and Count reads 0.
    InstanceCounter counter{winutil::KernelHandle()};
    EXPECT_FALSE(counter.Register());
    EXPECT_EQ(counter.Count(), 0u);
}

TEST(ProcessStartup, SideBySideAssemblyVersionFromTheModuleFolder) {
    struct Case {
        const wchar_t* path;
        std::optional<std::uint32_t> version;
    };
    // The version comes from the field after the key token in the folder name, as major << 16 |
    // minor: 6.0.2600.2982 gives 0x60000 and 5.82 gives 0x50052. Folder and file names match
    // regardless of case, while a path outside WinSxS, a bare file name or a non-numeric version
    // give nothing.
    const Case cases[] = {
        {L"C:\\windows\\winsxs\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.0.2600.2982_none_deadbeef"
         L"\\COMCTL32.dll",
         0x60000u},
        {L"C:\\Windows\\WinSxS\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.0.19041.1110_none_"
         L"60b5254171f9507e\\comctl32.dll",
         0x60000u},
        {L"C:\\Windows\\WinSxS\\x86_microsoft.windows.common-controls_6595b64144ccf1df_5.82.19041.1110_none_"
         L"c2a1\\comctl32.dll",
         0x50052u},
        {L"C:\\windows\\system32\\COMCTL32.dll", std::nullopt},
        {L"C:\\Windows\\WinSxS\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_x.y_none\\comctl32.dll",
         std::nullopt},
        {L"comctl32.dll", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SideBySideCommonControlsVersion(c.path), c.version);

    // The version field alone: "major.minor", the rest of it ignored.
    struct Field {
        const wchar_t* text;
        std::optional<std::uint32_t> version;
    };
    // Both numbers must fit in 16 bits, so 65535.65535 gives 0xFFFFFFFF and 65536 fails. A leading
    // plus is accepted, so "+6.+1" gives 0x60001. "-6.0" fails while "-0.2" gives 0x2. A missing
    // part, a space, a comma or a second dot fails, and text after the minor number is ignored, so
    // "6.0x" gives 0x60000.
    const Field fields[] = {
        {L"6.10", 0x6000Au},      {L"65535.65535.1.2", 0xFFFFFFFFu}, {L"65536.0", std::nullopt},
        {L"6.65536", std::nullopt}, {L"99999999999.0", std::nullopt}, {L"6.99999999999", std::nullopt},
        {L"+6.+1", 0x60001u},     {L"-6.0", std::nullopt},           {L"-0.2", 0x2u},
        {L"6..0", std::nullopt},  {L"6 .0", std::nullopt},           {L"6.", std::nullopt},
        {L"6", std::nullopt},     {L".6", std::nullopt},             {L"", std::nullopt},
        {L"6,0", std::nullopt},   {L"6.0x", 0x60000u},
    };
    for (const auto& f : fields) {
        const std::wstring path = std::wstring(L"C:\\WinSxS\\amd64_microsoft.windows.common-controls_6595b64144ccf1df_") +
                                  f.text + L"_none_1\\comctl32.dll";
        EXPECT_EQ(SideBySideCommonControlsVersion(path), f.version) << std::string(path.begin(), path.end());
    }
}

TEST(ProcessStartup, VersionSixControlsPassTheCheckUnderTheManifest) {
    // This program's manifest asks for the version 6 controls, as the setup
    // program's does.
    EXPECT_GE(CommonControlsVersion(), 0x60000u);
}

TEST(ProcessStartup, IdentityFallbacks) {
    // The identity is the first non-empty of the two names, else the program's file name without
    // its folder and its last extension: "InstallSawline6.05h.exe" gives "InstallSawline6.05h".
    EXPECT_EQ(ChooseIdentity(L"Sawline6", L"Install", L"C:\\x\\InstallSawline6.05h.exe"), L"Sawline6");
    EXPECT_EQ(ChooseIdentity(L"", L"Install", L"C:\\x\\InstallSawline6.05h.exe"), L"Install");
    EXPECT_EQ(ChooseIdentity(L"", L"", L"C:\\x\\InstallSawline6.05h.exe"), L"InstallSawline6.05h");
}

}  // namespace
