/*
 * Gives the end-to-end scenarios their tools. Program starts a process and ends it if the test
 * leaves it running. RunForOutput runs a command line and collects its combined output through a
 * pipe. The window helpers find top-level windows by WindowQuery, post clicks, keys and characters
 * to them, and poll with WaitUntil until windows and controls appear, vanish or change state. The
 * snapshot part records folders and registry keys as a Snapshot map of "file:", "key:" and
 * "value:" entries, each with a description, so that Differences can list what a run added,
 * removed or changed.
 */
#include "driver.h"

#include "support/process_driver.h"
#include "support/wait_until.h"
#include "winutil/paths.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <regex>
#include <cstdio>

namespace e2e {

using testing_support::WaitUntil;

// ParentFolder is applied twice: first to get the module's folder, then that folder's parent, to
// which relative is appended.
std::wstring BuildFile(const std::wstring& relative) {
    // The test programs live in the build's tests folder.
    return winutil::ParentFolder(winutil::ParentFolder(winutil::ModulePath())) + L"\\" + relative;
}

// The program path is quoted so spaces survive, and the working folder defaults to the program's
// own folder. On a failed start only startError_ is set and process_ stays empty, so Running and
// WaitForExit both report false.
Program::Program(const std::wstring& program, const std::wstring& arguments, const std::wstring& workFolder) {
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    const std::wstring folder = workFolder.empty() ? winutil::ParentFolder(program) : workFolder;
    PROCESS_INFORMATION info{};
    startError_ = testing_support::StartProcess(program, commandLine, info, folder);
    if (startError_ != ERROR_SUCCESS) return;
    process_.reset(info.hProcess);
    // The thread handle is not needed; it is closed when this local goes out of scope.
    winutil::KernelHandle thread(info.hThread);
    id_ = info.dwProcessId;
}

// A process that is still running is ended with exit code 99 and given up to five seconds to go.
Program::~Program() {
    if (Running()) {
        ::TerminateProcess(process_.get(), 99);
        ::WaitForSingleObject(process_.get(), 5000);
    }
}

// Returns false on timeout or when no process was started; exitCode is written only once the
// process has ended.
bool Program::WaitForExit(DWORD& exitCode, DWORD milliseconds) const {
    if (!process_ || ::WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return false;
    return ::GetExitCodeProcess(process_.get(), &exitCode) != 0;
}

bool Program::Running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

// exitCode stays at -1 unless the child ends within milliseconds after its output closes. An empty
// string is returned if the pipe or the process cannot be created.
std::string RunForOutput(const std::wstring& commandLine, DWORD& exitCode, DWORD milliseconds) {
    exitCode = static_cast<DWORD>(-1);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return std::string();
    winutil::KernelHandle reader(readEnd), writer(writeEnd);
    ::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &info))
        return std::string();
    winutil::KernelHandle process(info.hProcess), thread(info.hThread);
    writer.reset();  // the child holds the only write end: reading ends with it
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    if (::WaitForSingleObject(process.get(), milliseconds) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.get(), &exitCode);
    return output;
}

// Any failure to open the process, not only its having ended, is taken as gone.
bool WaitForProcessEnd(DWORD processId, DWORD milliseconds) {
    winutil::KernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process) return true;  // already gone
    return ::WaitForSingleObject(process.get(), milliseconds) == WAIT_OBJECT_0;
}

std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One extra character makes room for the terminator. The string is then cut to the count
    // actually copied, which can be shorter if the text changed in between.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

DWORD ProcessOf(HWND window) {
    DWORD id = 0;
    ::GetWindowThreadProcessId(window, &id);
    return id;
}

std::map<int, std::wstring> ControlTexts(HWND dialog) {
    std::map<int, std::wstring> texts;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        texts[::GetDlgCtrlID(child)] += WindowText(child);
    return texts;
}

std::wstring MessageBoxText(HWND box) { return WindowText(::GetDlgItem(box, 0xFFFF)); }

// The click is posted, not sent: it is queued, and this returns before the dialog handles it.
void Click(HWND dialog, int id) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

HWND FocusOf(HWND window) {
    // Reads the focus of the window's thread; returns nullptr if that thread's state cannot be
    // read.
    GUITHREADINFO info{sizeof info};
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

void PressKey(HWND target, UINT virtualKey) {
    // The scan code goes in bits 16 to 23, and the repeat count of 1 goes in the low bits.
    const LPARAM scan = static_cast<LPARAM>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageW(target, WM_KEYDOWN, virtualKey, scan | 1);
    // Released: the previous-state and transition bits set.
    ::PostMessageW(target, WM_KEYUP, virtualKey, scan | static_cast<LPARAM>(0xC0000001u));
}

void TypeText(HWND target, const std::wstring& text) {
    // Each UTF-16 unit goes as its own WM_CHAR with a repeat count of 1.
    for (wchar_t c : text) ::PostMessageW(target, WM_CHAR, c, 1);
}

namespace {

// A window matches when it is visible, is not query.not_, and passes each filter that is set:
// process id, exact class name, a caption substring, and a substring of any one control's text.
// Empty or zero filters let every window through.
bool Matches(HWND window, const WindowQuery& query) {
    if (window == query.not_ || !::IsWindowVisible(window)) return false;
    if (query.processId != 0 && ProcessOf(window) != query.processId) return false;
    wchar_t className[128] = {};
    ::GetClassNameW(window, className, 128);
    if (!query.className.empty() && query.className != className) return false;
    if (!query.captionContains.empty() && WindowText(window).find(query.captionContains) == std::wstring::npos)
        return false;
    if (query.textContains.empty()) return true;
    for (const auto& [id, text] : ControlTexts(window))
        if (text.find(query.textContains) != std::wstring::npos) return true;
    return false;
}

}  // namespace

// Returns the first matching top-level window in EnumWindows order, or nullptr. Returning FALSE
// from the callback stops the enumeration at the match.
HWND FindWindowMatching(const WindowQuery& query) {
    struct Search {
        const WindowQuery* query;
        HWND found;
    } search{&query, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            if (!Matches(window, *s->query)) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(const WindowQuery& query, DWORD milliseconds) {
    HWND found = nullptr;
    // Polls until a window matches; on timeout, found is still nullptr.
    WaitUntil([&] { return (found = FindWindowMatching(query)) != nullptr; }, milliseconds);
    return found;
}

bool WaitForWindowGone(HWND window, DWORD milliseconds) {
    // A hidden window counts as gone, just as a destroyed one does.
    return WaitUntil([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }, milliseconds);
}

bool WaitForEnabled(HWND dialog, int id, bool enabled, DWORD milliseconds) {
    return WaitUntil(
        [&] {
            HWND control = ::GetDlgItem(dialog, id);
            // A control that does not exist never satisfies the wait, whichever state is asked
            // for.
            return control != nullptr && (::IsWindowEnabled(control) != FALSE) == enabled;
        },
        milliseconds);
}

// Collects every top-level window of the process, visible or not, in enumeration order.
std::vector<HWND> WindowsOf(DWORD processId) {
    struct Search {
        DWORD id;
        std::vector<HWND> found;
    } search{processId, {}};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            if (ProcessOf(window) == s->id) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// ---- Snapshots ----

namespace {

// Writes two lowercase hex digits per byte, high nibble first; for example, byte 0x3A gives "3a".
std::wstring Hex(const BYTE* data, std::size_t size) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Describes a file by its size, a content hash and only its read-only and hidden bits, so other
// attribute changes do not show as differences. A file that cannot be opened keeps the starting
// hash value. The share flags let files held open by others still be read.
std::wstring FileDescription(const std::wstring& path, const WIN32_FIND_DATAW& data) {
    // FNV-1a over the content.
    std::uint64_t hash = 1469598103934665603ull;
    winutil::FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                                          FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, 0, nullptr));
    if (file) {
        BYTE buffer[65536];
        DWORD got = 0;
        while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            for (DWORD i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
    }
    // The 64-bit size joins the high and low halves from the find data.
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return L"size " + std::to_wstring(size) + L" fnv " + std::to_wstring(hash) + L" attributes " +
           std::to_wstring(data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

// Adds an entry for every file and folder below folder, recursing into subfolders. A folder that
// is a reparse point is recorded but not entered. A folder that cannot be listed adds nothing.
void SnapshotFolder(const std::wstring& folder, Snapshot& snapshot) {
    WIN32_FIND_DATAW data;
    winutil::FindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            snapshot[L"file:" + path] = L"folder";
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) SnapshotFolder(path, snapshot);
        } else {
            snapshot[L"file:" + path] = FileDescription(path, data);
        }
    } while (::FindNextFileW(find.get(), &data));
}

// Any other root is written as plain "HKEY".
std::wstring RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return L"HKLM";
    if (root == HKEY_CURRENT_USER) return L"HKCU";
    if (root == HKEY_CLASSES_ROOT) return L"HKCR";
    return L"HKEY";
}

// Records the key, then each value as "value:<key>\[<name>]" mapped to "<type>:<hex data>", then
// recurses into each subkey that can be opened. Both loops end at the first enumeration call that
// does not succeed, and a subkey that fails to open is skipped.
void SnapshotKey(HKEY key, const std::wstring& name, Snapshot& snapshot) {
    snapshot[L"key:" + name] = L"key";
    wchar_t valueName[16384];
    std::vector<BYTE> data(65536);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 16384, size = static_cast<DWORD>(data.size()), type = 0;
        if (::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        snapshot[L"value:" + name + L"\\[" + valueName + L"]"] = std::to_wstring(type) + L":" + Hex(data.data(), size);
    }
    wchar_t subName[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (::RegEnumKeyExW(key, i, subName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY sub = nullptr;
        if (::RegOpenKeyExW(key, subName, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        winutil::RegKeyHandle owner(sub);
        SnapshotKey(sub, name + L"\\" + subName, snapshot);
    }
}

}  // namespace

Snapshot SnapshotOf(const std::vector<std::wstring>& folders, const std::vector<RegistryPlace>& keys) {
    Snapshot snapshot;
    for (const std::wstring& folder : folders) {
        // The folder itself is recorded as "folder" only when it exists, ahead of its contents.
        if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) snapshot[L"file:" + folder] = L"folder";
        SnapshotFolder(folder, snapshot);
    }
    // The support logs every run leaves in the user's temporary folder
    // (program_yyyymmdd_hhmmss.log) are records for people, not the
    // product's: the scenarios check them where they mean to.
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    // A return above MAX_PATH means the buffer was too small, and zero means failure; in either
    // case no filtering happens.
    if (length > 0 && length <= MAX_PATH) {
        const std::wstring prefix = L"file:" + std::wstring(temp, length);
        // The pattern allows one name segment only, so logs in subfolders of the temporary folder
        // are kept.
        static const std::wregex kSupportLog(LR"([^\\]+_[0-9]{8}_[0-9]{6}\.log)");
        for (auto entry = snapshot.begin(); entry != snapshot.end();) {
            // The prefix comparison ignores case, as Windows paths do.
            const bool supportLog = entry->first.size() > prefix.size() &&
                                    _wcsnicmp(entry->first.c_str(), prefix.c_str(), prefix.size()) == 0 &&
                                    std::regex_match(entry->first.substr(prefix.size()), kSupportLog);
            // erase returns the next entry, which keeps the loop's iterator valid while removing.
            entry = supportLog ? snapshot.erase(entry) : std::next(entry);
        }
    }
    for (const RegistryPlace& place : keys) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        winutil::RegKeyHandle owner(key);
        SnapshotKey(key, RootName(place.root) + L"\\" + place.path, snapshot);
    }
    return snapshot;
}

// Marks entries found only in before with "- ", entries in both with different descriptions with
// "~ ", and entries only in after with "+ ". The sort skips the two-character mark, so the list is
// ordered by entry name alone.
std::vector<std::wstring> Differences(const Snapshot& before, const Snapshot& after) {
    std::vector<std::wstring> differences;
    for (const auto& [name, description] : before) {
        const auto found = after.find(name);
        if (found == after.end())
            differences.push_back(L"- " + name);
        else if (found->second != description)
            differences.push_back(L"~ " + name);
    }
    for (const auto& [name, description] : after)
        if (before.find(name) == before.end()) differences.push_back(L"+ " + name);
    std::sort(differences.begin(), differences.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.substr(2) < b.substr(2); });
    return differences;
}

std::wstring ShellFolder(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    // SHGFP_TYPE_CURRENT asks for the folder's present location; on failure an empty string is
    // returned.
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::wstring();
    return buffer;
}

bool CreateShellLink(const std::wstring& linkPath, const std::wstring& target) {
    // Keeps COM initialized on this thread for the calls below.
    winutil::ComApartment apartment;
    winutil::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.put()))))
        return false;
    link->SetPath(target.c_str());
    // The shortcut starts in the target's folder; the results of these two setters are not
    // checked.
    link->SetWorkingDirectory(winutil::ParentFolder(target).c_str());
    winutil::ComPtr<IPersistFile> file;
    if (FAILED(link.As(file))) return false;
    // TRUE makes the saved file the link object's current file.
    return SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
}

}  // namespace e2e
