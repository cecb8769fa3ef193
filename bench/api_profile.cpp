/*
 * Measures how often, and for how long, this program's own code calls selected Windows functions.
 * InstallApiProfile rewrites this module's import address table so that each listed import goes to
 * a wrapper. The wrapper times the real call on the installing thread and adds the result to that
 * function's slot. File-information calls are split by information class, and NtCreateFile is
 * caught when the program looks it up through GetProcAddress. ResetApiProfile zeroes the totals,
 * ApiProfile collects them sorted by time, and PrintApiProfile prints them against a run's
 * wall-clock time.
 */
#include "api_profile.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace bench {
namespace {

// One counted function: its report name, the real entry point that the wrapper calls, and atomic
// totals.
struct Slot {
    const char* name = nullptr;
    void* real = nullptr;
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::int64_t> ticks{0};
};

constexpr int kMaxSlots = 64;
// A class value of 80 or more shares a slot with its value modulo 80; for example, 83 is counted
// as 3.
constexpr int kClasses = 80;  // FILE_INFO_BY_HANDLE_CLASS values counted one by one
Slot g_slots[kMaxSlots];
Slot g_getInfo[kClasses];
Slot g_setInfo[kClasses];
Slot g_ntCreateFile;
LARGE_INTEGER g_frequency{};

std::int64_t Ticks() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Set by InstallApiProfile to the thread that calls it.
DWORD g_thread = 0;  // the thread whose calls count

class Timed {
public:
    // Whether to count is decided when the wrapper is entered; the time is added in the
    // destructor, after the real function has produced its result.
    explicit Timed(Slot& slot) : slot_(slot), counted_(::GetCurrentThreadId() == g_thread), start_(Ticks()) {}
    ~Timed() {
        if (!counted_) return;
        slot_.ticks += Ticks() - start_;
        ++slot_.calls;
    }

private:
    Slot& slot_;
    bool counted_;
    std::int64_t start_;
};

template <int N, class F>
struct Wrap;
// Each listed function gets its own instantiation. The index N ties the wrapper to g_slots[N], and
// the function type gives the wrapper the same parameters and result as the original.
template <int N, class R, class... A>
struct Wrap<N, R (*)(A...)> {
    static R Call(A... a) {
        Timed timed(g_slots[N]);
        return reinterpret_cast<R (*)(A...)>(g_slots[N].real)(a...);
    }
};

using GetInfoFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
using SetInfoFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
void* g_realGetInfo = nullptr;
void* g_realSetInfo = nullptr;
void* g_realGetProcAddress = nullptr;

// Each information class goes to its own slot, so these calls are reported class by class.
BOOL WINAPI GetInfoByClass(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
    Timed timed(g_getInfo[static_cast<unsigned>(kind) % kClasses]);
    return reinterpret_cast<GetInfoFunction>(g_realGetInfo)(file, kind, data, size);
}

BOOL WINAPI SetInfoByClass(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID data, DWORD size) {
    Timed timed(g_setInfo[static_cast<unsigned>(kind) % kClasses]);
    return reinterpret_cast<SetInfoFunction>(g_realSetInfo)(file, kind, data, size);
}

using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, void*, void*, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                          ULONG, PVOID, ULONG);
LONG NTAPI NtCreateFileCounted(PHANDLE file, ACCESS_MASK access, void* object, void* io, PLARGE_INTEGER size,
                               ULONG attributes, ULONG share, ULONG disposition, ULONG options, PVOID ea,
                               ULONG eaLength) {
    Timed timed(g_ntCreateFile);
    return reinterpret_cast<NtCreateFileFunction>(g_ntCreateFile.real)(file, access, object, io, size, attributes,
                                                                        share, disposition, options, ea, eaLength);
}

using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
FARPROC WINAPI GetProcAddressCounted(HMODULE module, LPCSTR name) {
    FARPROC found = reinterpret_cast<GetProcAddressFunction>(g_realGetProcAddress)(module, name);
    // A name pointer whose high word is zero is an ordinal, not a string, so it must not reach
    // strcmp. For NtCreateFile, the real address is kept and the counting wrapper is returned in
    // its place, so later calls through that pointer are timed.
    if (found && HIWORD(reinterpret_cast<ULONG_PTR>(name)) != 0 && std::strcmp(name, "NtCreateFile") == 0) {
        g_ntCreateFile.real = reinterpret_cast<void*>(found);
        return reinterpret_cast<FARPROC>(&NtCreateFileCounted);
    }
    return found;
}

struct Hook {
    const char* name;
    void* wrapper;
    void** real;  // where the original goes; null: its slot's real
};

// The number n must equal the entry's position in kHooks, because InstallApiProfile stores the
// original in g_slots at that position while the wrapper reads g_slots[n].
#define QU_HOOK(n, function) \
    Hook { #function, reinterpret_cast<void*>(&Wrap<n, decltype(&::function)>::Call), nullptr }

// The last three entries carry their own real pointer and their own slots, so g_slots[47] and
// above stay unnamed and are left out of the report.
const Hook kHooks[] = {
    QU_HOOK(0, CreateFileW),
    QU_HOOK(1, CloseHandle),
    QU_HOOK(2, ReadFile),
    QU_HOOK(3, WriteFile),
    QU_HOOK(4, GetFileAttributesW),
    QU_HOOK(5, GetFileAttributesExW),
    QU_HOOK(6, SetFileAttributesW),
    QU_HOOK(7, GetFileInformationByHandle),
    QU_HOOK(8, GetFinalPathNameByHandleW),
    QU_HOOK(9, GetLongPathNameW),
    QU_HOOK(10, GetFullPathNameW),
    QU_HOOK(11, CreateDirectoryW),
    QU_HOOK(12, RemoveDirectoryW),
    QU_HOOK(13, DeleteFileW),
    QU_HOOK(14, MoveFileExW),
    QU_HOOK(15, SetFilePointerEx),
    QU_HOOK(16, FlushFileBuffers),
    QU_HOOK(17, GetTempPathW),
    QU_HOOK(18, GetDiskFreeSpaceExW),
    QU_HOOK(19, FindFirstFileW),
    QU_HOOK(20, FindNextFileW),
    QU_HOOK(21, ReOpenFile),
    QU_HOOK(22, GetSecurityInfo),
    QU_HOOK(23, SetSecurityInfo),
    QU_HOOK(24, SetFileSecurityW),
    QU_HOOK(25, GetKernelObjectSecurity),
    QU_HOOK(26, SetKernelObjectSecurity),
    QU_HOOK(27, RegCreateKeyExW),
    QU_HOOK(28, RegOpenKeyExW),
    QU_HOOK(29, RegSetValueExW),
    QU_HOOK(30, RegQueryValueExW),
    QU_HOOK(31, RegCloseKey),
    QU_HOOK(32, SHChangeNotify),
    QU_HOOK(33, Sleep),
    QU_HOOK(34, WaitForSingleObject),
    QU_HOOK(35, SleepConditionVariableSRW),
    QU_HOOK(36, SleepConditionVariableCS),
    QU_HOOK(37, WaitForMultipleObjects),
    QU_HOOK(38, GetDiskFreeSpaceW),
    QU_HOOK(39, CreateProcessW),
    QU_HOOK(40, GetSecurityDescriptorOwner),
    QU_HOOK(41, GetNamedSecurityInfoW),
    QU_HOOK(42, FindClose),
    QU_HOOK(43, GetFileSize),
    QU_HOOK(44, GetFileSizeEx),
    QU_HOOK(45, SetEndOfFile),
    QU_HOOK(46, GetVolumeInformationByHandleW),
    Hook{"GetFileInformationByHandleEx", reinterpret_cast<void*>(&GetInfoByClass), &g_realGetInfo},
    Hook{"SetFileInformationByHandle", reinterpret_cast<void*>(&SetInfoByClass), &g_realSetInfo},
    Hook{"GetProcAddress", reinterpret_cast<void*>(&GetProcAddressCounted), &g_realGetProcAddress},
};
#undef QU_HOOK

// Names for the classes listed here; any other value is shown by its number, as in
// SetFileInformationByHandle(12).
const char* ClassName(int kind) {
    switch (kind) {
    case FileBasicInfo: return "BasicInfo";
    case FileStandardInfo: return "StandardInfo";
    case FileNameInfo: return "NameInfo";
    case FileRenameInfo: return "RenameInfo";
    case FileDispositionInfo: return "DispositionInfo";
    case FileAllocationInfo: return "AllocationInfo";
    case FileEndOfFileInfo: return "EndOfFileInfo";
    case FileAttributeTagInfo: return "AttributeTagInfo";
    case FileIdInfo: return "IdInfo";
    default: return nullptr;
    }
}

bool g_installed = false;

}  // namespace

bool InstallApiProfile() {
    // A second call after a successful one changes nothing, so the originals saved the first time
    // are not overwritten with the wrappers' own addresses.
    if (g_installed) return true;
    ::QueryPerformanceFrequency(&g_frequency);
    g_thread = ::GetCurrentThreadId();
    for (int i = 0; i < kClasses; ++i) {
        // Static, so the c_str pointers stored in the slots stay valid after this function
        // returns.
        static std::string names[2][kClasses];
        const char* kind = ClassName(i);
        names[0][i] = std::string("GetFileInformationByHandleEx(") + (kind ? kind : std::to_string(i).c_str()) + ")";
        names[1][i] = std::string("SetFileInformationByHandle(") + (kind ? kind : std::to_string(i).c_str()) + ")";
        g_getInfo[i].name = names[0][i].c_str();
        g_setInfo[i].name = names[1][i].c_str();
    }
    g_ntCreateFile.name = "NtCreateFile";
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    // The import directory is found from this module's own headers; only this module's imports are
    // rewritten, so calls made inside system libraries are not counted.
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return false;
    int redirected = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name; ++d) {
        if (d->OriginalFirstThunk == 0) continue;  // names gone: nothing to match
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // Imports by ordinal have no name to compare and are left alone.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const char* name = reinterpret_cast<const char*>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            for (std::size_t h = 0; h < sizeof kHooks / sizeof kHooks[0]; ++h) {
                if (std::strcmp(name, kHooks[h].name) != 0) continue;
                DWORD old = 0;
                // The slot is made writable for this one pointer, and its old protection is
                // restored afterwards; if that fails, this import keeps its original target.
                if (!::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) break;
                void* original = reinterpret_cast<void*>(slots->u1.Function);
                if (kHooks[h].real) {
                    *kHooks[h].real = original;
                } else {
                    g_slots[h].name = kHooks[h].name;
                    g_slots[h].real = original;
                }
                // From here on, calls through this slot reach the wrapper, which finds the
                // original already stored above.
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(kHooks[h].wrapper);
                ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                ++redirected;
                break;
            }
        }
    }
    // False when nothing matched; a later call then tries again.
    g_installed = redirected > 0;
    return g_installed;
}

void ResetApiProfile() {
    // Only the totals are zeroed; names and real entry points stay, so the wrappers keep working
    // between runs.
    auto reset = [](Slot& s) {
        s.calls = 0;
        s.ticks = 0;
    };
    for (auto& s : g_slots) reset(s);
    for (auto& s : g_getInfo) reset(s);
    for (auto& s : g_setInfo) reset(s);
    reset(g_ntCreateFile);
}

std::vector<ApiFigure> ApiProfile() {
    std::vector<ApiFigure> figures;
    auto add = [&](const Slot& s) {
        // Slots without a name or without calls are left out. Seconds are ticks divided by the
        // counter frequency; for example, 30,000,000 ticks at 10,000,000 per second give 3 s.
        if (s.name && s.calls > 0)
            figures.push_back({s.name, s.calls.load(), static_cast<double>(s.ticks.load()) / g_frequency.QuadPart});
    };
    for (const auto& s : g_slots) add(s);
    for (const auto& s : g_getInfo) add(s);
    for (const auto& s : g_setInfo) add(s);
    add(g_ntCreateFile);
    std::sort(figures.begin(), figures.end(),
              [](const ApiFigure& a, const ApiFigure& b) { return a.seconds > b.seconds; });
    return figures;
}

void PrintApiProfile(const char* title, double wallSeconds, std::size_t files) {
    const auto figures = ApiProfile();
    double counted = 0;
    for (const auto& f : figures) counted += f.seconds;
    std::printf("%s: %.2f s, %zu files; system calls of this program's code on the installing thread (waits for "
                "the decoding threads included):\n",
                title, wallSeconds, files);
    std::printf("  %-46s %9s %9s %9s %10s %6s\n", "call", "calls", "per file", "seconds", "us per call", "share");
    // Example: 2,000 calls over 500 files taking 0.5 s of a 10 s run print 4.00 per file, 250.0 us
    // per call and a 5.0% share. With 0 files, the per-file column shows 0.
    for (const auto& f : figures)
        std::printf("  %-46s %9llu %9.2f %9.3f %10.1f %5.1f%%\n", f.name.c_str(),
                    static_cast<unsigned long long>(f.calls), files ? double(f.calls) / files : 0.0, f.seconds,
                    1e6 * f.seconds / f.calls, 100 * f.seconds / wallSeconds);
    // The total is the sum over the listed calls, waits included, compared with the wall-clock
    // time of the run.
    std::printf("  %-46s %9s %9s %9.3f %10s %5.1f%%\n", "all counted calls", "", "",
                counted, "", 100 * counted / wallSeconds);
}

}  // namespace bench
