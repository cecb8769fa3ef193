// The final message and the uninstaller's texts in the catalogue.
#include "uninstaller/report.h"

#include "classlib/strings.h"
#include "lang/catalogue.h"
#include "lang/languages.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace uninstaller;

namespace {

// "m(insert|insert)": shows which texts were used with which inserts.
std::wstring Fake(unsigned m, std::initializer_list<std::wstring> inserts) {
    std::wstring text = std::to_wstring(m) + L"(";
    bool first = true;
    for (const auto& insert : inserts) {
        if (!first) text += L"|";
        text += insert;
        first = false;
    }
    return text + L")";
}

TEST(FinalMessage, ParagraphsInOrderOnlyForWhatHappened) {
    const struct {
        Outcome outcome;
        std::wstring expected;
        unsigned icon;
        int exitCode;  // files left for the next restart: 3010
    } cases[] = {
        {{}, L"133(K 6.05h)", MB_ICONINFORMATION, 0},
        {{{L"C:\\Data"}, {}, {}, {}}, L"133(K 6.05h)\r\n\r\n134(    C:\\Data)", MB_ICONINFORMATION, 0},
        {{{}, {L"C:\\K\\held.dll", L"C:\\K"}, {}, {}},
         L"133(K 6.05h)\r\n\r\n135(    C:\\K\\held.dll\r\n    C:\\K)", MB_ICONWARNING, 3010},
        {{{L"C:\\D1", L"C:\\D2"}, {L"C:\\K\\a"}, {L"C:\\K\\b"}, {L"C:\\Windows\\win.ini"}},
         L"133(K 6.05h)\r\n\r\n135(    C:\\K\\a)\r\n\r\n136(    C:\\K\\b)\r\n\r\n137(    C:\\Windows\\win.ini)"
         L"\r\n\r\n134(    C:\\D1\r\n    C:\\D2)",
         MB_ICONWARNING, 3010},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinalMessage(c.outcome, L"K 6.05h", Fake), c.expected);
        EXPECT_EQ(FinalMessageIcon(c.outcome), c.icon);
        EXPECT_EQ(RemovalExitCode(c.outcome), c.exitCode);
    }
}

TEST(FinalMessage, LongListsAreCut) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < 40; ++i) paths.push_back(L"C:\\x\\" + std::to_wstring(i));
    const std::wstring list = PathList(paths);
    EXPECT_NE(list.find(L"C:\\x\\11"), std::wstring::npos);
    EXPECT_EQ(list.find(L"C:\\x\\12"), std::wstring::npos);
    EXPECT_EQ(list.substr(list.size() - 9), L"\r\n    ...");
    EXPECT_EQ(PathList({}), L"");
}

// The uninstaller's texts resolve through the catalogue's chain like the
// setup program's: the language's own, then English, then French.
TEST(UninstallerTexts, EveryBlockHoldsThemAndTranslationsKeepTheInserts) {
    for (lang::LanguageIndex language = 0; language < lang::kLanguageCount; ++language) {
        for (unsigned m = MSG_CONFIRM_REMOVAL; m <= MSG_FOLDER_OPEN_TO_OTHERS; ++m) {
            SCOPED_TRACE(testing::Message() << "language " << language << " message " << m);
            std::wstring own, english;
            ASSERT_TRUE(qcl::TryLoadString(lang::BlockBaseOf(language) + m, own));
            ASSERT_TRUE(qcl::TryLoadString(lang::kEnglishBlock + m, english));
            // Translated wherever the setup program has texts.
            if (lang::HasInstallerTexts(language)) {
                EXPECT_NE(own, lang::kUntranslated);
            }
            if (own == lang::kUntranslated) continue;
            EXPECT_EQ(own.find(L"%1") != std::wstring::npos, english.find(L"%1") != std::wstring::npos);
            EXPECT_EQ(own.find(L"%2"), std::wstring::npos);
        }
    }
}

TEST(UninstallerTexts, FallBackToEnglishWhereNotTranslated) {
    const struct {
        lang::LanguageIndex language;
        unsigned expected;
    } cases[] = {
        {lang::kFrench, 1133}, {lang::kEnglish, 2133}, {lang::kGerman, 3133},
        {7 /* Turkish */, 9133}, {lang::kCzech, 13133}, {lang::kDutch, 2133}, {lang::kJapanese, 2133},
    };
    auto lookup = [](unsigned id, std::wstring& text) { return qcl::TryLoadString(id, text); };
    for (const auto& c : cases)
        EXPECT_EQ(lang::ResolveMessageId(MSG_REMOVED, c.language, lookup), c.expected) << c.language;
    lang::SetLanguage(lang::kEnglish);
    EXPECT_EQ(lang::FormatMessageText(MSG_REMOVED, {L"Kerfline 6.05h"}),
              L"'Kerfline 6.05h' has been removed from this computer.");
    lang::SetLanguage(lang::kFrench);
    EXPECT_EQ(lang::FormatMessageText(MSG_REMOVED, {L"Sawline 6.05h"}),
              L"'Sawline 6.05h' a \u00e9t\u00e9 supprim\u00e9 de cet ordinateur.");
    EXPECT_EQ(lang::FormatMessageText(MSG_FOLDER_OPEN_TO_OTHERS, {L"D:\\Apps"}),
              L"Des utilisateurs autres que les administrateurs peuvent modifier le dossier 'D:\\Apps' ou son "
              L"journal de d\u00e9sinstallation\u00a0: leur contenu n'est pas fiable. Rien n'a \u00e9t\u00e9 "
              L"supprim\u00e9.");
    // German has its own text, where it once fell back to English.
    lang::SetLanguage(lang::kGerman);
    EXPECT_EQ(lang::ResolveMessageId(MSG_FOLDER_OPEN_TO_OTHERS, lang::kGerman, lookup),
              3000u + MSG_FOLDER_OPEN_TO_OTHERS);
    EXPECT_EQ(lang::FormatMessageText(MSG_FOLDER_OPEN_TO_OTHERS, {L"D:\\Apps"}),
              L"Andere Benutzer als die Administratoren k\u00f6nnen den Ordner 'D:\\Apps' oder sein "
              L"Deinstallationsprotokoll \u00e4ndern: Ihr Inhalt ist nicht vertrauensw\u00fcrdig. Es wurde nichts "
              L"entfernt.");
}

}  // namespace
