#include "app/running_copies.h"

#include "winutil/security.h"

#include <mutex>
#include <stdexcept>

namespace app {
namespace {

std::wstring& IdentityStorage() {
    static std::wstring identity;
    return identity;
}

// Security attributes whose DACL grants Everyone the given access; the
// buffers live as long as this object.
class EveryoneAttributes {
public:
    explicit EveryoneAttributes(ACCESS_MASK mask) : acl_(winutil::EveryoneAcl(mask)) {
        if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_.get(), FALSE))
            throw std::runtime_error("security descriptor");
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    SECURITY_ATTRIBUTES* get() noexcept { return &attributes_; }

private:
    winutil::AclBuffer acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

template <class Create>
HANDLE CreateWithEveryoneAccess(ACCESS_MASK mask, Create create) {
    HANDLE handle = nullptr;
    DWORD error = ERROR_SUCCESS;
    try {
        EveryoneAttributes attributes(mask);
        handle = create(attributes.get());
        error = ::GetLastError();
    } catch (const std::exception&) {
        ::SetLastError(ERROR_CAN_NOT_COMPLETE);
        return nullptr;
    }
    ::SetLastError(error);
    return handle;
}

}  // namespace

const std::wstring& ApplicationIdentity() { return IdentityStorage(); }

void SetApplicationIdentity(std::wstring identity) { IdentityStorage() = std::move(identity); }

HANDLE CreateGlobalMutex(bool initialOwner, const std::wstring& name) {
    const std::wstring fullName = L"Global\\" + name;
    return CreateWithEveryoneAccess(MUTEX_ALL_ACCESS, [&](SECURITY_ATTRIBUTES* attributes) {
        return ::CreateMutexW(attributes, initialOwner ? TRUE : FALSE, fullName.c_str());
    });
}

HANDLE CreateGlobalSemaphore(LONG initialCount, LONG maximumCount, const std::wstring& name) {
    const std::wstring fullName = L"Global\\" + name;
    return CreateWithEveryoneAccess(SEMAPHORE_ALL_ACCESS, [&](SECURITY_ATTRIBUTES* attributes) {
        return ::CreateSemaphoreW(attributes, initialCount, maximumCount, fullName.c_str());
    });
}

NamedMutex::NamedMutex(const std::wstring& name, bool initialOwner, bool global) {
    handle_.reset(global ? CreateGlobalMutex(initialOwner, name)
                         : ::CreateMutexW(nullptr, initialOwner ? TRUE : FALSE, name.c_str()));
    const DWORD error = ::GetLastError();
    if (handle_ && initialOwner && error == ERROR_ALREADY_EXISTS) {
        // Another process created it: the ownership asked for was not given.
        const DWORD wait = ::WaitForSingleObject(handle_.get(), INFINITE);
        owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    } else {
        owned_ = handle_ && initialOwner;
    }
}

NamedMutex::~NamedMutex() { Release(); }

bool NamedMutex::TryLock() {
    const DWORD wait = ::WaitForSingleObject(handle_.get(), 0);
    owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    return owned_;
}

void NamedMutex::Release() {
    if (owned_ && handle_) ::ReleaseMutex(handle_.get());
    owned_ = false;
}

InstanceCounter::~InstanceCounter() {
    GiveBackShare();
    if (ownShare_ < 0 && ::ReleaseSemaphore(semaphore_.get(), -ownShare_, nullptr)) ownShare_ = 0;
}

bool InstanceCounter::Register() {
    if (!semaphore_ || !::ReleaseSemaphore(semaphore_.get(), 1, nullptr)) return false;
    ++ownShare_;
    return true;
}

unsigned InstanceCounter::Count() const {
    LONG previous = 0;
    if (!::ReleaseSemaphore(semaphore_.get(), 1, &previous)) return 0;
    ::WaitForSingleObject(semaphore_.get(), 0);
    return static_cast<unsigned>(previous);
}

void InstanceCounter::GiveBackShare() {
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
        CreateGlobalSemaphore(0, 0x7FFFFFFF, ApplicationIdentity() + kRunningCopiesSuffix));
    static std::once_flag registered;
    std::call_once(registered, [] { counter.Register(); });
    return counter;
}

unsigned RunningCopies() { return ProcessInstanceCounter().Count(); }

}  // namespace app
