/*
 * Writes the product's Windows registration and runs the installed application's own registration
 * step. WriteUninstallEntry records the product key in the journal before creating it.
 * WriteProductPath stores one string value and throws on failure. RunRegistration starts the
 * program and waits for it with the installer mutex released. Registry text values are written
 * with their terminating null counted in the byte size.
 */
#include "engine/registration.h"
#include "product/identity.h"

#include "winutil/handles.h"
#include "winutil/registry.h"
#include "winutil/system_error.h"

namespace engine {
namespace {

LSTATUS SetValue(HKEY key, const RegistryValue& value) {
    // A REG_DWORD takes its value from number, copied into a DWORD so that exactly four bytes are
    // passed; any other type writes text.
    if (value.type == REG_DWORD) {
        const DWORD number = value.number;
        return ::RegSetValueExW(key, value.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number);
    }
    // The size counts the terminating null: "ab" gives (2 + 1) * 2 = 6 bytes.
    return ::RegSetValueExW(key, value.name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.text.c_str()),
                            static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

bool WriteUninstallEntry(const records::UninstallKeyLocation& location, const std::vector<RegistryValue>& values,
                         records::Journal& log) {
    winutil::RegKeyHandle parent;
    if (::RegOpenKeyExW(location.root, location.parent.c_str(), 0, KEY_ALL_ACCESS, parent.put()) != ERROR_SUCCESS)
        return false;
    // Recorded before the key is made: a run cut off in between still
    // removes a key it made.
    winutil::RegKeyHandle earlier;
    // The read-only open only tests whether the key exists and gives the journal a handle for its
    // snapshot; the handle is closed right after.
    const bool existed = ::RegOpenKeyExW(parent.get(), location.name.c_str(), 0, KEY_READ, earlier.put()) == ERROR_SUCCESS;
    records::JournalStep step = log.RecordUninstallKey(existed ? earlier.get() : nullptr);
    earlier.reset();
    winutil::RegKeyHandle product;
    if (::RegCreateKeyExW(parent.get(), location.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, product.put(), nullptr) != ERROR_SUCCESS) {
        // A failed create still settles the journal step, with false.
        step.Complete(false);
        return false;
    }
    bool nameStored = false;
    bool commandStored = false;
    // Every value is attempted even after one fails. Only the display name and the uninstall
    // command decide the result, and a later entry with either name overrides the earlier outcome.
    for (const auto& value : values) {
        const bool stored = SetValue(product.get(), value) == ERROR_SUCCESS;
        if (value.name == L"DisplayName") nameStored = stored;
        if (value.name == product::kUninstallStringValueName) commandStored = stored;
    }
    const bool ok = nameStored && commandStored;
    product.reset();
    step.Complete(ok);
    return ok;
}

void WriteProductPath(HKEY root, const std::wstring& makerKey, const std::wstring& valueName, const std::wstring& path) {
    winutil::RegistryKey key = winutil::RegistryKey::Create(root, makerKey);
    const LSTATUS status =
        ::RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) winutil::ThrowWin32(static_cast<DWORD>(status), "product path value");
}

bool RunRegistration(const std::wstring& applicationName, const std::wstring& commandLine,
                     const std::wstring& workingFolder, winutil::NamedMutex& mutex, DWORD& exitCode,
                     DWORD timeLimitMs) {
    exitCode = 0;
    std::wstring line = commandLine;  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNOACTIVATE;
    PROCESS_INFORMATION info{};
    // The application takes the installer mutex itself while it registers.
    const winutil::ReleasedMutex released(mutex);
    // FALSE: no handles are inherited. A null working folder starts the child in the installer's
    // current folder.
    if (!::CreateProcessW(applicationName.c_str(), line.data(), nullptr, nullptr, FALSE, HIGH_PRIORITY_CLASS, nullptr,
                          workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info))
        return false;
    winutil::KernelHandle process(info.hProcess);
    winutil::KernelHandle thread(info.hThread);
    // At the time limit the program is not ended; the call reports STILL_ACTIVE and still returns
    // true.
    if (::WaitForSingleObject(process.get(), timeLimitMs) == WAIT_TIMEOUT) {
        exitCode = STILL_ACTIVE;
        return true;
    }
    DWORD code = 0;
    // When the code cannot be read, exitCode keeps the 0 set on entry.
    if (::GetExitCodeProcess(process.get(), &code)) exitCode = code;
    return true;
}

}  // namespace engine
