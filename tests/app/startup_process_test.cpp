// Startup as users meet it: real setup programs and a running product.
#include "app/error_text.h"
#include "app/exit_codes.h"
#include "app/running_copies.h"
#include "product/identity.h"

#include "support/hklm_values.h"
#include "support/process_driver.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

namespace {

const wchar_t kDialogClass[] = L"#32770";
const wchar_t kInstallerMutex[] = L"Global\\Sawline6.{5ead623c-dfcd-474d-8e3c-e6978cac039e}";

std::wstring SetupProgram() { return BuildFile(L"InstallSawline6.05h.exe"); }

// The text of a message box (its static text control).
std::wstring BoxText(HWND box) {
    wchar_t buffer[1024] = {};
    ::GetDlgItemTextW(box, 0xFFFF, buffer, 1024);
    return buffer;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A named mutex this test takes for its own, released and closed when the
// test ends, whatever happens in between. Owned only when the mutex was free
// (not held elsewhere, not abandoned by an earlier test).
class HeldMutex {
public:
    explicit HeldMutex(const std::wstring& name) : mutex_(::CreateMutexW(nullptr, FALSE, name.c_str())) {
        owned_ = mutex_ && ::WaitForSingleObject(mutex_.get(), 0) == WAIT_OBJECT_0;
    }
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;
    ~HeldMutex() {
        if (owned_) ::ReleaseMutex(mutex_.get());
    }
    bool owned() const { return owned_; }

private:
    winutil::KernelHandle mutex_;
    bool owned_ = false;
};

// A frame shows the Back button; a message box has none.
bool IsFrame(HWND window) { return window != nullptr && ::GetDlgItem(window, 3) != nullptr; }

void CloseFrame(ChildProcess& setup, HWND frame) {
    DWORD exitCode = 0;
    testing_support::CloseAnsweringYes(setup, frame, exitCode);
}

class StartupProcessTest : public ::testing::Test {
protected:
    // No earlier installation, English texts.
    void SetUp() override {
        storedLanguage.Remove();
        productPath.Remove();
    }
    SavedMachineValue storedLanguage{product::ProductUninstallKey(), product::kLanguageValueName};
    SavedMachineValue productPath{product::kMakerKey, product::ProductPathValueName()};
};

TEST_F(StartupProcessTest, ASecondSetupProgramIsRefused) {
    ChildProcess first(SetupProgram());
    ASSERT_TRUE(first.started());
    HWND frame = first.WaitForWindow(kDialogClass, 20000);
    ASSERT_TRUE(IsFrame(frame));

    ChildProcess second(SetupProgram());
    ASSERT_TRUE(second.started());
    HWND box = second.WaitForWindow(kDialogClass, 20000);
    ASSERT_NE(box, nullptr) << "the second program showed nothing";
    EXPECT_FALSE(IsFrame(box));
    EXPECT_EQ(BoxText(box), app::ResultText(ERROR_BUSY));
    ClickButton(box, IDOK);
    DWORD exitCode = 0;
    ASSERT_TRUE(second.WaitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitAnotherRunning));

    // The first one goes on as before.
    EXPECT_TRUE(::IsWindow(frame));
    EXPECT_TRUE(::IsWindowVisible(frame));
    CloseFrame(first, frame);
    EXPECT_TRUE(first.WaitForExit(20000, exitCode));
}

TEST_F(StartupProcessTest, AnAbandonedInstallerMutexIsTakenOver) {
    // A holder that ends without releasing the mutex abandons it. The handle
    // stays open until the test ends so that the mutex lives on meanwhile;
    // closing it then lets the abandoned mutex go.
    winutil::KernelHandle abandoned;
    bool ownedByHolder = false;
    std::thread holder([&] {
        abandoned.reset(::CreateMutexW(nullptr, TRUE, kInstallerMutex));
        ownedByHolder = abandoned && ::GetLastError() != ERROR_ALREADY_EXISTS;
    });
    holder.join();
    ASSERT_TRUE(ownedByHolder) << "the installer mutex was already there: an earlier test left it behind";

    ChildProcess setup(SetupProgram());
    ASSERT_TRUE(setup.started());
    HWND window = setup.WaitForWindow(kDialogClass, 20000);
    ASSERT_TRUE(IsFrame(window)) << "expected the wizard, got: " << Narrow(BoxText(window));
    CloseFrame(setup, window);
    DWORD exitCode = 0;
    EXPECT_TRUE(setup.WaitForExit(20000, exitCode));
}

TEST_F(StartupProcessTest, ARunningProductMustBeClosedFirst) {
    ChildProcess product(BuildFile(L"standin\\Sawline.exe"));
    ASSERT_TRUE(product.started());
    HWND productWindow = product.WaitForWindow(L"Sawline6StandIn", 20000);
    ASSERT_NE(productWindow, nullptr);

    ChildProcess setup(SetupProgram());
    ASSERT_TRUE(setup.started());
    HWND box = setup.WaitForWindow(kDialogClass, 20000);
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(IsFrame(box));
    EXPECT_EQ(BoxText(box), L"You should close 'Kerfline' before continuing Installation.");

    // Retry while the product still runs asks again, in a new box.
    ClickButton(box, IDRETRY);
    box = setup.WaitForWindow(kDialogClass, 20000, box);
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(IsFrame(box));
    EXPECT_EQ(BoxText(box), L"You should close 'Kerfline' before continuing Installation.");

    ::PostMessageW(productWindow, WM_CLOSE, 0, 0);
    DWORD exitCode = 0;
    ASSERT_TRUE(product.WaitForExit(20000, exitCode));
    ClickButton(box, IDRETRY);

    HWND frame = setup.WaitForWindow(kDialogClass, 20000, box);
    ASSERT_TRUE(IsFrame(frame)) << "expected the wizard, got: " << Narrow(BoxText(frame));
    CloseFrame(setup, frame);
    EXPECT_TRUE(setup.WaitForExit(20000, exitCode));
}

TEST_F(StartupProcessTest, CancelWhileTheProductRunsEndsTheProgram) {
    ChildProcess product(BuildFile(L"standin\\Sawline.exe"));
    HWND productWindow = product.WaitForWindow(L"Sawline6StandIn", 20000);
    ASSERT_NE(productWindow, nullptr);
    ChildProcess setup(SetupProgram());
    HWND box = setup.WaitForWindow(kDialogClass, 20000);
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(IsFrame(box));
    ClickButton(box, IDCANCEL);
    DWORD exitCode = 0;
    EXPECT_TRUE(setup.WaitForExit(20000, exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitCancelled));
    ::PostMessageW(productWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(product.WaitForExit(20000, exitCode));
}

}  // namespace

namespace {

// The identity names the installer mutex: holding the mutex of an identity
// refuses exactly the setup programs of that identity.
TEST_F(StartupProcessTest, IdentityFallsBackToProductNameThenFileName) {
    struct Case {
        const wchar_t* program;
        const wchar_t* identity;
    };
    const Case cases[] = {
        {L"tests\\setups\\SetupVariant_without_application_id.exe", L"Install"},
        {L"tests\\setups\\SetupVariant_without_version.exe", L"SetupVariant_without_version"},
        {L"InstallSawline6.05h.exe", L"Sawline6"},
    };
    for (const auto& c : cases) {
        HeldMutex held(L"Global\\" + std::wstring(c.identity) + product::kInstallerMutexSuffix);
        ASSERT_TRUE(held.owned()) << Narrow(c.identity) << ": the mutex is held elsewhere or was abandoned";
        ChildProcess setup(BuildFile(c.program));
        ASSERT_TRUE(setup.started()) << setup.startError();
        HWND window = setup.WaitForWindow(kDialogClass, 20000);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(IsFrame(window)) << "not refused under its identity";
        EXPECT_EQ(BoxText(window), app::ResultText(ERROR_BUSY));
        ClickButton(window, IDOK);
        DWORD exitCode = 0;
        EXPECT_TRUE(setup.WaitForExit(20000, exitCode));
    }
}

}  // namespace

namespace {

TEST_F(StartupProcessTest, OldCommonControlsEndWithTheFatalReport) {
    ChildProcess setup(BuildFile(L"tests\\setups\\SetupVariant_without_manifest.exe"));
    ASSERT_TRUE(setup.started()) << setup.startError();
    HWND box = setup.WaitForWindow(kDialogClass, 20000);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(IsFrame(box));
    EXPECT_EQ(BoxText(box), L"Initialization Error");
    ClickButton(box, IDOK);
    DWORD exitCode = 0;
    ASSERT_TRUE(setup.WaitForExit(20000, exitCode));
    EXPECT_EQ(static_cast<int>(exitCode), -11);
}

}  // namespace
