#pragma once
// Another user as the owner of one file or folder, as this program reads
// it: while a ForeignOwner lives, this program's own GetSecurityInfo calls
// on that object answer Guests as its owner (the rest of the descriptor as
// it is). Wine keeps the user as the owner of every file, whatever
// SetSecurityInfo was told, so an owner check is shown there this way.

#include "support/import_redirect.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace testing_support {

class ForeignOwner {
public:
    explicit ForeignOwner(const std::wstring& path) {
        HANDLE object = ::CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
        if (object == INVALID_HANDLE_VALUE) return;
        const std::wstring finalPath = LowerFinalPath(object);
        ::CloseHandle(object);
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.real) s.real = reinterpret_cast<Get>(RedirectImport("GetSecurityInfo", reinterpret_cast<void*>(&Answer)));
        if (s.real && !finalPath.empty()) s.target = finalPath;
        active_ = s.real && !finalPath.empty();
    }
    ForeignOwner(const ForeignOwner&) = delete;
    ForeignOwner& operator=(const ForeignOwner&) = delete;
    ~ForeignOwner() {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.target.clear();
    }

    // The redirection is in place for the object.
    bool active() const { return active_; }

private:
    using Get = DWORD(WINAPI*)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                               PSECURITY_DESCRIPTOR*);
    struct State {
        std::mutex mutex;
        Get real = nullptr;
        std::wstring target;  // lower-case final path; empty: nothing changed
    };
    bool active_ = false;
    static State& state() {
        static State s;
        return s;
    }

    static DWORD WINAPI Answer(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION parts, PSID* owner,
                               PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
        State& s = state();
        std::wstring target;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            target = s.target;
        }
        const DWORD got = s.real(object, type, parts, owner, group, dacl, sacl, descriptor);
        if (got != ERROR_SUCCESS || !(parts & OWNER_SECURITY_INFORMATION) || !descriptor || target.empty() ||
            LowerFinalPath(object) != target)
            return got;
        // The same descriptor with Guests as its owner.
        LPWSTR text = nullptr;
        if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(*descriptor, SDDL_REVISION_1, parts, &text, nullptr))
            return ::GetLastError();
        std::wstring sddl(text);
        ::LocalFree(text);
        if (sddl.rfind(L"O:", 0) == 0) {
            std::size_t end = sddl.size();
            for (const wchar_t* next : {L"G:", L"D:", L"S:"}) end = std::min(end, sddl.find(next, 2));
            sddl.erase(0, end);
        }
        sddl.insert(0, L"O:BG");
        PSECURITY_DESCRIPTOR changed = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &changed, nullptr))
            return ::GetLastError();
        ::LocalFree(*descriptor);
        *descriptor = changed;
        BOOL present = FALSE, defaulted = FALSE;
        if (owner) ::GetSecurityDescriptorOwner(changed, owner, &defaulted);
        if (group) ::GetSecurityDescriptorGroup(changed, group, &defaulted);
        if (dacl) ::GetSecurityDescriptorDacl(changed, &present, dacl, &defaulted);
        if (sacl) ::GetSecurityDescriptorSacl(changed, &present, sacl, &defaulted);
        return ERROR_SUCCESS;
    }
};

}  // namespace testing_support
