#pragma once
// Named kernel objects in the global namespace, shared by every process of
// the product whatever its user, and the mutex holder that knows whether it
// owns its mutex.

#include "winutil/handles.h"

#include <windows.h>

#include <string>

namespace winutil {

// "Global\" + name, with an access list granting Everyone full access to the
// object, owned by the holder returned. An empty holder on failure;
// GetLastError() is the creation call's error (ERROR_ALREADY_EXISTS when it
// opened an existing object), or ERROR_CAN_NOT_COMPLETE when the access list
// could not be built.
KernelHandle CreateGlobalMutex(bool initialOwner, const std::wstring& name);
KernelHandle CreateGlobalSemaphore(LONG initialCount, LONG maximumCount, const std::wstring& name);

class NamedMutex {
public:
    NamedMutex(const std::wstring& name, bool initialOwner, bool global);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the mutex without waiting; an abandoned mutex counts as taken.
    bool TryLock();
    // Gives the mutex up while another program runs.
    void Release();

    HANDLE handle() const noexcept { return handle_.get(); }
    bool owned() const noexcept { return owned_; }

private:
    winutil::KernelHandle handle_;
    bool owned_ = false;
};

// Gives the mutex up for the scope, while another program runs that takes
// it, and takes it back without waiting when the scope ends, however it ends.
class ReleasedMutex {
public:
    explicit ReleasedMutex(NamedMutex& mutex) noexcept : mutex_(mutex) { mutex_.Release(); }
    ReleasedMutex(const ReleasedMutex&) = delete;
    ReleasedMutex& operator=(const ReleasedMutex&) = delete;
    ~ReleasedMutex() { mutex_.TryLock(); }

private:
    NamedMutex& mutex_;
};

}  // namespace winutil
