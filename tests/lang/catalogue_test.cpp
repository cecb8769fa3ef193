/*
 * Checks the string-table catalogue built into the running module. Every language block must hold
 * every message number, tagged with only its own language. Translations must keep the English
 * inserts and quote their own button words, and untranslated markers must sit where the language
 * table says. Exact English and French texts are compared, and ResolveMessageId's fallback chain
 * is driven through a fake catalogue. Formatting errors, product names, flag icon resources and
 * sample folder names are checked too. SetLanguage changes state shared across tests, so each test
 * that changes it leaves French set.
 */
#include "lang/catalogue.h"
#include "lang/languages.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

using namespace lang;

namespace {

// The wizard's words and sentences, the uninstaller's sentences, the
// folder page's refusal, the setup program's refusals and recovery reports,
// and the reports of faults met while installing or removing.
std::vector<unsigned> MessageNumbers() {
    std::vector<unsigned> numbers;
    // The numbers run 0–18, 100–142 without 116, 150–158, 170–176 and 190. 116 is the one gap, and
    // its absence is checked on its own below.
    for (unsigned m = 0; m <= 18; ++m) numbers.push_back(m);
    for (unsigned m = 100; m <= 142; ++m) {
        if (m != 116) numbers.push_back(m);
    }
    for (unsigned m = 150; m <= 158; ++m) numbers.push_back(m);
    for (unsigned m = 170; m <= 176; ++m) numbers.push_back(m);
    numbers.push_back(190);
    return numbers;
}

// It is still in MessageNumbers, so every block must hold it, and its entry must be the
// untranslated marker in every language.
constexpr unsigned kReserved = 128;  // a number no text uses

// EnumResourceLanguagesW hands back the set's address as the LONG_PTR; returning TRUE keeps the
// enumeration going over every language.
BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    reinterpret_cast<std::set<LANGID>*>(found)->insert(language);
    return TRUE;
}

// The languages that hold the string-table bundle of an id.
std::set<LANGID> BundleLanguages(unsigned id) {
    // String resources are stored sixteen to a bundle named id / 16 + 1, e.g. id 3006 lies in
    // bundle 188 at slot 14.
    std::set<LANGID> found;
    ::EnumResourceLanguagesW(::GetModuleHandleW(nullptr), RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), CollectLanguage,
                             reinterpret_cast<LONG_PTR>(&found));
    return found;
}

// The entry of an id in the bundle of one language, read from the resource.
bool ReadEntry(LANGID language, unsigned id, std::wstring& text) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (found == nullptr) return false;
    const WCHAR* entry = static_cast<const WCHAR*>(::LockResource(::LoadResource(module, found)));
    if (entry == nullptr) return false;
    // A bundle slot is a length word followed by that many UTF-16 units with no terminator, so
    // slot n is reached by stepping over each earlier length word and its text.
    for (unsigned i = 0; i < id % 16; ++i) entry += 1 + *entry;
    // A zero length is how a bundle marks an id with no string, so the entry counts as absent
    // although its bundle exists.
    if (*entry == 0) return false;
    text.assign(entry + 1, *entry);
    return true;
}

std::wstring Entry(LanguageIndex language, unsigned m) {
    std::wstring text;
    // The id is the language's block base plus the message number. Failures are ignored, so a
    // missing entry comes back empty and differs from any expected text.
    ReadEntry(LanguageIdOf(language), BlockBaseOf(language) + m, text);
    return text;
}

// The inserts (%1, %2, ...) of a text, sorted.
std::vector<std::wstring> Inserts(const std::wstring& text) {
    std::vector<std::wstring> inserts;
    // Only a percent sign followed by 1 to 9 counts, so %12 is taken as %1, and a percent sign at
    // the very end is skipped.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'9') inserts.push_back(text.substr(i, 2));
    }
    // Sorting lets a translation place its inserts in another order. Duplicates are kept, so a
    // repeated insert must repeat in the translation too.
    std::sort(inserts.begin(), inserts.end());
    return inserts;
}

// The spans between pairs of single quotes.
std::vector<std::wstring> Quoted(const std::wstring& text) {
    std::vector<std::wstring> spans;
    // Quotes pair in order from the left, and a lone quote left over, such as the apostrophe in
    // French l'installeur, is ignored.
    size_t open = text.find(L'\'');
    while (open != std::wstring::npos) {
        size_t close = text.find(L'\'', open + 1);
        if (close == std::wstring::npos) break;
        spans.push_back(text.substr(open + 1, close - open - 1));
        open = text.find(L'\'', close + 1);
    }
    return spans;
}

TEST(Catalogue, EveryBlockIsTaggedAndHoldsEveryMessage) {
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) {
        SCOPED_TRACE(i);
        for (unsigned m : MessageNumbers()) {
            const unsigned id = BlockBaseOf(i) + m;
            // The set must be exactly the block's own LANGID, so no bundle of a block is also
            // tagged with a second language.
            EXPECT_EQ(BundleLanguages(id), std::set<LANGID>{LanguageIdOf(i)}) << id;
            std::wstring text;
            EXPECT_TRUE(ReadEntry(LanguageIdOf(i), id, text)) << id;
            EXPECT_FALSE(text.empty()) << id;
        }
        std::wstring none;
        // 116 is the gap in the message numbers: its slot must read as absent in every block.
        EXPECT_FALSE(ReadEntry(LanguageIdOf(i), BlockBaseOf(i) + 116, none));
    }
}

TEST(Catalogue, TranslationsKeepTheInsertsOfEnglish) {
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) {
        for (unsigned m : MessageNumbers()) {
            const std::wstring english = Entry(kEnglish, m);
            const std::wstring text = Entry(i, m);
            // A marker entry has no real text, so a pair is skipped when either side holds it.
            if (text == kUntranslated || english == kUntranslated) continue;
            EXPECT_EQ(Inserts(text), Inserts(english)) << "language " << i << " message " << m;
        }
    }
}

TEST(Catalogue, SentencesQuoteTheButtonWordsOfTheirBlock) {
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) {
        std::set<std::wstring> words;
        // Messages 2 and 4 to 7 are the block's button words (Cancel, Exit, Back, Next, Install in
        // English); messages 105 to 108 are the click-on sentences that name them.
        for (unsigned m : {2u, 4u, 5u, 6u, 7u}) words.insert(Entry(i, m));
        for (unsigned m = 105; m <= 108; ++m) {
            const std::wstring text = Entry(i, m);
            if (text == kUntranslated) continue;
            SCOPED_TRACE(testing::Message() << "language " << i << " message " << m);
            const std::vector<std::wstring> quoted = Quoted(text);
            // The inserts stand for button captions and are quoted as in English.
            for (const std::wstring& insert : Inserts(text)) {
                EXPECT_NE(std::find(quoted.begin(), quoted.end(), insert), quoted.end()) << insert;
            }
            // A caption written out must be one of the block's own button words.
            for (const std::wstring& span : quoted) {
                // Quoted inserts are checked above. Any other quoted span must match a button word
                // of the same language exactly, e.g. French 'Suivant', not 'Next'.
                if (span == L"%1" || span == L"%2") continue;
                EXPECT_EQ(words.count(span), 1u) << span;
            }
        }
    }
}

TEST(Catalogue, UntranslatedEntriesAreWhereTheLanguageTableSaysSo) {
    // A language without installer texts may translate only these (OK and the button words), and
    // they are not checked either way. Each other message there must be the marker.
    const std::set<unsigned> buttonWords = {1, 2, 4, 5, 6, 7};
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) {
        for (unsigned m : MessageNumbers()) {
            const bool untranslated = Entry(i, m) == kUntranslated;
            SCOPED_TRACE(testing::Message() << "language " << i << " message " << m);
            if (m == kReserved) {
                EXPECT_TRUE(untranslated);
            } else if (HasInstallerTexts(i)) {
                // With installer texts, Czech message 7 is the one untranslated entry allowed; the
                // later fallback test relies on it.
                EXPECT_EQ(untranslated, i == kCzech && m == 7);
            } else if (buttonWords.count(m) == 0) {
                EXPECT_TRUE(untranslated);
            }
        }
    }
}

// Every message the wizard shows, as the product's English and French texts
// read; the French colons carry a no-break space before them.
TEST(Catalogue, FrenchAndEnglishTextsAsWritten) {
    struct Text {
        unsigned m;
        const wchar_t* english;
        const wchar_t* french;
    } texts[] = {
        {0, L"Installer",
         L"Installeur"},
        {1, L"OK",
         L"OK"},
        {2, L"Cancel",
         L"Annuler"},
        {3, L"About '%1'",
         L"À propos de '%1'"},
        {4, L"Exit",
         L"Quitter"},
        {5, L"Back",
         L"Précédent"},
        {6, L"Next",
         L"Suivant"},
        {7, L"Install",
         L"Installer"},
        {8, L"Browse...",
         L"Parcourir..."},
        {9, L"Start menu",
         L"Menu Démarrer"},
        {10, L"Installation Folder Selection",
         L"Sélection du dossier d'installation"},
        {11, L"OK",
         L"OK"},
        {12, L"Failed",
         L"Échec"},
        {13, L"Uninstall %1",
         L"Désinstaller %1"},
        {14, L"Select Installation Langage",
         L"Sélectionnez la langue d'installation"},
        {15, L"Installation Method",
         L"Méthode d'installation"},
        {16, L"Quick Installation (Recommended)",
         L"Installation rapide (recommandée)"},
        {17, L"Advanced Installation",
         L"Installation personnalisée"},
        {18, L"%1 Examples",
         L"Exemples %1"},
        {100, L"'%1' Installation.",
         L"Installation de '%1'."},
        {101, L"Update from '%1' to '%2'.",
         L"Mise à jour de '%1' vers '%2'."},
        {102, L"'%1' is already installed.",
         L"'%1' est déjà installé."},
        {103, L"A more recent Version (%1) is already installed.",
         L"Une version plus récente (%1) est déjà installée."},
        {104, L"Do you confirm Reinstallation ?",
         L"Souhaitez-vous vraiment effectuer une réinstallation ?"},
        {105, L"Click on '%1' to continue or on '%2' to exit Installation.",
         L"Cliquez sur '%1' pour continuer ou sur '%2' pour quitter l'installeur."},
        {106, L"Click on '%1' to continue.",
         L"Cliquez sur '%1' pour continuer."},
        {107, L"Click on '%1' to exit Installation.",
         L"Cliquez sur '%1' pour quitter l'installeur."},
        {108, L"Click on '%1' to start Installation.",
         L"Cliquez sur '%1' pour démarrer l'installation."},
        {110, L"Installation is not complete.\r\n\r\nDo you still confirm exit Installation ?",
         L"L'installation n'est pas achevée.\r\n\r\nÊtes-vous certain de vouloir quitter l'installeur ?"},
        {111, L"Select '%1' Installation Folder.",
         L"Sélectionnez le dossier dans lequel vous voulez installer '%1'."},
        {112, L"Create a Shortcut in the following Menu:",
         L"Créer un raccourci dans le menu suivant\u00A0:"},
        {113, L"Create a Shortcut on the Desktop.",
         L"Créer un raccourci sur le bureau."},
        {114, L"Preparing Installation...",
         L"Préparation de l'installation..."},
        {115, L"Copying File  %1...",
         L"Copie du fichier %1..."},
        {117, L"Shortcuts Creation...",
         L"Création des raccourcis..."},
        {118, L"Registry Data Writing...",
         L"Inscription dans la base de registre..."},
        {119, L"Installation Data Writing...",
         L"Enregistrement des informations d'installation..."},
        {120, L"Installation is complete.",
         L"L'installation est terminée."},
        {121, L"Installation failed (Error Code %1).",
         L"Échec de l'installation (code d'erreur %1)."},
        {122, L"Installation Options",
         L"Options d'installation"},
        {123, L"Installation Folder: %1.",
         L"Dossier d'installation\u00A0: %1."},
        {124, L"Creating a Shortcut in the Start Menu (Folder %1).",
         L"Création d'un raccourci dans le menu Démarrer (dossier %1)."},
        {125, L"Creating a Shortcut on the Desktop.",
         L"Création d'un raccourci sur le bureau."},
        {126, L"You should have Administrator Rights in order to proceed to Installation.",
         L"Vous devez disposer de privilèges d'administrateur sur cet ordinateur pour pouvoir effectuer l'installation."},
        {127, L"You should close '%1' before continuing Installation.",
         L"Vous devez fermer '%1' avant de poursuivre l'installation."},
        {129, L"'%1' will be installed in the selected Langage, but the Installer, still under translation,  shall run in English.",
         L"'%1' sera installé dans la langue choisie, mais l'installeur, en cours de traduction, s'exécutera en français."},
    };
    // Each text is compared exactly, down to the double space in English 115 and the no-break
    // spaces in French, so any resource edit must be mirrored in this table.
    for (const Text& t : texts) {
        EXPECT_EQ(Entry(kEnglish, t.m), t.english) << "message " << t.m;
        EXPECT_EQ(Entry(kFrench, t.m), t.french) << "message " << t.m;
    }

    // Texts outside that list: the German installer word and the legal notice.
    EXPECT_EQ(Entry(kGerman, 0), L"Installation");
    EXPECT_EQ(Entry(kEnglish, 109), L"%1 © 2026 Quillon & Ferris. All rights reserved.");
    EXPECT_EQ(Entry(kFrench, 109), L"%1 © 2026 Quillon & Ferris. Tous droits réservés.");
}

// A catalogue of a few entries for driving the fallback chain.
struct FakeCatalogue {
    std::map<unsigned, std::wstring> entries;
    // The lambda captures this, so the fake must outlive each call. An id not in the map yields
    // false as a missing resource would, while the "#" entries stand for untranslated text.
    EntryLookup lookup() const {
        return [this](unsigned id, std::wstring& text) {
            auto found = entries.find(id);
            if (found == entries.end()) return false;
            text = found->second;
            return true;
        };
    }
};

TEST(ResolveMessageId, FallsBackToEnglishThenFrench) {
    FakeCatalogue catalogue;
    catalogue.entries = {
        {1006, L"Suivant"}, {2006, L"Next"}, {3006, L"Weiter"}, {13006, L"Další"}, {7006, L"Volgende"},
        {1007, L"Installer"}, {2007, L"Install"}, {3007, L"#"}, {13007, L"#"},
        {1008, L"#"}, {2008, L"#"}, {3008, L"#"},
        {1009, L"Menu Démarrer"}, {2009, L"Start menu"},
    };
    struct Case {
        LanguageIndex language;
        unsigned message;
        unsigned expected;
    } cases[] = {
        {kFrench, 6, 1006},
        {kFrench, 8, 1008},          // French is taken without looking
        {kFrench, 1006, 1006},       // the French id names the same message
        {kEnglish, 6, 2006},
        {kEnglish, 8, 1008},         // untranslated English falls to French
        {kGerman, 6, 3006},
        {kGerman, 1006, 3006},
        {kGerman, 7, 2007},          // untranslated German: English
        {kGerman, 8, 1008},          // untranslated in both: French
        {kCzech, 7, 2007},
        {kCzech, 6, 13006},
        {kDutch, 6, 2006},           // no installer texts: looked up as English
        {kJapanese, 7, 2007},
        {kGerman, 9, 3009},          // a missing entry is not "#": returned as is
        {kEnglish, 10, 2010},
    };
    // German 7: 3007 holds "#", so English 2007 is tried and holds "Install", giving 2007. German
    // 8: 3008 and 2008 both hold "#", so 1008 is returned whatever it holds. A French-block id
    // such as 1006 is first taken as its message, and Dutch goes straight to English although 7006
    // exists.
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveMessageId(c.message, c.language, catalogue.lookup()), c.expected)
            << "language " << c.language << " message " << c.message;
    }
}

TEST(ResolveMessageId, OverTheBuiltCatalogue) {
    // These overloads read the module's own catalogue in the language set by SetLanguage; Czech
    // 1007 falls to English because Czech 7 is untranslated.
    SetLanguage(kCzech);
    EXPECT_EQ(ResolveMessageId(1007), 2007u);
    EXPECT_EQ(LoadMessage(7), L"Install");
    EXPECT_EQ(ResolveMessageId(6), 13006u);
    SetLanguage(kDutch);
    EXPECT_EQ(ResolveMessageId(6), 2006u);
    EXPECT_EQ(LoadMessage(1006), L"Next");
    SetLanguage(kGerman);
    // 116 has no entry anywhere. It still resolves to German's own id, since only a "#" text
    // triggers fallback, and LoadMessage gives an empty string instead of raising.
    EXPECT_EQ(ResolveMessageId(116), 3116u);
    EXPECT_EQ(LoadMessage(116), L"");
    SetLanguage(kFrench);
    EXPECT_EQ(ResolveMessageId(121), 1121u);
}

TEST(FormatMessageText, InsertsTheArguments) {
    SetLanguage(kFrench);
    // An id already in the French block is accepted, and the arguments fill %1 and %2 in order.
    EXPECT_EQ(FormatMessageText(1101, {L"6.5.3.0", L"Sawline 6.05h"}),
              L"Mise à jour de '6.5.3.0' vers 'Sawline 6.05h'.");
    SetLanguage(kEnglish);
    EXPECT_EQ(FormatMessageText(115, {L"C:\\x\\a.dll"}), L"Copying File  C:\\x\\a.dll...");
    EXPECT_EQ(FormatMessageText(110, {}), Entry(kEnglish, 110));  // line breaks kept
    // Inserts are taken as they stand, even when they look like inserts.
    EXPECT_EQ(FormatMessageText(102, {L"%2 100%"}), L"'%2 100%' is already installed.");
    SetLanguage(kGerman);
    // The captions come from LoadMessage in the same language, as the quoting test above requires
    // of sentence 105.
    EXPECT_EQ(FormatMessageText(105, {LoadMessage(6), LoadMessage(2)}),
              L"Klicken Sie auf 'Weiter', um fortzufahren, oder auf 'Abbrechen', um die Installation zu beenden.");
    SetLanguage(kFrench);
}

TEST(FormatMessageText, MissingEntriesAndMissingInsertsRaise) {
    SetLanguage(kFrench);
    try {
        FormatMessageText(116, {});
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        // A message with no entry raises std::system_error carrying ERROR_RESOURCE_NAME_NOT_FOUND,
        // unlike LoadMessage, which returns an empty string.
        EXPECT_EQ(e.code().value(), ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    EXPECT_THROW(FormatMessageText(101, {L"only one"}), std::invalid_argument);
    // FormatText reads both digits of %12 as insert 12, not %1 followed by 2, so one argument is
    // too few.
    EXPECT_THROW(FormatText(L"%12 items", {L"a"}), std::invalid_argument);
    // A doubled percent sign gives one literal percent sign and uses no argument.
    EXPECT_EQ(FormatText(L"100%% of %1", {L"files"}), L"100% of files");
}

TEST(ProductNames, FollowTheCurrentLanguage) {
    struct Case {
        LanguageIndex language;
        const wchar_t* title;
        const wchar_t* folder;
        const wchar_t* appName;
    } cases[] = {
        {kFrench, L"Sawline", L"Sawline 6", L"Installeur"},
        {kEnglish, L"Kerfline", L"Kerfline 6", L"Installer"},
        {kGerman, L"Kerfline", L"Kerfline 6", L"Installation"},
        {kSpanish, L"Kerfline", L"Kerfline 6", L"Instalador"},
        {kDutch, L"Kerfline", L"Kerfline 6", L"Installer"},  // texts of English
        {kCzech, L"Kerfline", L"Kerfline 6", L"Instalátor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SetLanguage(c.language);
        EXPECT_EQ(ProductTitle(false), c.title);
        // Passing true appends the version to the title. AppDisplayName(true) joins the app name,
        // an en dash and that versioned title.
        EXPECT_EQ(ProductTitle(true), std::wstring(c.title) + L" 6.05h");
        EXPECT_EQ(ProductFolderName(), c.folder);
        EXPECT_EQ(AppDisplayName(false), c.appName);
        EXPECT_EQ(AppDisplayName(true), std::wstring(c.appName) + L" – " + c.title + L" 6.05h");
    }
    SetLanguage(kFrench);
}

// The group icon of a flag: its 18 x 12, 24-bit picture at 100 %, 150 % and
// 200 % (27 x 18, 36 x 24), each image resource the flag's own.
TEST(FlagIcons, OnePictureAtEveryScale) {
#pragma pack(push, 2)
    // Packing to 2 bytes gives the 14-byte layout of a group-icon directory entry, so the DWORD
    // follows the WORDs without padding.
    struct GroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bitCount;
        DWORD bytes;
        WORD id;
    };
    struct GroupHeader {
        WORD reserved, type, count;
        GroupEntry entries[1];
    };
#pragma pack(pop)
    const struct {
        int width, height;
    } scales[] = {{18, 12}, {27, 18}, {36, 24}};
    HMODULE module = ::GetModuleHandleW(nullptr);
    std::set<WORD> images;
    for (LanguageIndex i = 0; i < kLanguageCount; ++i) {
        SCOPED_TRACE(i);
        HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(FlagIconOf(i)), RT_GROUP_ICON);
        ASSERT_NE(group, nullptr);
        const auto* header = static_cast<const GroupHeader*>(::LockResource(::LoadResource(module, group)));
        ASSERT_EQ(header->count, 3);
        for (int n = 0; n < 3; ++n) {
            SCOPED_TRACE(n);
            const GroupEntry& entry = header->entries[n];
            EXPECT_EQ(entry.width, scales[n].width);
            EXPECT_EQ(entry.height, scales[n].height);
            EXPECT_EQ(entry.bitCount, 24);
            // Image ids are gathered across all flags and scales, so no two of them may share an
            // icon image.
            EXPECT_TRUE(images.insert(entry.id).second);
            HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
            ASSERT_NE(image, nullptr);
            const auto* bitmap = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(module, image)));
            EXPECT_EQ(bitmap->biWidth, scales[n].width);
            EXPECT_EQ(bitmap->biHeight, 2 * scales[n].height);  // colour rows and mask rows
            EXPECT_EQ(bitmap->biBitCount, 24);
            // Loading the group at an exact size checks that the system can pick a picture for it.
            // The handle is destroyed at once, as only the load matters.
            HICON icon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(FlagIconOf(i)), IMAGE_ICON,
                                                         scales[n].width, scales[n].height, 0));
            EXPECT_NE(icon, nullptr);
            if (icon != nullptr) ::DestroyIcon(icon);
        }
    }
    EXPECT_EQ(::FindResourceW(module, MAKEINTRESOURCEW(159), RT_GROUP_ICON), nullptr);
}

TEST(SampleFolderNames, EveryLanguagesNameOnce) {
    const std::vector<std::wstring> names = lang::SampleFolderNames();
    // Each name must appear exactly once, so languages that share the English texts add no
    // duplicate English name.
    for (const wchar_t* name : {L"Exemples Sawline", L"Kerfline Examples", L"Kerfline Beispiele",
                                L"Ejemplos de Kerfline", L"Esempi di Kerfline"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << testing::PrintToString(std::wstring(name));
    // Languages without texts of their own name it in English.
    EXPECT_EQ(std::count(names.begin(), names.end(), std::wstring(L"#")), 0);
    // A separator would split the name into nested folders and a percent sign would mark an insert
    // left in place. Only the length is printed on failure.
    for (const std::wstring& name : names) EXPECT_EQ(name.find_first_of(L"\\/%"), std::wstring::npos) << name.size();
    // A catalogue whose texts cannot be formatted names no folder.
    EXPECT_TRUE(lang::SampleFolderNames([](unsigned, std::wstring& text) {
                    // Every lookup gives a text asking for %2, whose formatting fails, and the
                    // result is then empty rather than holding unformatted names.
                    text = L"%2 Examples";
                    return true;
                }).empty());
}

}  // namespace
