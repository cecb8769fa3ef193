#pragma once
// The product's identity: product code, registry names, display names and the
// names of the kernel objects and registry values its programs share. Plain
// C++ without Windows headers.
//
// The values come from the product file (product/sawline.product for the
// demo; cmake -DQU_PRODUCT_FILE= names another): the build generates their
// definitions (product_values.cpp in the build folder) and compiles them into
// qu_product_values, which every program of the demo product links. A
// program of another product links that product's own values object, which
// the linker takes before the library's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace product {

// A generated table: its rows in order.
template <typename Row>
struct Rows {
    const Row* first;
    std::size_t count;
    const Row* begin() const { return first; }
    const Row* end() const { return first + count; }
};

// High byte: product family; low byte: major version.
extern const std::uint16_t kProductCode;
// The version the setup program offers, the version resource of the program
// it packs as the main program: four 16-bit fields, major first (6.5.8.1 is
// 0x0006000500080001).
extern const std::uint64_t kOfferedFileVersion;
extern const wchar_t kOfferedVersionText[];
// The maker's label of that version: "6.05h" for 6.5.8.1.
extern const wchar_t kVersionLabel[];
extern const wchar_t kMakerName[];
// "Software\" + the maker's name.
extern const wchar_t kMakerKey[];
// The maker's web address and telephone number (the Programs list's and the
// About box's).
extern const wchar_t kMakerWebAddress[];
extern const wchar_t kMakerTelephone[];
// The start of the name of the setup program's temporary work folder.
extern const wchar_t kWorkFolderPrefix[];
constexpr wchar_t kUninstallKeyBase[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr wchar_t kUninstallLogName[] = L"Uninstall.ulog";
// The product's application identity ("Sawline6"), after which every
// program of the product names the kernel objects they share.
extern const wchar_t kApplicationIdentity[];
// The folder of the change journal at the root of a volume (identity +
// ".journal"), where setup and removal runs keep their records and backups.
extern const wchar_t kJournalFolderName[];
// The file types the application registers, which the uninstaller removes.
struct FileType {
    const wchar_t* extension;
    const wchar_t* progId;
};
extern const Rows<FileType> kFileTypes;
// The names of their keys below the classes key: each extension and each
// program id.
std::vector<std::wstring> FileTypeKeyNames();
// The installer mutex and the running-copies semaphore: identity + suffix.
extern const wchar_t kInstallerMutexSuffix[];
extern const wchar_t kRunningCopiesSuffix[];
// Values of the product's Uninstall key that its programs read back.
constexpr wchar_t kLanguageValueName[] = L"QuLanguage";
constexpr wchar_t kUninstallStringValueName[] = L"UninstallString";

// The registry name of a product code: the product's own name for
// kProductCode ("Sawline 6" for 0x0206), the maker's other products' names
// for theirs. A code of no product raises std::logic_error("logic error").
std::wstring ProductRegistryName(std::uint16_t productCode);

// kUninstallKeyBase + the registry name of kProductCode.
std::wstring ProductUninstallKey();
// The name of the installed-path value in kMakerKey: registry name + " Path".
std::wstring ProductPathValueName();

// The product's word in a language (0 French, 1 English, ...: the language
// index): the word that stands for kProductWord in that language's titles.
std::wstring TitleWordFor(int languageIndex);
// The word of the registry name that the titles translate ("Sawline").
extern const wchar_t kProductWord[];

// An edition of a product family: programs whose "SpecialBuild" string is
// `word` show it in place of `productWord` in `languageIndex`.
struct Edition {
    std::uint8_t family;
    const wchar_t* productWord;
    const wchar_t* word;
    int languageIndex;
};
// The edition of a family, or null.
const Edition* EditionOfFamily(std::uint8_t family);

// The tables behind the functions above, generated from the product file.
struct CodeRange {
    std::uint16_t first;
    std::uint16_t last;
    const wchar_t* registryName;
};
struct LanguageWord {
    int languageIndex;
    const wchar_t* word;
};
extern const wchar_t kRegistryName[];
extern const Rows<CodeRange> kOtherProducts;
extern const wchar_t kTitleWord[];
extern const Rows<LanguageWord> kTitleWords;
extern const Rows<Edition> kEditions;

}  // namespace product
