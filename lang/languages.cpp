#include "lang/languages.h"

#include <clocale>
#include <stdexcept>
#include <string>

#include <locale.h>

namespace lang {

namespace {

// Index order; block bases and flags follow the resource layout, not the index.
constexpr LanguageRow kLanguages[kLanguageCount] = {
    {1036, 1000, 144, 0x0C, true},   // French
    {1033, 2000, 145, 0x09, true},   // English (United States)
    {1031, 3000, 141, 0x07, true},   // German
    {3082, 4000, 143, 0x0A, true},   // Spanish (modern sort)
    {2070, 5000, 148, 0x16, true},   // Portuguese (Portugal)
    {1043, 7000, 147, 0x13, false},  // Dutch
    {1030, 8000, 142, 0x06, false},  // Danish
    {1055, 9000, 149, 0x1F, true},   // Turkish
    {1026, 11000, 150, 0x02, false}, // Bulgarian
    {1048, 12000, 151, 0x18, true},  // Romanian
    {2052, 10000, 152, 0x04, false}, // Chinese (Simplified)
    {1040, 6000, 146, 0x10, true},   // Italian
    {1029, 13000, 153, 0x05, true},  // Czech
    {1044, 14000, 154, 0x14, false}, // Norwegian (Bokmål)
    {1032, 15000, 155, 0x08, false}, // Greek
    {1045, 16000, 156, 0x15, false}, // Polish
    {1037, 17000, 157, 0x0D, false}, // Hebrew
    {1066, 18000, 158, 0x2A, false}, // Vietnamese
    {1041, 19000, 160, 0x11, false}, // Japanese
    {1038, 20000, 161, 0x0E, true},  // Hungarian
    {2074, 21000, 162, 0x1A, false}, // Serbian (Latin)
};

constexpr WORD kChinesePrimary = 0x04;

WORD PrimaryOf(LANGID id) { return static_cast<WORD>(id & 0x3FF); }

std::string Narrow(const std::wstring& name) {
    // Locale names are ASCII ("fr-FR", "sr-Latn-RS").
    std::string narrow;
    narrow.reserve(name.size());
    for (wchar_t c : name) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

std::wstring NameOfLocale(LCID lcid) {
    wchar_t buffer[85] = {};
    if (::LCIDToLocaleName(lcid, buffer, 85, 0) == 0) return std::wstring();
    return buffer;
}

// The runtime locale of a language: the user's own locale when the language
// matches theirs, so that their regional variant is kept.
void ApplyLocale(LanguageIndex index) {
    const LANGID languageId = LanguageIdOf(index);
    const LCID userLcid = ::GetUserDefaultLCID();
    std::wstring name;
    if (PrimaryOf(languageId) == PrimaryOf(::GetUserDefaultLangID())) {
        name = NameOfLocale(LOCALE_USER_DEFAULT);
    } else if (LOWORD(userLcid) == languageId) {
        name = NameOfLocale(userLcid);
    } else {
        name = NameOfLocale(MAKELCID(languageId, SORT_DEFAULT));
    }
    // An empty name would mean the environment's locale, not the language's.
    // The C++ global locale stays the classic one (this runtime knows no
    // named C++ locales); the C runtime's categories carry the language.
    const std::string narrow = name.empty() ? std::string("C") : Narrow(name);
    std::setlocale(LC_ALL, "C");
    // Numbers keep the "C" format; the other categories follow the language.
    for (int category : {LC_CTYPE, LC_COLLATE, LC_TIME, LC_MONETARY}) std::setlocale(category, narrow.c_str());
}

LanguageSettings CreateSettings() {
    LanguageSettings settings{};
    settings.availableMask = 1;
    settings.index = kFrench;
    const LCID user = ::GetUserDefaultLCID();
    settings.lcid = LOWORD(user) == 1036 ? user : 1036;
    settings.codePage = 1252;
    settings.resourceModule = nullptr;
    settings.rightToLeft = false;
    _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
    ApplyLocale(kFrench);
    // The only place the thread locale is set; later changes leave it.
    ::SetThreadLocale(settings.lcid);
    return settings;
}

}  // namespace

const LanguageRow& LanguageRowOf(LanguageIndex index) {
    if (index < 0 || index >= kLanguageCount) throw std::out_of_range("language index " + std::to_string(index));
    return kLanguages[index];
}

LANGID LanguageIdOf(LanguageIndex index) { return LanguageRowOf(index).languageId; }
unsigned BlockBaseOf(LanguageIndex index) { return LanguageRowOf(index).blockBase; }
unsigned FlagIconOf(LanguageIndex index) { return LanguageRowOf(index).flagIcon; }
bool HasInstallerTexts(LanguageIndex index) { return LanguageRowOf(index).installerTexts; }

bool IsProductLanguage(std::uint32_t value) {
    return value < static_cast<std::uint32_t>(kLanguageCount) && (kProductLanguageMask >> value & 1u) != 0;
}

LanguageSettings& CurrentLanguage() {
    static LanguageSettings settings = CreateSettings();
    return settings;
}

LCID LocaleIdFor(LanguageIndex index, LCID userDefault) {
    const LANGID languageId = LanguageIdOf(index);
    return LOWORD(userDefault) == languageId ? userDefault : MAKELCID(languageId, SORT_DEFAULT);
}

void SetLanguage(LanguageIndex index) {
    LanguageSettings& settings = CurrentLanguage();
    LanguageRowOf(index);  // rejects an index outside the table before anything changes
    if (index != settings.index) ApplyLocale(index);
    settings.index = index;
    settings.lcid = LocaleIdFor(index, ::GetUserDefaultLCID());
    DWORD codePage = 0;
    if (::GetLocaleInfoW(settings.lcid, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&codePage), sizeof(codePage) / sizeof(wchar_t)) == 0) {
        codePage = 0;
    }
    settings.codePage = codePage != 0 ? codePage : ::GetACP();
    settings.resourceModule = nullptr;
    settings.rightToLeft = IsRightToLeft(index);
}

LanguageIndex PickLanguageFor(LANGID userLanguage, std::uint32_t mask) {
    const LanguageIndex fallback = (mask & 2u) != 0 ? kEnglish : kFrench;
    const WORD primary = PrimaryOf(userLanguage);
    const WORD sublanguage = static_cast<WORD>(userLanguage >> 10);
    for (LanguageIndex index = 0; index < kLanguageCount; ++index) {
        if (kLanguages[index].windowsPrimary != primary) continue;
        // Only the simplified-script sublanguages (China, Singapore) read Chinese (Simplified).
        if (primary == kChinesePrimary && sublanguage != 2 && sublanguage != 4) break;
        return (mask >> index & 1u) != 0 ? index : fallback;
    }
    return fallback;
}

LanguageIndex PickLanguage(std::uint32_t mask) {
    if (mask == 0) mask = CurrentLanguage().availableMask;
    return PickLanguageFor(::GetUserDefaultLangID(), mask);
}

bool IsRightToLeftFor(LanguageIndex index, const DWORD* fontSignature) {
    // Unicode subset bit 123 (right-to-left layout): bit 27 of the fourth word.
    if (fontSignature != nullptr) return (fontSignature[3] >> 27 & 1u) != 0;
    return index == kHebrew;
}

bool IsRightToLeft(LanguageIndex index) {
    // LOCALESIGNATURE: 4 + 2 + 2 DWORDs, 16 wide characters.
    DWORD signature[8] = {};
    const bool ok = ::GetLocaleInfoW(LanguageIdOf(index), LOCALE_FONTSIGNATURE,
                                     reinterpret_cast<LPWSTR>(signature), 16) != 0;
    return IsRightToLeftFor(index, ok ? signature : nullptr);
}

std::wstring LanguageDisplayName(LanguageIndex index) {
    const LCID lcid = LocaleIdFor(index, ::GetUserDefaultLCID());
    wchar_t buffer[LOCALE_NAME_MAX_LENGTH + 80] = {};
    const int length = ::GetLocaleInfoW(lcid, LOCALE_SNATIVELANGNAME, buffer, static_cast<int>(std::size(buffer)));
    if (length <= 1) return std::wstring();
    // The first character, which may be more than one code unit.
    ::CharUpperBuffW(buffer, static_cast<DWORD>(::CharNextW(buffer) - buffer));
    return buffer;
}

}  // namespace lang
