// A stand-in for the installed application: it carries the version resource
// the setup program reads, counts itself among the running copies of
// the product's application identity ("Sawline6"), and registers the
// product's first file type when asked to.
#include "product/identity.h"
#include "standin/registration.h"
#include "winutil/handles.h"
#include "winutil/registry.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

namespace {

const std::wstring kRunningCopies =
    std::wstring(L"Global\\") + product::kApplicationIdentity + product::kRunningCopiesSuffix;
constexpr int kRegisteredExitCode = -10;

// Holds one unit of the running-copies count while the program runs.
class RunningCopyShare {
public:
    RunningCopyShare() {
        semaphore_.reset(::CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, kRunningCopies.c_str()));
        if (semaphore_ && ::ReleaseSemaphore(semaphore_.get(), 1, nullptr)) held_ = true;
    }
    ~RunningCopyShare() {
        if (held_) ::WaitForSingleObject(semaphore_.get(), 0);
    }

private:
    winutil::KernelHandle semaphore_;
    bool held_ = false;
};

std::wstring ProgramPath() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return buffer;
}

bool SetDefault(HKEY parent, const std::wstring& subKey, const std::wstring& text) {
    try {
        winutil::RegistryKey key = winutil::RegistryKey::Create(parent, subKey);
        return ::RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    } catch (const std::exception&) {
        return false;
    }
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(value, length);
}

// The file type of the application under HKEY_CLASSES_ROOT; for tests,
// under the HKEY_CURRENT_USER key named by QU_STANDIN_CLASSES instead.
bool RegisterFileType() {
    const std::wstring program = ProgramPath();
    const std::wstring testClasses = Environment(L"QU_STANDIN_CLASSES");
    winutil::RegistryKey testRoot;
    HKEY root = HKEY_CLASSES_ROOT;
    if (!testClasses.empty()) {
        try {
            testRoot = winutil::RegistryKey::Create(HKEY_CURRENT_USER, testClasses);
        } catch (const std::exception&) {
            return false;
        }
        root = testRoot.get();
    }
    if (product::kFileTypes.count == 0) return true;
    const std::wstring progId = product::kFileTypes.first[0].progId;
    bool ok = SetDefault(root, product::kFileTypes.first[0].extension, progId);
    ok = SetDefault(root, progId, std::wstring(product::kRegistryName) + L" file") && ok;
    ok = SetDefault(root, std::wstring(progId) + L"\\DefaultIcon", program + L",0") && ok;
    ok = SetDefault(root, std::wstring(progId) + L"\\shell\\open\\command",
                    L"\"" + program + L"\" \"%1\"") && ok;
    if (ok) ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return ok;
}

// Whether the setup program's installer mutex could be taken at once (and
// was given back): "installer mutex free", "installer mutex held", or "no
// installer mutex" when none exists. QU_STANDIN_MUTEX names another mutex
// for tests, as the product names its own (without "Global\").
std::wstring InstallerMutexState() {
    std::wstring name = Environment(L"QU_STANDIN_MUTEX");
    if (name.empty()) name = std::wstring(product::kApplicationIdentity) + product::kInstallerMutexSuffix;
    winutil::KernelHandle mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, (L"Global\\" + name).c_str()));
    if (!mutex) return L"no installer mutex";
    const DWORD wait = ::WaitForSingleObject(mutex.get(), 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return L"installer mutex held";
    ::ReleaseMutex(mutex.get());
    return L"installer mutex free";
}

std::wstring WorkingFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH + 1, buffer);
    return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

// Appends one UTF-16 line to the file named by the environment variable
// QU_STANDIN_TRACE, when it is set: the command line, a tab, the working
// folder, a tab and the state of the installer mutex. The tests read what
// the setup program passed and how it started the program.
void LeaveTrace() {
    const std::wstring path = Environment(L"QU_STANDIN_TRACE");
    if (path.empty()) return;
    const std::wstring line =
        std::wstring(::GetCommandLineW()) + L"\t" + WorkingFolder() + L"\t" + InstallerMutexState() + L"\r\n";
    winutil::FileHandle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
}

// The product's name and the version label of this build.
std::wstring WindowTitle() { return std::wstring(product::kRegistryName) + L" " + product::kVersionLabel; }

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT area;
        ::GetClientRect(window, &area);
        const std::wstring text = WindowTitle() + L" \u2014 stand-in application";
        ::DrawTextW(dc, text.c_str(), -1, &area,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

int ShowWindowUntilClosed(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    const std::wstring className = std::wstring(product::kApplicationIdentity) + L"StandIn";
    windowClass.lpszClassName = className.c_str();
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, WindowTitle().c_str(), WS_OVERLAPPEDWINDOW,
                                    CW_USEDEFAULT, CW_USEDEFAULT, 360, 160, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    ::ShowWindow(window, SW_SHOWNORMAL);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

// A program that ignores the registration switches, for the tests: told so
// through QU_STANDIN_IGNORE_SWITCHES (a name), it holds the mutex
// "<name>_running", sets the event "<name>_ready" and runs until the event
// "<name>_release" is set (a minute at most, so that a failed test leaves
// nothing behind); its end abandons the mutex.
int RunUntilReleased(const std::wstring& name) {
    winutil::KernelHandle running(::CreateMutexW(nullptr, TRUE, (name + L"_running").c_str()));
    winutil::KernelHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L"_ready").c_str()));
    winutil::KernelHandle release(::OpenEventW(SYNCHRONIZE, FALSE, (name + L"_release").c_str()));
    if (!running || !ready || !release) return 4;
    ::SetEvent(ready.get());
    ::WaitForSingleObject(release.get(), 60 * 1000);
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
    RunningCopyShare share;
    LeaveTrace();
    const standin::CommandLine command = standin::ParseArguments(arguments ? arguments : L"");
    if (!command.valid) return 2;
    const std::wstring ignoring = Environment(L"QU_STANDIN_IGNORE_SWITCHES");
    if (!ignoring.empty()) return RunUntilReleased(ignoring);
    if (command.registerRun) {
        if (!RegisterFileType()) return 3;
        // Tests make the registration report another outcome.
        const std::wstring exitCode = Environment(L"QU_STANDIN_REGISTER_EXIT");
        return exitCode.empty() ? kRegisteredExitCode : std::wcstol(exitCode.c_str(), nullptr, 10);
    }
    return ShowWindowUntilClosed(instance);
}
