#pragma once
// The product's identity: product code, registry names, display names and the
// names of the kernel objects and registry values its programs share. Plain
// C++ without Windows headers.

#include <cstdint>
#include <string>
#include <vector>

namespace product {

// High byte: product family; low byte: major version.
constexpr std::uint16_t kProductCode = 0x0206;
// 6.5.8.1 packed as four 16-bit fields, major first.
constexpr std::uint64_t kOfferedFileVersion = 0x0006000500080001ull;
constexpr wchar_t kOfferedVersionText[] = L"6.5.8.1";
constexpr wchar_t kVersionLabel[] = L"6.05h";
constexpr wchar_t kMakerName[] = L"Quillon & Ferris";
constexpr wchar_t kMakerKey[] = L"Software\\Quillon & Ferris";
constexpr wchar_t kUninstallKeyBase[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr wchar_t kUninstallLogName[] = L"Uninstall.ulog";
// The product's application identity ("Sawline6"), after which every
// program of the product names the kernel objects they share.
constexpr wchar_t kApplicationIdentity[] = L"Sawline6";
// The folder of the change journal at the root of a volume (identity +
// ".journal"), where setup and removal runs keep their records and backups.
constexpr wchar_t kJournalFolderName[] = L"Sawline6.journal";
// The file types the application registers, which the uninstaller removes.
struct FileType {
    const wchar_t* extension;
    const wchar_t* progId;
};
constexpr FileType kFileTypes[] = {{L".swl6", L"Sawline6.Drawing"}};
// The names of their keys below the classes key: each extension and each
// program id.
std::vector<std::wstring> FileTypeKeyNames();
// The installer mutex and the running-copies semaphore: identity + suffix.
constexpr wchar_t kInstallerMutexSuffix[] = L".{5ead623c-dfcd-474d-8e3c-e6978cac039e}";
constexpr wchar_t kRunningCopiesSuffix[] = L".{a3526b56-ca7c-4e16-8a26-da7758a378fd}";
// Values of the product's Uninstall key that its programs read back.
constexpr wchar_t kLanguageValueName[] = L"QuLanguage";
constexpr wchar_t kUninstallStringValueName[] = L"UninstallString";

// The registry name of a product code ("Sawline 6" for 0x0206). A code
// outside the table raises std::logic_error("logic error").
std::wstring ProductRegistryName(std::uint16_t productCode);

// kUninstallKeyBase + the registry name of kProductCode.
std::wstring ProductUninstallKey();
// The name of the installed-path value in kMakerKey: registry name + " Path".
std::wstring ProductPathValueName();

}  // namespace product
