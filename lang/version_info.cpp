/*
 * Parses Windows version resources into VersionInfo records and builds the product's display texts
 * from them. A record either owns a copy of a file's resource (FromFile) or borrows bytes, such as
 * the running program's RT_VERSION 1 resource; Parse then locates the fixed-information root and
 * collects the keys of translations in code page 1200. QueryString reads named strings under the
 * first of those keys, and DisplayText chains DisplayProductName (product-word and edition
 * substitution) with the product version and the build flags. Edition notes live in a static
 * per-family table, so the first record asked about for a family decides for the rest of the
 * process.
 */
#include "lang/version_info.h"

#include <boost/algorithm/string/replace.hpp>


namespace lang {

namespace {

// Only translations in this code page are kept; Parse skips every other pair.
constexpr WORD kUnicodeCodePage = 1200;

// Lower-case hexadecimal with leading zeros.
std::wstring Hex(std::uint64_t value, int digits) {
    std::wstring text(static_cast<size_t>(digits), L'0');
    // Fills from the last digit backwards, taking the low nibble and shifting right by 4 each
    // step, so Hex(0x409, 4) gives "0409" and bits beyond the requested digits are dropped:
    // Hex(0x12345, 4) gives "2345".
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = L"0123456789abcdef"[value & 0xF];
    return text;
}

struct ResourceSpan {
    const void* data = nullptr;
    std::uint32_t size = 0;
};

// Any failing step returns the empty span, which Borrowing turns into the empty record; the bytes
// come from the executable's own image, so OfSetupProgram can keep borrowing them for the whole
// process.
ResourceSpan FindOwnVersionResource() {
    ResourceSpan span;
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION);
    if (found == nullptr) return span;
    HGLOBAL loaded = ::LoadResource(module, found);
    if (loaded == nullptr) return span;
    const DWORD size = ::SizeofResource(module, found);
    const void* data = ::LockResource(loaded);
    if (data == nullptr || size == 0) return span;
    span.data = data;
    span.size = size;
    return span;
}

// VerQueryValueW takes a non-const block; it only reads Unicode resources.
bool Query(const VersionInfo& record, const std::wstring& subBlock, void*& value, UINT& length) {
    // Cleared first so a failed query never leaves the caller holding values from an earlier call.
    value = nullptr;
    length = 0;
    return ::VerQueryValueW(const_cast<BYTE*>(record.data()), subBlock.c_str(), &value, &length) != FALSE &&
           value != nullptr;
}

bool NotedEdition(std::uint16_t productCode, const VersionInfo& record) {
    const auto family = static_cast<std::uint8_t>(productCode >> 8);
    const product::Edition* edition = product::EditionOfFamily(family);
    if (edition == nullptr) return false;
    // Noted once per family and process, from the first record asked about.
    static signed char noted[256] = {};
    // 0 means not yet decided, 1 that the record's SpecialBuild equals the edition word, -1 that
    // it does not; later records of the same family get the stored answer whatever their own
    // SpecialBuild says.
    if (noted[family] == 0) noted[family] = SpecialBuild(record) == edition->word ? 1 : -1;
    return noted[family] > 0;
}

}  // namespace

VersionInfo VersionInfo::FromFile(const std::wstring& path) {
    VersionInfo record;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (size == 0) return record;
    record.owned_.assign(size, 0);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, record.owned_.data())) {
        // The buffer is dropped and size_ stays 0, so a file whose data cannot be read gives the
        // empty record.
        record.owned_.clear();
        return record;
    }
    record.size_ = size;
    record.Parse();
    return record;
}

VersionInfo VersionInfo::OfSetupProgram() {
    // The resource is looked up once; each call still builds a fresh record over the same bytes
    // and parses them again.
    static const ResourceSpan own = FindOwnVersionResource();
    return Borrowing(own.data, own.size);
}

VersionInfo VersionInfo::Borrowing(const void* data, std::uint32_t size) {
    VersionInfo record;
    if (data == nullptr || size == 0) return record;
    record.borrowed_ = static_cast<const BYTE*>(data);
    record.size_ = size;
    record.Parse();
    return record;
}

const VS_FIXEDFILEINFO* VersionInfo::fixedInfo() const noexcept {
    // Stays -1 when Parse found no complete root block; otherwise it is added back onto this
    // record's own data().
    if (fixedOffset_ < 0) return nullptr;
    return reinterpret_cast<const VS_FIXEDFILEINFO*>(data() + fixedOffset_);
}

void VersionInfo::Parse() {
    if (size_ == 0) return;
    void* value = nullptr;
    UINT length = 0;
    // Without a root block nothing else is taken, even present string blocks.
    // A root without a complete fixed-information value counts as none.
    if (!Query(*this, L"\\", value, length) || length < sizeof(VS_FIXEDFILEINFO)) return;
    fixedOffset_ = static_cast<const BYTE*>(value) - data();
    // The Translation value is a list of WORD pairs (language, code page); fewer than 4 bytes
    // cannot hold one pair.
    if (!Query(*this, L"\\VarFileInfo\\Translation", value, length) || length < 4) return;
    const WORD* entries = static_cast<const WORD*>(value);
    // length is in bytes, so length / 2 WORDs; a trailing odd WORD is ignored. A pair 0x0409, 1200
    // (0x04B0) becomes the key "040904b0".
    for (UINT i = 0; i + 1 < length / 2; i += 2) {
        if (entries[i + 1] != kUnicodeCodePage) continue;
        translations_.push_back(Hex(entries[i], 4) + Hex(entries[i + 1], 4));
    }
}

bool HasFixedInfo(const VersionInfo& record) { return record.fixedInfo() != nullptr; }

std::uint64_t PackedFileVersion(const VersionInfo& record) {
    const VS_FIXEDFILEINFO* fixed = record.fixedInfo();
    if (fixed == nullptr) return 0;
    // For example dwFileVersionMS 0x00060005 and dwFileVersionLS 0x00080001 pack to
    // 0x0006000500080001.
    return static_cast<std::uint64_t>(fixed->dwFileVersionMS) << 32 | fixed->dwFileVersionLS;
}

std::wstring QueryString(const VersionInfo& record, const std::wstring& name) {
    // Empty records and records without a code-page-1200 translation return empty text without
    // querying.
    if (record.size() == 0 || record.translations().empty()) return std::wstring();
    // No fallback to other translations or code pages.
    const std::wstring subBlock = L"\\StringFileInfo\\" + record.translations().front() + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!Query(record, subBlock, value, length) || length == 0) return std::wstring();
    std::wstring text(static_cast<const wchar_t*>(value), length);
    // The reported length can count the terminating null, which is dropped here so it never ends
    // up in the text.
    if (text.back() == L'\0') text.pop_back();
    return text;
}

std::wstring ProductName(const VersionInfo& record) { return QueryString(record, L"ProductName"); }
std::wstring ProductVersion(const VersionInfo& record) { return QueryString(record, L"ProductVersion"); }
std::wstring LegalCopyright(const VersionInfo& record) { return QueryString(record, L"LegalCopyright"); }
std::wstring SpecialBuild(const VersionInfo& record) { return QueryString(record, L"SpecialBuild"); }

std::wstring ApplyEditionWord(std::wstring name, std::uint16_t productCode, LanguageIndex language,
                              bool editionNote) {
    const auto family = static_cast<std::uint8_t>(productCode >> 8);
    const product::Edition* edition = product::EditionOfFamily(family);
    // The edition word is used only when the family's edition was noted and the language is the
    // edition's own; otherwise only the product's own family gets its last product word replaced
    // by the language's title word, and other families pass through unchanged.
    if (editionNote && edition != nullptr && language == edition->languageIndex) {
        boost::algorithm::replace_last(name, std::wstring(edition->productWord), std::wstring(edition->word));
    } else if (family == (product::kProductCode >> 8)) {
        const std::wstring productWord = product::kProductWord;
        const std::wstring word = product::TitleWordFor(language);
        if (word != productWord) boost::algorithm::replace_last(name, productWord, word);
    }
    return name;
}

std::wstring DisplayProductName(const VersionInfo& record, std::uint16_t productCode) {
    const bool note = NotedEdition(productCode, record);
    return ApplyEditionWord(ProductName(record), productCode, CurrentLanguage().index, note);
}

std::wstring ComposeDisplayText(const std::wstring& displayName, const std::wstring& productVersion,
                                DWORD effectiveFlags, LCID localeId) {
    std::wstring text = displayName;
    if (!productVersion.empty()) text += L" " + productVersion;
    // The low 10 bits of the locale identifier are the primary language; outside French the last
    // "bêta" in a prerelease text becomes "beta", e.g. "6.05 bêta" under 0x0409 reads "6.05 beta".
    if ((effectiveFlags & VS_FF_PRERELEASE) != 0 && (localeId & 0x3FF) != LANG_FRENCH) {
        boost::algorithm::replace_last(text, L"b\u00eata", L"beta");
    }
    // Private is appended before Debug when both flags are set.
    if ((effectiveFlags & VS_FF_PRIVATEBUILD) != 0) text += L" \u2013 Private";
    if ((effectiveFlags & VS_FF_DEBUG) != 0) text += L" \u2013 Debug";
    return text;
}

std::wstring DisplayText(const VersionInfo& record) {
    const VS_FIXEDFILEINFO* fixed = record.fixedInfo();
    // Only flags that the mask marks as valid count; a record without a root block counts as
    // having no flags.
    const DWORD flags = fixed != nullptr ? (fixed->dwFileFlags & fixed->dwFileFlagsMask) : 0;
    return ComposeDisplayText(DisplayProductName(record), ProductVersion(record), flags, CurrentLanguage().lcid);
}

std::wstring VersionText(std::uint64_t packed) {
    return std::to_wstring(packed >> 48 & 0xFFFF) + L"." + std::to_wstring(packed >> 32 & 0xFFFF) + L"." +
           std::to_wstring(packed >> 16 & 0xFFFF) + L"." + std::to_wstring(packed & 0xFFFF);
}

// All 16 digits, so the whole 64-bit value is shown with its leading zeros.
std::wstring VersionHex(std::uint64_t packed) { return Hex(packed, 16); }

}  // namespace lang
