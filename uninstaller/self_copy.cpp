#include "uninstaller/self_copy.h"

#include "uninstaller/session.h"
#include "winutil/handles.h"
#include "winutil/paths.h"

#include <windows.h>

namespace uninstaller {
namespace {

// The program copied as "Uninstall.exe" into a new folder of its own,
// "qu_uninstall_<process>_<n>", in the temporary folder, writable; empty on
// failure. A folder of its own keeps files that other programs left in the
// temporary folder from being loaded beside it.
std::wstring CopyToTemporaryFolder(const std::wstring& program) {
    wchar_t temp[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, temp) == 0) return std::wstring();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring folder = std::wstring(temp) + L"qu_uninstall_" +
                                    std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(attempt);
        if (!::CreateDirectoryW(folder.c_str(), nullptr)) {
            if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return std::wstring();
        }
        const std::wstring copy = folder + L"\\" + winutil::FileName(program);
        if (::CopyFileW(program.c_str(), copy.c_str(), TRUE)) {
            ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
            return copy;
        }
        ::RemoveDirectoryW(folder.c_str());
        return std::wstring();
    }
    return std::wstring();
}

void RemoveCopy(const std::wstring& copy) {
    ::DeleteFileW(copy.c_str());
    ::RemoveDirectoryW(winutil::ParentFolder(copy).c_str());
}

HANDLE Inheritable(HANDLE handle, DWORD access) {
    HANDLE duplicate = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &duplicate, access, TRUE, 0))
        return nullptr;
    return duplicate;
}

}  // namespace

std::optional<int> RunFromTemporaryCopy(const std::wstring& program) {
    const std::wstring copy = CopyToTemporaryFolder(program);
    if (copy.empty()) return std::nullopt;

    winutil::KernelHandle self(Inheritable(::GetCurrentProcess(), SYNCHRONIZE));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    winutil::KernelHandle done(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
    if (!self || !done) {
        RemoveCopy(copy);
        return std::nullopt;
    }
    CopyArguments arguments;
    arguments.original = program;
    arguments.process = reinterpret_cast<std::uintptr_t>(self.get());
    arguments.done = reinterpret_cast<std::uintptr_t>(done.get());
    std::wstring commandLine = L"\"" + copy + L"\" " + FormatCopyArguments(arguments);
    // The copy runs in the temporary folder, so that no process keeps the
    // installation folder as its current folder.
    const std::wstring workFolder = winutil::ParentFolder(copy);
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, workFolder.c_str(),
                          &startup, &info)) {
        RemoveCopy(copy);
        return std::nullopt;
    }
    winutil::KernelHandle process(info.hProcess);
    winutil::KernelHandle thread(info.hThread);
    HANDLE waits[] = {done.get(), process.get()};
    const DWORD which = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    DWORD exitCode = kExitRemoved;
    if (which == WAIT_OBJECT_0 + 1) ::GetExitCodeProcess(process.get(), &exitCode);
    return static_cast<int>(exitCode);
}

int RunAsCopy(const CopyArguments& arguments) {
    // Nothing of the uninstaller stays after the next restart: the copy,
    // then its folder.
    const std::wstring self = winutil::ModulePath();
    ::MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    ::MoveFileExW(winutil::ParentFolder(self).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    winutil::KernelHandle original(reinterpret_cast<HANDLE>(arguments.process));
    winutil::KernelHandle done(reinterpret_cast<HANDLE>(arguments.done));
    return RunSession(arguments.original, [&] {
        ::SetEvent(done.get());
        // The original ends as soon as it sees the event; its file can be
        // removed once it has.
        ::WaitForSingleObject(original.get(), 30000);
    });
}

}  // namespace uninstaller
