#pragma once
// A real symbolic link for tests under Wine: Windows programs there cannot
// make links themselves (CreateSymbolicLinkW reports success and makes
// nothing), so the host's ln makes a Unix link, which Wine shows as a
// reparse point. Removed again by the owner's destructor.

#include <windows.h>

#include <functional>
#include <string>

namespace testing_support {

class HostLink {
public:
    // True when links can be made here (under Wine).
    static bool Available() { return UnixNameFunction() != nullptr; }

    // A link at place that leads to target (an existing file or folder).
    HostLink(const std::wstring& place, const std::wstring& target) : place_(place) {
        const std::string targetText = UnixName(target), placeText = UnixName(place);
        if (targetText.empty() || placeText.empty()) return;
        unixPlace_ = placeText;
        made_ = RunOnHost("Z:\\bin\\ln -s \"" + targetText + "\" \"" + placeText + "\"", [this] {
            const DWORD attributes = ::GetFileAttributesW(place_.c_str());
            return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
        });
    }
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;
    ~HostLink() {
        if (!unixPlace_.empty())
            RunOnHost("Z:\\bin\\rm -f \"" + unixPlace_ + "\"",
                      [this] { return ::GetFileAttributesW(place_.c_str()) == INVALID_FILE_ATTRIBUTES; });
    }

    // The link is there, seen as a reparse point.
    bool made() const { return made_; }

    using UnixNameFn = char*(CDECL*)(LPCWSTR);

    static UnixNameFn UnixNameFunction() {
        return reinterpret_cast<UnixNameFn>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    }

    // The host's name of a Windows path; empty when there is none.
    static std::string UnixName(const std::wstring& path) {
        UnixNameFn unixName = UnixNameFunction();
        if (unixName == nullptr) return std::string();
        char* name = unixName(path.c_str());
        if (name == nullptr) return std::string();
        std::string text = name;
        ::HeapFree(::GetProcessHeap(), 0, name);
        return text;
    }

    // Runs a host program (a Windows path such as "Z:\\bin\\chmod" and its
    // arguments). Wine reports a host program ended as soon as it started:
    // its work is waited for instead, until done() holds, with a deadline.
    static bool RunOnHost(std::string command, const std::function<bool()>& done) {
        STARTUPINFOA startup{sizeof startup};
        PROCESS_INFORMATION info{};
        if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return false;
        ::CloseHandle(info.hProcess);
        ::CloseHandle(info.hThread);
        for (DWORD start = ::GetTickCount(); !done() && ::GetTickCount() - start < 10000;) ::Sleep(20);
        return done();
    }

private:
    std::wstring place_;
    std::string unixPlace_;
    bool made_ = false;
};

}  // namespace testing_support
