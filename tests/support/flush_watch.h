#pragma once
// What of a file reached the disk, as far as this program asked for it:
// Start redirects this program's own import of FlushFileBuffers to a
// wrapper that notes, for every file flushed, its size at that moment. A
// test that plays a power cut (which keeps only what was flushed) cuts the
// file back to that size; the system's file cache, which survives a
// TerminateProcess, would otherwise hide a flush that never happened.

#include "support/import_redirect.h"

#include <map>
#include <mutex>
#include <string>

namespace testing_support {

class FlushWatch {
public:
    // Redirects the import once; false when this program imports no
    // FlushFileBuffers to redirect.
    static bool Start() {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.real) s.real = reinterpret_cast<Flush>(RedirectImport("FlushFileBuffers", reinterpret_cast<void*>(&Noted)));
        return s.real != nullptr;
    }

    // The size of the file of that name (its last component, any case) at
    // its latest flush; -1 when it was never flushed.
    static long long FlushedSize(std::wstring name) {
        for (wchar_t& c : name) c = static_cast<wchar_t>(::towlower(c));
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto found = s.sizes.find(name);
        return found == s.sizes.end() ? -1 : found->second;
    }

private:
    using Flush = BOOL(WINAPI*)(HANDLE);
    struct State {
        std::mutex mutex;
        Flush real = nullptr;
        std::map<std::wstring, long long> sizes;  // by lower-case file name
    };
    static State& state() {
        static State s;
        return s;
    }

    static BOOL WINAPI Noted(HANDLE file) {
        State& s = state();
        const BOOL flushed = s.real(file);
        const DWORD error = ::GetLastError();
        const std::wstring path = LowerFinalPath(file);
        LARGE_INTEGER size{};
        if (flushed && !path.empty() && ::GetFileSizeEx(file, &size)) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.sizes[path.substr(path.find_last_of(L"\\/") + 1)] = size.QuadPart;
        }
        ::SetLastError(error);
        return flushed;
    }
};

}  // namespace testing_support
