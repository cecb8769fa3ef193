#pragma once
// One installer at a time, and the count of running copies of the product:
// two kernel objects in the global namespace named after the application
// identity.

#include "winutil/handles.h"
#include "winutil/named_objects.h"

#include <windows.h>

#include <string>
#include <utility>

namespace app {


// The identity of this process ("Sawline6" for the setup program), fixed by
// the process start-up.
const std::wstring& ApplicationIdentity();
void SetApplicationIdentity(std::wstring identity);

using winutil::CreateGlobalMutex;
using winutil::CreateGlobalSemaphore;
using winutil::NamedMutex;

// This process's units in the running-copies semaphore. At exit it takes
// back its whole share or nothing.
class InstanceCounter {
public:
    explicit InstanceCounter(winutil::KernelHandle semaphore) noexcept : semaphore_(std::move(semaphore)) {}
    ~InstanceCounter();
    InstanceCounter(const InstanceCounter&) = delete;
    InstanceCounter& operator=(const InstanceCounter&) = delete;

    // Adds one unit to the count.
    bool Register();
    // Units held by every registered process, this one's included: the count
    // before a unit added and taken back at once. 0 without a semaphore.
    unsigned Count() const;
    // Takes this process's share back, all of it or nothing.
    void GiveBackShare();

    HANDLE handle() const noexcept { return semaphore_.get(); }
    LONG ownShare() const noexcept { return ownShare_; }

private:
    winutil::KernelHandle semaphore_;
    LONG ownShare_ = 0;
};

// Registers the process under its identity (once) and returns the number of
// live processes registered under it, this one included.
unsigned RunningCopies();

// The process-wide counter, created and registered on first use.
InstanceCounter& ProcessInstanceCounter();

}  // namespace app
