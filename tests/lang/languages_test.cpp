#include "lang/catalogue.h"
#include "lang/languages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

using namespace lang;

namespace {

TEST(LanguageTable, RowsAreConsistent) {
    std::set<unsigned> bases, icons;
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) {
        const LanguageRow& row = LanguageRowOf(i);
        SCOPED_TRACE(i);
        // The row is selected by the primary language of its own LANGID.
        EXPECT_EQ(row.windowsPrimary, PRIMARYLANGID(row.languageId));
        EXPECT_EQ(row.blockBase % 1000, 0u);
        EXPECT_TRUE(bases.insert(row.blockBase).second);
        EXPECT_GE(row.flagIcon, 141u);
        EXPECT_LE(row.flagIcon, 162u);
        EXPECT_NE(row.flagIcon, 159u);
        EXPECT_TRUE(icons.insert(row.flagIcon).second);
    }
    EXPECT_THROW(LanguageRowOf(-1), std::out_of_range);
    EXPECT_THROW(LanguageRowOf(kLanguageCount), std::out_of_range);
}

TEST(LanguageTable, ProductLanguages) {
    // Indices 0-5, 7-11, 14, 15, 19, 20; nothing beyond the table.
    const std::set<std::uint32_t> product = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 14, 15, 19, 20};
    for (std::uint32_t value = 0; value < 40; ++value) {
        EXPECT_EQ(IsProductLanguage(value), product.count(value) == 1) << value;
    }
    EXPECT_FALSE(IsProductLanguage(0xFFFFFFFFu));
    EXPECT_FALSE(IsProductLanguage(0x80000001u));  // bit 0 of the mask must not match through a wrap
}

TEST(PickLanguage, UserLanguageAgainstMask) {
    const std::uint32_t all = (1u << kLanguageCount) - 1;
    struct Case {
        LANGID user;
        std::uint32_t mask;
        LanguageIndex expected;
    } cases[] = {
        {0x0413, kProductLanguageMask, kDutch},  // Dutch: a product language
        {0x0411, kProductLanguageMask, kEnglish},  // Japanese: not one, English allowed
        {0x0411, all, kJapanese},
        {0x0411, 1, kFrench},  // English not allowed either
        {0x0405, kProductLanguageMask, kEnglish},  // Czech is no product language
        {0x040C, kProductLanguageMask, kFrench},
        {0x080C, kProductLanguageMask, kFrench},  // French (Belgium): the primary language counts
        {0x0C0A, kProductLanguageMask, kSpanish},
        {0x040A, kProductLanguageMask, kSpanish},
        {0x0416, kProductLanguageMask, 4},  // Portuguese (Brazil) reads Portuguese (Portugal)
        {0x0409, 1, kFrench},
        {0x0409, 3, kEnglish},
        {0x0804, kProductLanguageMask, 10},  // Chinese (PRC)
        {0x1004, kProductLanguageMask, 10},  // Chinese (Singapore)
        {0x0404, kProductLanguageMask, kEnglish},  // Chinese (Taiwan): traditional script
        {0x0C04, kProductLanguageMask, kEnglish},  // Chinese (Hong Kong)
        {0x1404, all, kEnglish},  // Chinese (Macao)
        {0x081A, kProductLanguageMask, 20},  // Serbian (Latin)
        {0x040D, all, kHebrew},
        {0x0000, kProductLanguageMask, kEnglish},
        {0x0436, kProductLanguageMask, kEnglish},  // Afrikaans: no row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickLanguageFor(c.user, c.mask), c.expected) << std::hex << c.user << " mask " << c.mask;
    }
}

TEST(PickLanguage, WithoutMaskOnlyFrenchIsAvailable) {
    EXPECT_EQ(CurrentLanguage().availableMask, 1u);
    EXPECT_EQ(PickLanguage(0), kFrench);
}

TEST(CurrentLanguage, StartsFrenchAndSetsTheThreadLocaleOnce) {
    LanguageSettings& settings = CurrentLanguage();
    EXPECT_EQ(&settings, &CurrentLanguage());
    EXPECT_EQ(settings.index, kFrench);
    EXPECT_EQ(LOWORD(settings.lcid), 1036);
    EXPECT_EQ(settings.codePage, 1252u);
    EXPECT_EQ(settings.resourceModule, nullptr);
    EXPECT_FALSE(settings.rightToLeft);
    EXPECT_EQ(::GetThreadLocale(), settings.lcid);
    const LCID threadLocale = ::GetThreadLocale();
    SetLanguage(kJapanese);
    EXPECT_EQ(::GetThreadLocale(), threadLocale);
    SetLanguage(kFrench);
}

TEST(SetLanguage, RecordFollowsTheLanguage) {
    struct Case {
        LanguageIndex index;
        std::uint32_t codePage;
        bool rightToLeft;
    } cases[] = {
        {kEnglish, 1252, false}, {7, 1254, false}, {14, 1253, false}, {kHebrew, 1255, true},
        {kJapanese, 932, false}, {10, 936, false}, {8, 1251, false}, {kCzech, 1250, false},
        {kFrench, 1252, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SetLanguage(c.index);
        const LanguageSettings& settings = CurrentLanguage();
        EXPECT_EQ(settings.index, c.index);
        EXPECT_EQ(LOWORD(settings.lcid), LanguageIdOf(c.index));
        EXPECT_EQ(settings.codePage, c.codePage);
        EXPECT_EQ(settings.rightToLeft, c.rightToLeft);
        EXPECT_EQ(settings.resourceModule, nullptr);
        // Numbers keep the "C" format whatever the language.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    }
}

TEST(SetLanguage, IndexOutsideTheTableChangesNothing) {
    SetLanguage(kGerman);
    EXPECT_THROW(SetLanguage(kLanguageCount), std::out_of_range);
    EXPECT_THROW(SetLanguage(-1), std::out_of_range);
    EXPECT_EQ(CurrentLanguage().index, kGerman);
    SetLanguage(kFrench);
}

TEST(LanguageAttributes, OnlyHebrewIsRightToLeft) {
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) EXPECT_EQ(IsRightToLeft(i), i == kHebrew) << i;
    // Without a font signature the answer is Hebrew's alone.
    EXPECT_TRUE(IsRightToLeftFor(kHebrew, nullptr));
    EXPECT_FALSE(IsRightToLeftFor(kEnglish, nullptr));
    const DWORD rtl[8] = {0, 0, 0, 1u << 27};
    const DWORD ltr[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, ~(1u << 27)};
    EXPECT_TRUE(IsRightToLeftFor(kEnglish, rtl));
    EXPECT_FALSE(IsRightToLeftFor(kHebrew, ltr));
}

TEST(LanguageAttributes, DisplayNamesInTheirOwnLanguage) {
    struct Case {
        LanguageIndex index;
        const wchar_t* name;
    } cases[] = {
        {kFrench, L"Français"}, {kGerman, L"Deutsch"}, {kSpanish, L"Español"}, {11, L"Italiano"},
        {kJapanese, L"日本語"},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageDisplayName(c.index), c.name);
    // Names start with an upper-case letter where the script has cases; a
    // locale Windows does not know (Wine lacks 2074) gives an empty name.
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) {
        const std::wstring name = LanguageDisplayName(i);
        wchar_t probe[8];
        const bool known = ::GetLocaleInfoW(LocaleIdFor(i, ::GetUserDefaultLCID()), LOCALE_SNATIVELANGNAME, probe,
                                            8) != 0 || ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        EXPECT_EQ(name.empty(), !known) << i;
        if (!name.empty()) {
            EXPECT_FALSE(::IsCharLowerW(name[0])) << i;
        }
    }
}

TEST(LanguageAttributes, InstallerTexts) {
    const std::set<LanguageIndex> withTexts = {0, 1, 2, 3, 4, 7, 9, 11, 12, 19};
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) EXPECT_EQ(HasInstallerTexts(i), withTexts.count(i) == 1) << i;
}

// The user's language is that of the Wine process (LC_ALL): these run once
// per user language as separate test runs, each checking its own case.
struct StartupCase {
    LANGID user;
    LanguageIndex picked;
    LanguageIndex current;
    const wchar_t* title;
};

const StartupCase* StartupCaseFor(LANGID user) {
    static const StartupCase cases[] = {
        {0x0409, kEnglish, kEnglish, L"Installer – Kerfline 6.05h"},
        {0x0413, kDutch, kEnglish, L"Installer – Kerfline 6.05h"},  // no installer texts
        {0x0411, kEnglish, kEnglish, L"Installer – Kerfline 6.05h"},  // no product language
        {0x040C, kFrench, kFrench, L"Installeur – Sawline 6.05h"},
        {0x0407, kGerman, kGerman, L"Installation – Kerfline 6.05h"},
        {0x0804, 10, kEnglish, L"Installer – Kerfline 6.05h"},
        {0x1004, 10, kEnglish, L"Installer – Kerfline 6.05h"},
        {0x0404, kEnglish, kEnglish, L"Installer – Kerfline 6.05h"},
        {0x0C04, kEnglish, kEnglish, L"Installer – Kerfline 6.05h"},
        {0x0405, kEnglish, kEnglish, L"Installer – Kerfline 6.05h"},
        {0x040E, 19, 19, L"Telepítő – Kerfline 6.05h"},
    };
    for (const StartupCase& c : cases) {
        if (c.user == user) return &c;
    }
    return nullptr;
}

TEST(UserLanguage, StartupChoice) {
    const LANGID user = ::GetUserDefaultLangID();
    // Runs set up for one language say which; a wrong setup must not pass.
    if (const char* expected = std::getenv("QU_EXPECTED_USER_LANGUAGE")) {
        ASSERT_EQ(user, static_cast<LANGID>(std::strtoul(expected, nullptr, 0)));
    }
    const StartupCase* c = StartupCaseFor(user);
    if (c == nullptr) GTEST_SKIP() << "no case for user language " << user;

    // Before any change only French is available, whoever the user is.
    EXPECT_EQ(PickLanguage(0), kFrench);
    const LanguageIndex picked = PickLanguage(kProductLanguageMask);
    EXPECT_EQ(picked, c->picked);
    SetLanguage(picked);
    if (!HasInstallerTexts(CurrentLanguage().index)) SetLanguage(kEnglish);
    EXPECT_EQ(CurrentLanguage().index, c->current);
    EXPECT_EQ(AppDisplayName(true), c->title);
    // The locale identifier keeps the user's own when the language is theirs.
    if (PRIMARYLANGID(user) == PRIMARYLANGID(LanguageIdOf(c->current))) {
        EXPECT_EQ(CurrentLanguage().lcid, LocaleIdFor(c->current, ::GetUserDefaultLCID()));
    }
    SetLanguage(kFrench);
}

}  // namespace
