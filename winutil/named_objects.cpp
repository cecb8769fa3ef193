/*
 * Creates named mutexes and semaphores in the "Global\" namespace with a DACL that lets Everyone
 * have the object's full access, and wraps a mutex in a holder that tracks whether this process
 * owns it. EveryoneAttributes keeps the ACL, the descriptor and the SECURITY_ATTRIBUTES in one
 * object, so the pointers between them stay valid for the length of the create call.
 * CreateWithEveryoneAccess turns any exception while building them into an empty handle with
 * ERROR_CAN_NOT_COMPLETE; otherwise it passes on the create call's own last error. NamedMutex
 * reads that error right after creation to learn whether the initial ownership it asked for was
 * really granted.
 */
#include "winutil/named_objects.h"

#include "winutil/security.h"

#include <stdexcept>

namespace winutil {
namespace {

// Security attributes whose DACL grants Everyone the given access; the
// buffers live as long as this object.
class EveryoneAttributes {
public:
    // descriptor_ points into acl_'s buffer and attributes_ points at descriptor_, so a copy of
    // this object would still point into the original.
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
KernelHandle CreateWithEveryoneAccess(ACCESS_MASK mask, Create create) {
    KernelHandle handle;
    DWORD error = ERROR_SUCCESS;
    try {
        // Built inside the try so that a failed allocation or a failed descriptor call ends here
        // instead of reaching the create call.
        EveryoneAttributes attributes(mask);
        handle.reset(create(attributes.get()));
        // The error is read straight after the create call and set again just before returning,
        // after the attributes are destroyed, so the caller sees the create call's error (e.g.
        // ERROR_ALREADY_EXISTS) and not a later one.
        error = ::GetLastError();
    } catch (const std::exception&) {
        ::SetLastError(ERROR_CAN_NOT_COMPLETE);
        return KernelHandle();
    }
    ::SetLastError(error);
    return handle;
}

}  // namespace

KernelHandle CreateGlobalMutex(bool initialOwner, const std::wstring& name) {
    // A name "Setup" becomes "Global\Setup", one object shared across sessions.
    const std::wstring fullName = L"Global\\" + name;
    return CreateWithEveryoneAccess(MUTEX_ALL_ACCESS, [&](SECURITY_ATTRIBUTES* attributes) {
        return ::CreateMutexW(attributes, initialOwner ? TRUE : FALSE, fullName.c_str());
    });
}

KernelHandle CreateGlobalSemaphore(LONG initialCount, LONG maximumCount, const std::wstring& name) {
    const std::wstring fullName = L"Global\\" + name;
    return CreateWithEveryoneAccess(SEMAPHORE_ALL_ACCESS, [&](SECURITY_ATTRIBUTES* attributes) {
        return ::CreateSemaphoreW(attributes, initialCount, maximumCount, fullName.c_str());
    });
}

NamedMutex::NamedMutex(const std::wstring& name, bool initialOwner, bool global) {
    if (global)
        handle_ = CreateGlobalMutex(initialOwner, name);
    else
        handle_.reset(::CreateMutexW(nullptr, initialOwner ? TRUE : FALSE, name.c_str()));
    // When the name already exists, CreateMutexW still returns a handle but sets
    // ERROR_ALREADY_EXISTS; CreateGlobalMutex passes that error on unchanged.
    const DWORD error = ::GetLastError();
    if (handle_ && initialOwner && error == ERROR_ALREADY_EXISTS) {
        // Another process created it: the ownership asked for was not given.
        const DWORD wait = ::WaitForSingleObject(handle_.get(), INFINITE);
        // Blocks until the other holder releases the mutex. An abandoned mutex also passes
        // ownership to this thread.
        owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    } else {
        // Here the ownership requested was granted as asked, provided a handle came back.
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
    // ReleaseMutex is called only while owned. Clearing owned_ makes a second call a no-op, e.g.
    // the destructor's call after ReleasedMutex has already released.
    if (owned_ && handle_) ::ReleaseMutex(handle_.get());
    owned_ = false;
}

}  // namespace winutil
