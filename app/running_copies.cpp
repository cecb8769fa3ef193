/*
 * Keeps the process identity and counts running copies with a global semaphore named after that
 * identity. Each process adds one unit when it registers and takes its units back at exit. The
 * count is read by adding one unit and removing it again at once.
 */
#include "app/running_copies.h"

#include "product/identity.h"

#include <mutex>
#include <stdexcept>

namespace app {
namespace {

std::wstring& IdentityStorage() {
    static std::wstring identity;
    return identity;
}

}  // namespace

const std::wstring& ApplicationIdentity() { return IdentityStorage(); }

void SetApplicationIdentity(std::wstring identity) { IdentityStorage() = std::move(identity); }

InstanceCounter::~InstanceCounter() {
    GiveBackShare();
    if (ownShare_ < 0 && ::ReleaseSemaphore(semaphore_.get(), -ownShare_, nullptr)) ownShare_ = 0;
}

bool InstanceCounter::Register() {
    if (!semaphore_ || !::ReleaseSemaphore(semaphore_.get(), 1, nullptr)) return false;
    ++ownShare_;
    return true;
}

// Example: three registered copies hold 3 units; the release reports 3 as the previous count and
// raises the count to 4, and the wait brings it back to 3.
unsigned InstanceCounter::Count() const {
    LONG previous = 0;
    if (!::ReleaseSemaphore(semaphore_.get(), 1, &previous)) return 0;
    ::WaitForSingleObject(semaphore_.get(), 0);
    return static_cast<unsigned>(previous);
}

void InstanceCounter::GiveBackShare() {
    // Non-blocking waits take units one at a time; a partial take is released again, and ownShare_
    // stays as it was.
    if (ownShare_ <= 0) return;
    LONG taken = 0;
    while (taken < ownShare_ && ::WaitForSingleObject(semaphore_.get(), 0) == WAIT_OBJECT_0) ++taken;
    if (taken == ownShare_) {
        ownShare_ = 0;
    } else if (taken > 0) {
        // Not the whole share: leave the count as it was.
        ::ReleaseSemaphore(semaphore_.get(), taken, nullptr);
    }
}

InstanceCounter& ProcessInstanceCounter() {
    static InstanceCounter counter(
        CreateGlobalSemaphore(0, 0x7FFFFFFF, ApplicationIdentity() + product::kRunningCopiesSuffix));
    static std::once_flag registered;
    std::call_once(registered, [] { counter.Register(); });
    return counter;
}

unsigned RunningCopies() { return ProcessInstanceCounter().Count(); }

}  // namespace app
