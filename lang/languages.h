#pragma once
// The 21 languages of the wizard, the process-wide current language and how
// it is chosen from the user's Windows settings.

#include <windows.h>

#include <cstdint>
#include <string>

namespace lang {

// 0 to 20 (French 0, English 1, German 2, ...): the value stored in
// "QuLanguage" and the key of the language table.
using LanguageIndex = int;

constexpr LanguageIndex kFrench = 0;
constexpr LanguageIndex kEnglish = 1;
constexpr LanguageIndex kGerman = 2;
constexpr LanguageIndex kSpanish = 3;
constexpr LanguageIndex kDutch = 5;
constexpr LanguageIndex kCzech = 12;
constexpr LanguageIndex kHebrew = 16;
constexpr LanguageIndex kJapanese = 18;
constexpr int kLanguageCount = 21;

// Languages the product itself is available in (one bit per index).
constexpr std::uint32_t kProductLanguageMask = 0x18CFBF;

// One row of the language table.
struct LanguageRow {
    LANGID languageId;
    unsigned blockBase;       // string ids of message m are blockBase + m
    unsigned flagIcon;        // icon resource: one 18 x 12, 24-bit image
    WORD windowsPrimary;      // primary language that selects the row
    bool installerTexts;      // the catalogue block is translated
};

// The row of a language; out-of-range indices raise std::out_of_range.
const LanguageRow& LanguageRowOf(LanguageIndex index);

LANGID LanguageIdOf(LanguageIndex index);
unsigned BlockBaseOf(LanguageIndex index);
unsigned FlagIconOf(LanguageIndex index);
bool HasInstallerTexts(LanguageIndex index);
// True for 0 to 20 whose bit is set in kProductLanguageMask.
bool IsProductLanguage(std::uint32_t value);

// The process-wide current-language record (one per process, never
// destroyed before exit).
struct LanguageSettings {
    std::uint32_t availableMask;  // what PickLanguage(0) may choose: French only
    LanguageIndex index;
    LCID lcid;
    std::uint32_t codePage;
    HMODULE resourceModule;       // always null: texts come from the executable
    bool rightToLeft;
};

// The record, created on first call: French, with the process switched to
// process-wide C runtime locales and the thread locale set once.
LanguageSettings& CurrentLanguage();

// Makes a language current and applies its locale to the C and C++ runtime.
void SetLanguage(LanguageIndex index);

// The language of the user's Windows settings when its bit is in the mask
// (0 = availableMask), else English when allowed, else French.
LanguageIndex PickLanguage(std::uint32_t mask);
// The same decision for a given user LANGID and a non-zero mask.
LanguageIndex PickLanguageFor(LANGID userLanguage, std::uint32_t mask);

// True when the language is written right to left.
bool IsRightToLeft(LanguageIndex index);
// The decision behind IsRightToLeft: font signature words as returned by
// GetLocaleInfoW(LOCALE_FONTSIGNATURE), or null when the call failed.
bool IsRightToLeftFor(LanguageIndex index, const DWORD* fontSignature);

// The language's own name for itself, first letter upper-cased; empty when
// Windows does not know it.
std::wstring LanguageDisplayName(LanguageIndex index);

// The locale identifier used for a language: the user's default LCID when it
// names exactly that language (keeping the user's sort and region), else the
// language's own LANGID.
LCID LocaleIdFor(LanguageIndex index, LCID userDefault);

}  // namespace lang
