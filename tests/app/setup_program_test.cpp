// The setup program as a user starts it.
#include "res/resource_ids.h"

#include "support/process_driver.h"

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

    ClickButton(frame, IDCANCEL);
    // Leaving before installing may ask for confirmation: answer Yes.
    DWORD exitCode = 1234;
    const DWORD start = ::GetTickCount();
    while (!setup.WaitForExit(100, exitCode) && ::GetTickCount() - start < 20000) {
        HWND box = setup.FindWindowOfProcess(kDialogClass);
        if (box != nullptr && box != frame && ::GetDlgItem(box, IDYES) != nullptr) {
            ClickButton(box, IDYES);
        }
    }
    ASSERT_TRUE(setup.WaitForExit(0, exitCode)) << "the program did not end";
    EXPECT_EQ(exitCode, 0u);
}

TEST(SetupProgram, ImportsSystemLibrariesOnly) {
    // The program is one file: every import must come with Windows.
    HMODULE module = ::LoadLibraryExW(SetupProgram().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    const char* allowed[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
                             "shlwapi.dll", "ole32.dll", "oleaut32.dll", "comctl32.dll", "version.dll",
                             "bcrypt.dll", "msvcrt.dll", "comdlg32.dll"};
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         entry->Name != 0; ++entry) {
        std::string name = reinterpret_cast<const char*>(base + entry->Name);
        for (auto& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        bool known = false;
        for (const char* a : allowed) known = known || name == a;
        EXPECT_TRUE(known) << "imports " << name;
    }
    ::FreeLibrary(module);
}

}  // namespace
