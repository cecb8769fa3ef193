// Times installations for tools/run-benchmark.sh --against-nsis, each run
// printed as a line "run N: SECONDS":
//   install_timer --wizard [--over] [--remove] SETUP_PROGRAM RUNS
//     a quick installation through the setup program's wizard, timed from
//     the click on Install to the finish status, with the time each step the
//     status names began; before each run whatever an
//     earlier one left (the product's folders and keys) is removed, so each
//     installs into a fresh folder.
//   install_timer --program [--over] [--remove UNINSTALLER] RUNS FOLDER PROGRAM [ARGUMENTS...]
//     another installer's whole run, from its start to its end, each run
//     into a fresh FOLDER (removed before the run; "{n}" in the arguments is
//     replaced by the run's number).
// With --over, each run is followed by the same installation again over
// the one it made, timed alike and printed as "over N: SECONDS".
// With --remove, each run ends with the removal of what it installed by the
// product's own uninstaller, printed as "removal N: SECONDS": ours as a
// person removes it (the uninstaller that the Uninstall entry names,
// started without arguments, its question answered Yes at once), timed
// from its start to its final message; another's as UNINSTALLER (a file
// name in FOLDER) started with /S, timed from its start until FOLDER is
// gone (such an uninstaller hands its work to a copy of itself and returns
// at once).
// Exit status 0 when every run installed, 1 otherwise, 2 on wrong usage.

#include "e2e/driver.h"

#include "product/identity.h"
#include "res/resource_ids.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInstallLogId = 1015;  // the installation page's running log
constexpr int kInstallStatusId = 1003;
constexpr DWORD kInstallWait = 30 * 60 * 1000;
constexpr wchar_t kUninstallerCopyPrefix[] = L"qu_uninstall_";

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool Fail(const char* what) {
    std::fprintf(stderr, "install_timer: %s\n", what);
    return false;
}

template <class Check>
bool WaitUntil(Check check, DWORD milliseconds = e2e::kDefaultWait) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!check()) {
        if (Clock::now() > deadline) return false;
        ::Sleep(5);
    }
    return true;
}

void RemoveTree(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(folder, ignored);
}

// Everything a quick installation of the product puts on the machine that
// would make the next run an installation over it.
void RemoveEarlierInstallation() {
    const std::wstring maker = std::wstring(L"\\") + product::kMakerName;
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_APPDATA, CSIDL_APPDATA})
        RemoveTree(e2e::ShellFolder(csidl) + maker);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, product::kMakerKey);
}

// The frame's visible page, known by a control only it has.
HWND WaitForPage(HWND frame, int control) {
    HWND found = nullptr;
    WaitUntil([&] {
        for (HWND child = ::FindWindowExW(frame, nullptr, L"#32770", nullptr); child != nullptr;
             child = ::FindWindowExW(frame, child, L"#32770", nullptr))
            if (::IsWindowVisible(child) && ::GetDlgItem(child, control) != nullptr) found = child;
        return found != nullptr;
    });
    return found;
}

std::wstring ControlText(HWND control) {
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                          e2e::kDefaultWait, &copied);
    return text;
}

// One quick installation; seconds from the click on Install to the finish
// status, or a negative number when it did not install.
double TimeQuickInstall(const std::wstring& setupProgram) {
    e2e::Program setup(setupProgram);
    if (!setup.started()) return Fail("cannot start the setup program"), -1;
    e2e::WindowQuery frameQuery;
    frameQuery.processId = setup.id();
    HWND frame = e2e::WaitForWindow(frameQuery);
    if (frame == nullptr || WaitForPage(frame, IDC_LANGUAGE_LIST) == nullptr) return Fail("no wizard"), -1;
    e2e::Click(frame, IDOK);
    HWND mode = WaitForPage(frame, IDC_QUICK_RADIO);
    if (mode == nullptr) return Fail("no mode page"), -1;
    ::SendDlgItemMessageW(mode, IDC_QUICK_RADIO, BM_SETCHECK, BST_CHECKED, 0);
    ::SendDlgItemMessageW(mode, IDC_CUSTOM_RADIO, BM_SETCHECK, BST_UNCHECKED, 0);
    e2e::Click(mode, IDC_QUICK_RADIO);
    e2e::Click(frame, IDOK);
    HWND page = WaitForPage(frame, kInstallLogId);
    if (page == nullptr) return Fail("no installation page"), -1;
    HWND status = ::GetDlgItem(page, kInstallStatusId);
    HWND cancel = ::GetDlgItem(frame, IDCANCEL);
    const std::wstring waiting = ControlText(status);
    const auto start = Clock::now();
    e2e::Click(frame, IDOK);
    // Ended: Cancel (Exit) enabled again and the status changed; Back stays
    // disabled only after a success.
    // Each step the status names, with the time it began: the copy names
    // each file, and its steps are told once (by the status's first word).
    std::wstring step;
    std::vector<std::pair<double, std::wstring>> steps;
    const bool ended = WaitUntil(
        [&] {
            wchar_t now[512] = {};
            ::GetWindowTextW(status, now, 512);  // the system keeps the text of another program's window
            const std::wstring text(now);
            const std::wstring first = text.substr(0, text.find(L' '));
            if (first != step) {
                step = first;
                steps.emplace_back(Seconds(start), text.size() > 60 ? text.substr(0, 57) + L"..." : text);
            }
            // Not WM_GETTEXT: the page answers no message until the run ends.
            return ::IsWindowEnabled(cancel) && text != waiting;
        },
        kInstallWait);
    const double seconds = Seconds(start);
    for (const auto& [at, text] : steps) std::printf("  %7.3f s  %ls\n", at, text.c_str());
    if (!ended) return Fail("the installation does not end"), -1;
    const bool installed = !::IsWindowEnabled(::GetDlgItem(frame, IDC_FRAME_BACK));
    e2e::Click(frame, IDCANCEL);
    DWORD exitCode = 0;
    setup.WaitForExit(exitCode);
    if (!installed) {
        std::fprintf(stderr, "install_timer: failed: %ls\n", ControlText(status).c_str());
        return -1;
    }
    return seconds;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The program the Uninstall entry names, unquoted; empty without one.
std::wstring RegisteredUninstaller() {
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str(), product::kUninstallStringValueName,
                       RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::wstring();
    std::wstring command(value);
    if (command.size() >= 2 && command.front() == L'"') command = command.substr(1, command.find(L'"', 1) - 1);
    return command;
}

// The copies our uninstaller leaves in the temporary folders for the next
// restart to delete: a benchmark of many runs deletes them itself.
void RemoveUninstallerCopies() {
    wchar_t windows[MAX_PATH] = {}, temp[MAX_PATH] = {};
    ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    ::GetTempPathW(MAX_PATH, temp);
    for (const std::filesystem::path& base : {std::filesystem::path(windows) / L"Temp", std::filesystem::path(temp)}) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(base, ignored))
            if (entry.path().filename().wstring().rfind(kUninstallerCopyPrefix, 0) == 0) RemoveTree(entry.path());
    }
}

// A visible message box of any process with the button id, other than
// not_; null when there is none.
HWND FindBoxWith(int button, HWND not_ = nullptr) {
    for (HWND window = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr); window != nullptr;
         window = ::FindWindowExW(nullptr, window, L"#32770", nullptr))
        if (window != not_ && ::IsWindowVisible(window) && ::GetDlgItem(window, button) != nullptr) return window;
    return nullptr;
}

// Removes our installation as a person does: its uninstaller started
// without arguments, the question answered Yes, the final message
// answered OK. Seconds from the start to the final message, or a negative
// number when the installation folder is still there after it.
double TimeOurRemoval() {
    const std::wstring uninstaller = RegisteredUninstaller();
    if (uninstaller.empty() || !Exists(uninstaller)) return Fail("no registered uninstaller"), -1;
    const std::wstring folder = std::filesystem::path(uninstaller).parent_path().wstring();
    const auto start = Clock::now();
    e2e::Program program(uninstaller);
    if (!program.started()) return Fail("cannot start the uninstaller"), -1;
    // The question comes from the uninstaller's copy: any box with Yes.
    HWND question = nullptr;
    if (!WaitUntil([&] { return (question = FindBoxWith(IDYES)) != nullptr; }, kInstallWait))
        return Fail("the uninstaller asks nothing"), -1;
    e2e::Click(question, IDYES);
    HWND final = nullptr;
    const bool ended = WaitUntil(
        [&] {
            final = FindBoxWith(IDOK, question);
            return final != nullptr && !::IsWindow(question) ? true : (final = nullptr, false);
        },
        kInstallWait);
    const double seconds = Seconds(start);
    if (!ended) return Fail("the uninstaller does not end"), -1;
    const DWORD copy = e2e::ProcessOf(final);
    e2e::Click(final, IDOK);
    DWORD exitCode = 1;
    program.WaitForExit(exitCode, kInstallWait);
    e2e::WaitForProcessEnd(copy, kInstallWait);
    RemoveUninstallerCopies();
    if (Exists(folder)) {
        std::fprintf(stderr, "install_timer: the removal left %ls (exit code %lu)\n", folder.c_str(), exitCode);
        return -1;
    }
    return seconds;
}

// Another installer's uninstaller (started with /S) until folder is gone.
double TimeOtherRemoval(const std::wstring& folder, const std::wstring& uninstaller) {
    const std::wstring program = (std::filesystem::path(folder) / uninstaller).wstring();
    if (!Exists(program)) return Fail("no uninstaller in the installation folder"), -1;
    const auto start = Clock::now();
    e2e::Program run(program, L"/S");
    if (!run.started()) return Fail("cannot start the uninstaller"), -1;
    const bool gone = WaitUntil([&] { return !Exists(folder); }, kInstallWait);
    const double seconds = Seconds(start);
    DWORD exitCode = 0;
    run.WaitForExit(exitCode, kInstallWait);
    if (!gone) return Fail("the installation folder stays"), -1;
    return seconds;
}

std::wstring Replaced(std::wstring text, const std::wstring& number) {
    for (std::size_t at = text.find(L"{n}"); at != std::wstring::npos; at = text.find(L"{n}", at))
        text.replace(at, 3, number);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    // Options after the mode, each taken out of the arguments: the rest as
    // without them.
    auto option = [&](const wchar_t* name, bool withValue, std::wstring* value = nullptr) {
        for (int at = 2; at < argc && argv[at][0] == L'-'; ++at) {
            if (std::wstring(argv[at]) != name) continue;
            const int taken = withValue ? 2 : 1;
            if (at + taken > argc) return false;
            if (value) *value = argv[at + 1];
            for (int i = at; i + taken < argc; ++i) argv[i] = argv[i + taken];
            argc -= taken;
            return true;
        }
        return false;
    };
    const bool over = option(L"--over", false);
    std::wstring otherUninstaller;
    const bool remove = mode == L"--wizard" ? option(L"--remove", false) : option(L"--remove", true, &otherUninstaller);
    if (mode == L"--wizard" && argc == 4) {
        const int runs = _wtoi(argv[3]);
        bool all = runs > 0;
        for (int n = 1; n <= runs; ++n) {
            RemoveEarlierInstallation();
            const double seconds = TimeQuickInstall(argv[2]);
            if (seconds < 0) all = false;
            std::printf("run %d: %.3f\n", n, seconds);
            std::fflush(stdout);
            bool installed = seconds >= 0;
            if (over && installed) {
                const double again = TimeQuickInstall(argv[2]);
                if (again < 0) all = installed = false;
                std::printf("over %d: %.3f\n", n, again);
                std::fflush(stdout);
            }
            if (remove && installed) {
                const double removal = TimeOurRemoval();
                if (removal < 0) all = false;
                std::printf("removal %d: %.3f\n", n, removal);
                std::fflush(stdout);
            }
        }
        RemoveEarlierInstallation();
        return all ? 0 : 1;
    }
    if (mode == L"--program" && argc >= 5) {
        const int runs = _wtoi(argv[2]);
        bool all = runs > 0;
        for (int n = 1; n <= runs; ++n) {
            const std::wstring number = std::to_wstring(n);
            const std::wstring folder = Replaced(argv[3], number);
            RemoveTree(folder);
            std::wstring arguments;
            for (int i = 5; i < argc; ++i) arguments += (i > 5 ? L" " : L"") + Replaced(argv[i], number);
            for (const char* label : {"run", "over"}) {
                if (label[0] == 'o' && !over) break;
                const auto start = Clock::now();
                e2e::Program program(argv[4], arguments);
                DWORD exitCode = 1;
                const bool ended = program.started() && program.WaitForExit(exitCode, kInstallWait);
                const double seconds = Seconds(start);
                const bool installed = ended && exitCode == 0 && std::filesystem::is_directory(folder);
                if (!installed) {
                    std::fprintf(stderr, "install_timer: %s %d did not install (exit code %lu)\n", label, n, exitCode);
                    all = false;
                }
                std::printf("%s %d: %.3f\n", label, n, installed ? seconds : -1.0);
                std::fflush(stdout);
                if (!installed) break;
                if (remove && (label[0] == 'o' || !over)) {
                    const double removal = TimeOtherRemoval(folder, otherUninstaller);
                    if (removal < 0) all = false;
                    std::printf("removal %d: %.3f\n", n, removal);
                    std::fflush(stdout);
                }
            }
            RemoveTree(folder);
        }
        return all ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: install_timer --wizard [--over] [--remove] SETUP_PROGRAM RUNS | "
                 "install_timer --program [--over] [--remove UNINSTALLER] RUNS FOLDER PROGRAM [ARGUMENTS...]\n");
    return 2;
}
