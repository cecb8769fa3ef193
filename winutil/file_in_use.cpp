/*
 * Decides whether a file another program holds can be replaced or removed, and waits until it can.
 * WaitUntilFree drives the rest: it probes with ProbeReplaceable unless the caller gives a probe,
 * judges the error with IsInUseError, sleeps InUseRetryDelay between tries, and when the delays
 * run out asks the prompt, giving it the names ProgramsHolding gets from the Restart Manager. The
 * Restart Manager's functions are looked up once, and a missing library or function only means
 * that no names are given.
 */
#include "winutil/file_in_use.h"

#include "winutil/handles.h"

#include <restartmanager.h>

#include <iterator>

namespace winutil {
namespace {

// Restart Manager sessions through rstrtmgr.dll, loaded from the system
// folder when first asked (it is no KnownDLL: never imported).
struct RestartManager {
    using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
    using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
    using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
    using EndSession = DWORD(WINAPI*)(DWORD);

    // LOAD_LIBRARY_SEARCH_SYSTEM32 searches only the system folder, so a copy beside the program
    // or in the current folder is never loaded.
    ModuleHandle module{::LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)};
    StartSession start = module ? reinterpret_cast<StartSession>(::GetProcAddress(module.get(), "RmStartSession")) : nullptr;
    RegisterResources registerResources =
        module ? reinterpret_cast<RegisterResources>(::GetProcAddress(module.get(), "RmRegisterResources")) : nullptr;
    GetList getList = module ? reinterpret_cast<GetList>(::GetProcAddress(module.get(), "RmGetList")) : nullptr;
    EndSession end = module ? reinterpret_cast<EndSession>(::GetProcAddress(module.get(), "RmEndSession")) : nullptr;

    // All four are needed for one session; without any of them ProgramsHolding returns no names
    // rather than calling a null pointer.
    bool usable() const { return start && registerResources && getList && end; }
};

}  // namespace

bool IsInUseError(DWORD code) noexcept {
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_ACCESS_DENIED:
        return true;
    default:
        return false;
    }
}

// Example: failures 1 gives 100 ms, 4 gives 800, 5 to 8 give 1000, and 9 gives none; 0 gives none
// too, as no try came before it.
std::optional<DWORD> InUseRetryDelay(unsigned failures) noexcept {
    constexpr DWORD kDelays[] = {100, 200, 400, 800, 1000, 1000, 1000, 1000};
    if (failures == 0 || failures > std::size(kDelays)) return std::nullopt;
    return kDelays[failures - 1];
}

DWORD ProbeReplaceable(const std::wstring& path) {
    // A link is opened as itself: what is replaced is the name, not what it
    // points to.
    FileHandle file(::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (file) return 0;
    const DWORD error = ::GetLastError();
    // Not there, or refused by its access list or attributes: no program
    // holds it, and waiting changes nothing; the operation says why.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED ? 0 : error;
}

std::vector<std::wstring> ProgramsHolding(const std::wstring& path) {
    std::vector<std::wstring> names;
    // Built on the first call and kept for the program's life, so the library is loaded at most
    // once, even with several threads.
    static const RestartManager manager;
    if (!manager.usable()) return names;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (manager.start(&session, 0, key) != ERROR_SUCCESS) return names;
    LPCWSTR files[] = {path.c_str()};
    UINT needed = 0, count = 0;
    DWORD reasons = 0;
    std::vector<RM_PROCESS_INFO> processes;
    if (manager.registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        // Asked with no array, this only reports how many entries are needed; ERROR_SUCCESS here
        // means nothing holds the file, and count stays 0.
        DWORD status = manager.getList(session, &needed, &count, nullptr, &reasons);
        if (status == ERROR_MORE_DATA && needed > 0) {
            processes.resize(needed);
            count = needed;
            status = manager.getList(session, &needed, &count, processes.data(), &reasons);
            if (status != ERROR_SUCCESS) count = 0;
        } else {
            count = 0;
        }
    }
    manager.end(session);
    for (UINT i = 0; i < count && i < processes.size(); ++i) {
        std::wstring name = processes[i].strAppName;
        if (name.empty()) name = L"#" + std::to_wstring(processes[i].Process.dwProcessId);
        names.push_back(name);
    }
    return names;
}

InUseOutcome WaitUntilFree(const std::wstring& path, const InUsePrompt& prompt, const InUseServices& services) {
    const auto probe = services.probe ? services.probe : ProbeReplaceable;
    for (;;) {
        // Each round makes 9 probes: the first 8 in-use answers are followed by waits of 100, 200,
        // 400, 800 and four of 1000 ms, 5.5 s in all, and the ninth ends the round.
        for (unsigned failures = 1;; ++failures) {
            if (!IsInUseError(probe(path))) return InUseOutcome::Free;
            const std::optional<DWORD> delay = InUseRetryDelay(failures);
            if (!delay) break;
            if (services.sleep)
                services.sleep(*delay);
            else
                ::Sleep(*delay);
        }
        if (!prompt) return InUseOutcome::StillHeld;
        const std::vector<std::wstring> holders = services.holders ? services.holders(path) : ProgramsHolding(path);
        // Retry starts a new round with failures back at 1, so all tries run again before the next
        // prompt.
        if (!prompt(path, holders)) return InUseOutcome::StillHeld;
    }
}

}  // namespace winutil
