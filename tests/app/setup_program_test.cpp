// The setup program as a user starts it.
#include "app/exit_codes.h"
#include "res/resource_ids.h"

#include "support/process_driver.h"
#include "support/temp_folder.h"
#include "winutil/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const wchar_t kDialogClass[] = L"#32770";

bool RunsOnWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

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
// of system libraries it uses at startup are never loaded by the program.
// Wine prefers its own libraries; an override gives these names Windows'
// search order, where the program's folder comes first. Wine's own user32
// imports version.dll (Windows' user32, a known DLL, does not), so there a
// planted version.dll loads for user32 before the program's first line, and
// the program then fails on its missing functions: the planted library
// tells that path apart from the program's own import, and its load there
// shows that a planted library reaches the program at all.
TEST(SetupProgram, LoadsNoLibraryPlantedBesideIt) {
    struct Row {
        const char* name;
        std::vector<const wchar_t*> planted;  // names without ".dll"
        bool loadedByWinesUser32;
    };
    const Row rows[] = {
        {"common controls and cryptography", {L"comctl32", L"bcrypt"}, false},
        {"version information", {L"version"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::TempFolder downloads;
        const std::wstring program = downloads / L"InstallSawline6.05h.exe";
        ASSERT_TRUE(::CopyFileW(SetupProgram().c_str(), program.c_str(), TRUE));
        for (const wchar_t* name : row.planted)
            ASSERT_TRUE(::CopyFileW(BuildFile(L"tests\\planted\\planted.dll").c_str(),
                                    (downloads / (std::wstring(name) + L".dll")).c_str(), TRUE))
                << "no planted library built";
        const std::wstring marker = downloads / L"planted-libraries-loaded.txt";
        // The override as Wine reads it for this program's name (an override
        // in the environment of a process started from a Windows program does
        // not reach Wine's loader there); Windows does not read the key.
        struct Overrides {
            Overrides(const std::wstring& marker, const std::vector<const wchar_t*>& names) {
                ::SetEnvironmentVariableW(L"QU_PLANTED_MARKER", marker.c_str());
                HKEY key = nullptr;
                if (::RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                      nullptr) != ERROR_SUCCESS)
                    return;
                for (const wchar_t* name : names)
                    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native,builtin"),
                                     sizeof L"native,builtin");
                ::RegCloseKey(key);
            }
            ~Overrides() {
                ::SetEnvironmentVariableW(L"QU_PLANTED_MARKER", nullptr);
                ::RegDeleteTreeW(HKEY_CURRENT_USER, kApplication);
            }
            const wchar_t* kApplication = L"Software\\Wine\\AppDefaults\\InstallSawline6.05h.exe";
            const wchar_t* kOverrides = L"Software\\Wine\\AppDefaults\\InstallSawline6.05h.exe\\DllOverrides";
        } overrides(marker, row.planted);

        const bool startsUp = !(row.loadedByWinesUser32 && RunsOnWine());
        {
            ChildProcess setup(program);
            ASSERT_TRUE(setup.started()) << "error " << setup.startError();
            // By the time the frame shows, the program has read its version
            // resource and started the common controls.
            HWND frame = setup.WaitForWindow(kDialogClass, startsUp ? 20000 : 3000);
            if (startsUp) EXPECT_NE(frame, nullptr) << "no frame window appeared";
        }
        // One line a load: the library's name and who imported it.
        std::string loads;
        if (winutil::Exists(marker)) {
            std::ifstream in(std::filesystem::path(marker), std::ios::binary);
            loads.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_EQ(loads.find(" program"), std::string::npos)
            << "a planted library ran in the setup program as its import:\n" << loads;
        if (startsUp) {
            EXPECT_EQ(loads, "");
        } else {
            // Wine's user32 took it: the override reached the program, and
            // the program's own import would have been told.
            EXPECT_EQ(loads, "version.dll library\r\n");
        }
    }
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
