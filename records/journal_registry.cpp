/*
 * Keeps the machine's list of runs in progress in the registry. Register writes one subkey per run
 * holding its journal folder and volume serial, Unregister deletes it again, and
 * RegisteredJournals reads back each entry that is well formed. Run ids come from NewRunId and
 * must pass IsRunId before they are used as a key name, whether read from the registry or given by
 * a caller. Register will not write under, and RegisteredJournals will not read from, a parent key
 * that KeyLetsOthersWrite flags.
 */
#include "records/journal_registry.h"

#include "formats/product_places.h"
#include "product/identity.h"
#include "winutil/handles.h"
#include "winutil/security.h"

#include <bcrypt.h>

#include <cwchar>
#include <system_error>

namespace records {
namespace {

constexpr wchar_t kFolderValue[] = L"Folder";
constexpr wchar_t kVolumeValue[] = L"Volume";
// System and administrators: everything; nobody else anything.
constexpr wchar_t kRegistrySddl[] = L"O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";

// A failing call that still reported ERROR_SUCCESS is raised as ERROR_GEN_FAILURE, so the
// exception never carries code zero, which would read as success.
[[noreturn]] void Fail(LSTATUS code, const char* what) {
    throw std::system_error(static_cast<int>(code == ERROR_SUCCESS ? ERROR_GEN_FAILURE : code), std::system_category(),
                            what);
}

// The first call only asks for the size of the owner and DACL, and the second reads them. Any
// failure, or a size of zero, counts as letting others write, so a key whose security cannot be
// read is never used.
bool KeyLetsOthersWrite(HKEY key) {
    DWORD size = 0;
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (::RegGetKeySecurity(key, wanted, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER || size == 0) return true;
    std::vector<unsigned char> buffer(size);
    if (::RegGetKeySecurity(key, wanted, buffer.data(), &size) != ERROR_SUCCESS) return true;
    return winutil::LetsOthersWrite(buffer.data());
}

}  // namespace

JournalRegistry JournalRegistry::Machine() {
    return {HKEY_LOCAL_MACHINE, std::wstring(L"Software\\") + product::kApplicationIdentity + L" journals"};
}

// Each of the 16 random bytes is printed as two uppercase hex digits: byte 0x0A becomes "0A",
// giving the 32 characters IsRunId accepts. A negative NTSTATUS is a failure.
std::wstring NewRunId() {
    unsigned char bytes[16];
    const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) throw std::system_error(ERROR_GEN_FAILURE, std::system_category(), "no random bytes for a run id");
    std::wstring id;
    for (unsigned char byte : bytes) {
        // Two digits plus the NUL that swprintf writes.
        wchar_t two[3];
        std::swprintf(two, 3, L"%02X", static_cast<unsigned>(byte));
        id += two;
    }
    return id;
}

// Only digits and uppercase A to F pass, matching NewRunId's "%02X". A lowercase id is refused,
// and no separator or dot can reach the key paths built from an id.
bool IsRunId(const std::wstring& text) {
    if (text.size() != 32) return false;
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
    return true;
}

std::wstring JournalFolderName(const std::wstring& runId) {
    return std::wstring(product::kApplicationIdentity) + L"." + runId + L".journal";
}

// The security attributes take effect only when RegCreateKeyExW makes the key. An existing key
// keeps its own security, which is why it is checked right after it is opened.
void Register(const JournalRegistry& registry, const JournalRegistration& run) {
    winutil::SecurityDescriptorHandle descriptor = winutil::SddlToDescriptor(kRegistrySddl);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    winutil::RegKeyHandle parent;
    LSTATUS status = ::RegCreateKeyExW(registry.root, registry.key.c_str(), 0, nullptr, 0, KEY_CREATE_SUB_KEY | KEY_READ,
                                       &security, parent.put(), nullptr);
    if (status != ERROR_SUCCESS) Fail(status, "cannot register the journal");
    // A key made by someone else, or opened to others since, is not used.
    if (KeyLetsOthersWrite(parent.get())) Fail(ERROR_ACCESS_DENIED, "the journals' key is not the administrators' alone");
    winutil::RegKeyHandle key;
    status = ::RegCreateKeyExW(parent.get(), run.runId.c_str(), 0, nullptr, 0, KEY_SET_VALUE, &security, key.put(),
                               nullptr);
    if (status != ERROR_SUCCESS) Fail(status, "cannot register the journal");
    // Copied into a local so that its address can be passed as the REG_QWORD bytes.
    const std::uint64_t volume = run.volume;
    // The size counts the terminating NUL.
    status = ::RegSetValueExW(key.get(), kFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(run.folder.c_str()),
                              static_cast<DWORD>((run.folder.size() + 1) * sizeof(wchar_t)));
    if (status == ERROR_SUCCESS)
        status = ::RegSetValueExW(key.get(), kVolumeValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&volume),
                                  sizeof volume);
    // Flushed so that the registration is on disk before Register returns.
    if (status == ERROR_SUCCESS) status = ::RegFlushKey(key.get());
    if (status != ERROR_SUCCESS) {
        // A half-written registration is removed, so RegisteredJournals never meets a subkey this
        // call left without Folder or Volume. This process's handle to the subkey is closed before
        // the delete.
        key.reset();
        Unregister(registry, run.runId);
        Fail(status, "cannot register the journal");
    }
}

// An id that fails IsRunId deletes nothing and returns false. A subkey that is already gone counts
// as deleted. The parent key goes only when it has no subkeys and no values left, and that step
// never changes the result.
bool Unregister(const JournalRegistry& registry, const std::wstring& runId) noexcept {
    if (!IsRunId(runId)) return false;
    const LSTATUS status = ::RegDeleteKeyW(registry.root, (registry.key + L"\\" + runId).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
    winutil::RegKeyHandle key;
    if (::RegOpenKeyExW(registry.root, registry.key.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS) {
        DWORD subkeys = 0, values = 0;
        const bool empty = ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                              &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                           subkeys == 0 && values == 0;
        key.reset();
        if (empty) ::RegDeleteKeyW(registry.root, registry.key.c_str());
    }
    return true;
}

// Returns an empty list when the key is missing or flagged by KeyLetsOthersWrite. A subkey that
// cannot be enumerated or opened, that has the wrong value types, or whose folder fails the local
// drive check is skipped, never fatal.
std::vector<JournalRegistration> RegisteredJournals(const JournalRegistry& registry) {
    std::vector<JournalRegistration> runs;
    winutil::RegKeyHandle key;
    if (::RegOpenKeyExW(registry.root, registry.key.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return runs;
    if (KeyLetsOthersWrite(key.get())) return runs;
    for (DWORD index = 0;; ++index) {
        // A registry key name holds at most 255 characters, plus the NUL.
        wchar_t name[256];
        DWORD length = 256;
        const LSTATUS status =
            ::RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // A failing index is skipped; the loop ends only at ERROR_NO_MORE_ITEMS.
        if (status != ERROR_SUCCESS) continue;
        JournalRegistration run;
        run.runId.assign(name, length);
        if (!IsRunId(run.runId)) continue;
        winutil::RegKeyHandle sub;
        if (::RegOpenKeyExW(key.get(), run.runId.c_str(), 0, KEY_READ, sub.put()) != ERROR_SUCCESS) continue;
        wchar_t folder[MAX_PATH + 1] = {};
        // The size leaves out the last character, so the zeroed buffer always ends in a NUL even
        // when the stored string has none. A longer value fails the query and its run is skipped.
        DWORD type = 0, size = sizeof folder - sizeof(wchar_t);
        if (::RegQueryValueExW(sub.get(), kFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(folder), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        run.folder = folder;
        std::uint64_t volume = 0;
        size = sizeof volume;
        if (::RegQueryValueExW(sub.get(), kVolumeValue, nullptr, &type, reinterpret_cast<BYTE*>(&volume), &size) !=
                ERROR_SUCCESS ||
            type != REG_QWORD)
            continue;
        run.volume = volume;
        if (!formats::IsLocalDrivePath(run.folder)) continue;
        runs.push_back(std::move(run));
    }
    return runs;
}

}  // namespace records
