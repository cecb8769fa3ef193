// The setup program as a user starts it.
#include "app/exit_codes.h"
#include "res/resource_ids.h"

#include "support/process_driver.h"
#include "support/temp_folder.h"
#include "winutil/files.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const wchar_t kDialogClass[] = L"#32770";

std::wstring SetupProgram() { return BuildFile(L"InstallSawline6.05h.exe"); }

TEST(SetupProgram, ShowsTheFrameAndEndsWhenItCloses) {
    ChildProcess setup(SetupProgram());
    ASSERT_TRUE(setup.started()) << "error " << setup.startError();
    HWND frame = setup.WaitForWindow(kDialogClass, 20000);
    ASSERT_NE(frame, nullptr) << "no frame window appeared";

    // The frame template: Next, Back, Cancel, the banner and the line.
    for (int id : {IDOK, IDC_FRAME_BACK, IDCANCEL, IDC_FRAME_BANNER_BACKGROUND, IDC_FRAME_LINE})
        EXPECT_NE(::GetDlgItem(frame, id), nullptr) << "control " << id;
    EXPECT_FALSE(WindowText(frame).empty());
    // A caption and a system menu, but no minimise or maximise box.
    const LONG_PTR style = ::GetWindowLongPtrW(frame, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

    DWORD exitCode = 1234;
    ASSERT_TRUE(testing_support::CloseAnsweringYes(setup, frame, exitCode)) << "the program did not end";
    // Left before installing: cancelled, as a deployment script reads it.
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitCancelled));
}

// Libraries dropped beside the program (a Downloads folder) under the names
// of system libraries it uses at startup are never loaded. Wine prefers its
// own libraries; the override gives these names Windows' search order,
// where the program's folder comes first.
TEST(SetupProgram, LoadsNoLibraryPlantedBesideIt) {
    testing_support::TempFolder downloads;
    const std::wstring program = downloads / L"InstallSawline6.05h.exe";
    ASSERT_TRUE(::CopyFileW(SetupProgram().c_str(), program.c_str(), TRUE));
    for (const wchar_t* name : {L"version.dll", L"comctl32.dll", L"bcrypt.dll"})
        ASSERT_TRUE(::CopyFileW(BuildFile(L"tests\\planted\\planted.dll").c_str(), (downloads / name).c_str(), TRUE))
            << "no planted library built";
    const std::wstring marker = downloads / L"planted-library-ran";
    struct Environment {
        Environment(const std::wstring& marker) {
            ::SetEnvironmentVariableW(L"QU_PLANTED_MARKER", marker.c_str());
            ::SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"version,comctl32,bcrypt=n,b");
        }
        ~Environment() {
            ::SetEnvironmentVariableW(L"QU_PLANTED_MARKER", nullptr);
            ::SetEnvironmentVariableW(L"WINEDLLOVERRIDES", nullptr);
        }
    } environment(marker);

    ChildProcess setup(program);
    ASSERT_TRUE(setup.started()) << "error " << setup.startError();
    // By the time the frame shows, the program has read its version
    // resource and started the common controls.
    HWND frame = setup.WaitForWindow(kDialogClass, 20000);
    EXPECT_FALSE(winutil::Exists(marker)) << "a planted library ran in the setup program";
    EXPECT_NE(frame, nullptr) << "no frame window appeared";
}

// A setting of the windows settings of a program's manifest as the system
// reads it (empty when it is not declared).
std::wstring ManifestSetting(const std::wstring& program, const wchar_t* schema, const wchar_t* name) {
    ACTCTXW request{sizeof request};
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE context = ::CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) return L"<no manifest>";
    wchar_t value[64] = {};
    SIZE_T written = 0;
    const BOOL found = ::QueryActCtxSettingsW(0, context, schema, name, value, 64, &written);
    ::ReleaseActCtx(context);
    return found ? value : L"";
}

TEST(SetupProgram, DrawsForTheDpiOfItsMonitor) {
    // Per-monitor (version 2) where the system knows it, else the system's
    // dpi: never stretched as a bitmap by the system. The uninstaller's boxes
    // too.
    for (const std::wstring& program : {SetupProgram(), BuildFile(L"uninstaller\\Uninstall.exe")}) {
        SCOPED_TRACE(testing::PrintToString(program));
        EXPECT_EQ(ManifestSetting(program, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
                  L"PerMonitorV2, System");
        EXPECT_EQ(ManifestSetting(program, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
                  L"true");
    }
}

}  // namespace
