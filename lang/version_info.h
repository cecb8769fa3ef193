#pragma once
// Version records: the parsed form of a Windows version resource, read from
// a file or borrowed from the setup program's own resources.

#include "lang/languages.h"
#include "product/identity.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lang {

class VersionInfo {
public:
    // The empty record: no resource, no root block, no translations.
    VersionInfo() = default;

    // The version resource of a file; a missing file or resource gives the
    // empty record.
    static VersionInfo FromFile(const std::wstring& path);
    // The running program's own resource (RT_VERSION 1), borrowed for the
    // whole process; the empty record when there is none.
    static VersionInfo OfSetupProgram();
    // A record over bytes the caller keeps alive as long as the record.
    static VersionInfo Borrowing(const void* data, std::uint32_t size);

    const BYTE* data() const noexcept { return borrowed_ != nullptr ? borrowed_ : owned_.data(); }
    std::uint32_t size() const noexcept { return size_; }
    // The root block, or null.
    const VS_FIXEDFILEINFO* fixedInfo() const noexcept;
    // "llllcccc" keys of the translations with code page 1200, in order.
    const std::vector<std::wstring>& translations() const noexcept { return translations_; }

private:
    void Parse();

    std::vector<BYTE> owned_;
    const BYTE* borrowed_ = nullptr;
    std::uint32_t size_ = 0;
    // Kept as an offset so that copies of an owning record stay valid.
    std::ptrdiff_t fixedOffset_ = -1;
    std::vector<std::wstring> translations_;
};

bool HasFixedInfo(const VersionInfo& record);
// dwFileVersionMS in the high half, dwFileVersionLS in the low half; 0
// without a root block.
std::uint64_t PackedFileVersion(const VersionInfo& record);

// A value of the first code-page-1200 translation only; empty when absent.
std::wstring QueryString(const VersionInfo& record, const std::wstring& name);
std::wstring ProductName(const VersionInfo& record);
std::wstring ProductVersion(const VersionInfo& record);
std::wstring LegalCopyright(const VersionInfo& record);
std::wstring SpecialBuild(const VersionInfo& record);

// "ProductName" with the product word of the current language and, for a
// special edition noted once per process, the edition word.
std::wstring DisplayProductName(const VersionInfo& record, std::uint16_t productCode = product::kProductCode);
// The substitution alone: editionNote tells whether the family's special
// edition was noted.
std::wstring ApplyEditionWord(std::wstring productName, std::uint16_t productCode, LanguageIndex language,
                              bool editionNote);

// DisplayProductName, the product version and the build flags.
std::wstring DisplayText(const VersionInfo& record);
// The composition alone: effectiveFlags = file flags AND mask; localeId is
// the current language's locale identifier.
std::wstring ComposeDisplayText(const std::wstring& displayName, const std::wstring& productVersion,
                                DWORD effectiveFlags, LCID localeId);

// "6.5.8.1" and "0006000500080001" forms of a packed version.
std::wstring VersionText(std::uint64_t packed);
std::wstring VersionHex(std::uint64_t packed);

}  // namespace lang
