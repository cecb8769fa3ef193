#include "uninstaller/self_copy.h"

#include "uninstaller/session.h"
#include "winutil/files.h"
#include "winutil/file_checks.h"
#include "winutil/paths.h"
#include "winutil/security.h"

#include <algorithm>
#include <vector>

namespace uninstaller {
namespace {

constexpr wchar_t kCopyFolderPrefix[] = L"qu_uninstall_";
// Far above any uninstaller: a bigger file is not ours to copy.
constexpr LONGLONG kLargestProgram = 64ll << 20;

bool ReadWhole(HANDLE file, std::vector<char>& bytes) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart <= 0 || size.QuadPart > kLargestProgram) return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        if (!::ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr) ||
            read == 0)
            return false;
        done += read;
    }
    // Nothing after the size read first.
    char extra = 0;
    DWORD read = 0;
    return ::ReadFile(file, &extra, 1, &read, nullptr) && read == 0;
}



std::wstring WithSeparator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Nobody but the trusted owners may replace or remove what lies in folder
// (and so what a name there stands for).
bool NobodyElseReplacesEntries(const std::wstring& folder) {
    winutil::FileHandle handle(winutil::OpenNoFollow(folder, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    return handle && winutil::IsPlainAt(handle.get(), folder, true) &&
           !winutil::ObjectLetsOthersWrite(handle.get(), winutil::kReplacingRights);
}

HANDLE Inheritable(HANDLE handle, DWORD access) {
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &duplicate, access, TRUE, 0))
        return nullptr;
    return duplicate;
}

}  // namespace

std::optional<TemporaryCopy> TemporaryCopy::Make(const std::wstring& program, const std::wstring& baseFolder) {
    std::vector<char> bytes;
    {
        winutil::FileHandle source(winutil::OpenNoFollow(program, GENERIC_READ, FILE_SHARE_READ));
        if (!source || !winutil::IsPlainAt(source.get(), program, false) || !ReadWhole(source.get(), bytes))
            return std::nullopt;
    }
    winutil::SecurityDescriptorHandle descriptor;
    try {
        descriptor = winutil::AdministratorsOnlyDescriptor();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    SECURITY_ATTRIBUTES protectedFolder{sizeof protectedFolder, descriptor.get(), FALSE};

    TemporaryCopy copy;
    for (unsigned attempt = 0;; ++attempt) {
        if (attempt == 100) return std::nullopt;
        copy.folder_ = WithSeparator(baseFolder) + kCopyFolderPrefix + std::to_wstring(::GetCurrentProcessId()) +
                       L"_" + std::to_wstring(attempt);
        if (::CreateDirectoryW(copy.folder_.c_str(), &protectedFolder)) break;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    // Held without delete sharing: the folder keeps its name and place
    // until the copy has started (and the copy's own working folder holds
    // it after that).
    copy.heldFolder_.reset(winutil::OpenNoFollow(copy.folder_, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (!copy.heldFolder_ || !winutil::IsPlainAt(copy.heldFolder_.get(), copy.folder_, true)) {
        // Not the folder just made: nothing there is touched.
        copy.heldFolder_.reset();
        copy.folder_.clear();
        return std::nullopt;
    }

    copy.path_ = copy.folder_ + L"\\" + winutil::FileName(program);
    winutil::FileHandle writer(::CreateFileW(copy.path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writer || !winutil::WriteAll(writer.get(), bytes.data(), bytes.size())) {
        writer.reset();
        copy.Remove();
        return std::nullopt;
    }
    writer.reset();
    // Read back through the handle that stays open: whatever another
    // program did between the two opens, the file held is this program,
    // byte for byte, and stays so (no write or delete sharing).
    copy.heldFile_.reset(winutil::OpenNoFollow(copy.path_, GENERIC_READ, FILE_SHARE_READ));
    std::vector<char> check;
    if (!copy.heldFile_ || !winutil::IsPlainAt(copy.heldFile_.get(), copy.path_, false) ||
        !ReadWhole(copy.heldFile_.get(), check) || check != bytes) {
        copy.Remove();
        return std::nullopt;
    }
    return copy;
}

TemporaryCopy::~TemporaryCopy() { Release(); }

void TemporaryCopy::Release() {
    heldFile_.reset();
    heldFolder_.reset();
}

bool TemporaryCopy::Start(const std::wstring& arguments, PROCESS_INFORMATION& info) {
    if (!heldFile_ || !heldFolder_) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::wstring commandLine = L"\"" + path_ + L"\" " + arguments;
    STARTUPINFOW startup{sizeof startup};
    info = PROCESS_INFORMATION{};
    const BOOL started = ::CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          folder_.c_str(), &startup, &info);
    const DWORD error = ::GetLastError();
    Release();
    ::SetLastError(error);
    return started != FALSE;
}

void TemporaryCopy::Remove() {
    Release();
    if (!path_.empty()) winutil::DeleteChecked(path_, false);
    if (!folder_.empty()) winutil::DeleteChecked(folder_, true);
    path_.clear();
    folder_.clear();
}

std::wstring CopyBaseFolder(bool& restartRemoval) {
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) {
        const std::wstring system = WithSeparator(windows) + L"Temp";
        if (NobodyElseReplacesEntries(system)) {
            restartRemoval = true;
            return system;
        }
    }
    restartRemoval = false;
    wchar_t temp[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, temp) == 0) return std::wstring();
    return temp;
}

HandOff MakeHandOff() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HandOff handOff;
    handOff.done.reset(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
    handOff.outcome.reset(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(std::int32_t), nullptr));
    return handOff;
}

void HandOver(HANDLE done, HANDLE outcome, int exitCode) {
    if (void* view = ::MapViewOfFile(outcome, FILE_MAP_WRITE, 0, 0, sizeof(std::int32_t))) {
        *static_cast<volatile std::int32_t*>(view) = exitCode;
        ::UnmapViewOfFile(view);
    }
    ::SetEvent(done);
}

int AwaitHandOver(const HandOff& handOff, HANDLE copyProcess) {
    HANDLE waits[] = {handOff.done.get(), copyProcess};
    const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    DWORD exitCode = app::kExitDone;
    if (which == WAIT_OBJECT_0 + 1) {
        ::GetExitCodeProcess(copyProcess, &exitCode);
    } else if (const void* view = ::MapViewOfFile(handOff.outcome.get(), FILE_MAP_READ, 0, 0, sizeof(std::int32_t))) {
        // A new section holds zeros: the success code, had the copy not written.
        exitCode = static_cast<DWORD>(*static_cast<const volatile std::int32_t*>(view));
        ::UnmapViewOfFile(view);
    }
    return static_cast<int>(exitCode);
}

std::optional<int> RunFromTemporaryCopy(const std::wstring& program) {
    bool restartRemoval = false;
    const std::wstring base = CopyBaseFolder(restartRemoval);
    if (base.empty()) return std::nullopt;
    std::optional<TemporaryCopy> copy = TemporaryCopy::Make(program, base);
    if (!copy) return std::nullopt;

    winutil::KernelHandle self(Inheritable(::GetCurrentProcess(), SYNCHRONIZE));
    const HandOff handOff = MakeHandOff();
    if (!self || !handOff.done || !handOff.outcome) {
        copy->Remove();
        return std::nullopt;
    }
    CopyArguments arguments;
    arguments.original = program;
    arguments.process = reinterpret_cast<std::uintptr_t>(self.get());
    arguments.done = reinterpret_cast<std::uintptr_t>(handOff.done.get());
    arguments.outcome = reinterpret_cast<std::uintptr_t>(handOff.outcome.get());
    // The copy runs in its own folder, so that no process keeps the
    // installation folder as its current folder.
    PROCESS_INFORMATION info{};
    if (!copy->Start(FormatCopyArguments(arguments), info)) {
        copy->Remove();
        return std::nullopt;
    }
    winutil::KernelHandle process(info.hProcess);
    winutil::KernelHandle thread(info.hThread);
    return AwaitHandOver(handOff, process.get());
}

bool RestartRemovalIsSafe(const std::wstring& copy) {
    const std::wstring folder = winutil::ParentFolder(copy);
    return !folder.empty() && NobodyElseReplacesEntries(folder) &&
           NobodyElseReplacesEntries(winutil::ParentFolder(folder));
}

int RunAsCopy(const CopyArguments& arguments) {
    // Nothing of the uninstaller stays after the next restart: the copy,
    // then its folder; but a name that another user could point elsewhere
    // is never handed to the restart, which acts with the system's rights.
    const std::wstring self = winutil::ModulePath();
    if (RestartRemovalIsSafe(self)) {
        ::MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        ::MoveFileExW(winutil::ParentFolder(self).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    winutil::KernelHandle original(reinterpret_cast<HANDLE>(arguments.process));
    winutil::KernelHandle done(reinterpret_cast<HANDLE>(arguments.done));
    winutil::KernelHandle outcome(reinterpret_cast<HANDLE>(arguments.outcome));
    return RunSession(arguments.original, [&](int exitCode) {
        HandOver(done.get(), outcome.get(), exitCode);
        // The original ends as soon as it sees the event; its file can be
        // removed once it has.
        ::WaitForSingleObject(original.get(), 30000);
    });
}

}  // namespace uninstaller
