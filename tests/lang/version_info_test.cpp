/*
 * Checks how version resources of built test libraries are read into VersionInfo records and
 * turned into text: which translation block answers, when a record stays empty, how display text
 * adds version, pre-release and build-flag words for the current language, how edition words
 * change product names, and how packed versions print. Each test that changes the language with
 * SetLanguage puts French back at its end, since the other tests start from French. What is fixed
 * once per process, the edition note and the setup program's own record, is checked through the
 * lang_probe child program, one answer per output line.
 */
#include "lang/languages.h"
#include "lang/version_info.h"
#include "product/identity.h"

#include "lang_test_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace lang;
using namespace product;
using lang_tests::BuiltFile;

namespace {

// None of the records read in this process carries an edition word, so the
// once-per-process edition note is false here; editions run in the probe.

TEST(VersionInfo, MissingFileOrResourceGivesTheEmptyRecord) {
    // Three paths without a version resource: a file that does not exist, a plain text file, and a
    // folder; each must give a record of size zero with no fixed info, translations or strings.
    testing_support::TempFolder folder;
    const std::wstring paths[] = {folder / L"missing.exe", folder.WriteFile(L"plain.txt", "no resources"),
                                  folder.path()};
    for (const std::wstring& path : paths) {
        const VersionInfo record = VersionInfo::FromFile(path);
        EXPECT_EQ(record.size(), 0u);
        EXPECT_FALSE(HasFixedInfo(record));
        EXPECT_EQ(PackedFileVersion(record), 0u);
        EXPECT_TRUE(record.translations().empty());
        EXPECT_EQ(ProductName(record), L"");
        // English is made current inside the loop, so the empty display text does not depend on
        // the language; French is put back once after the loop.
        SetLanguage(kEnglish);
        EXPECT_EQ(DisplayText(record), L"");
    }
    SetLanguage(kFrench);
}

TEST(VersionInfo, AnsiTranslationOnlyGivesNoStringsButTheVersion) {
    // This library has only a code page 1252 translation; strings are read from Unicode
    // translations only, so the list stays empty while the fixed info still gives the version.
    const VersionInfo record = VersionInfo::FromFile(BuiltFile(L"ver_1252_only.dll"));
    ASSERT_GT(record.size(), 0u);
    EXPECT_TRUE(HasFixedInfo(record));
    // The packed version holds four 16-bit fields, most significant first: 0x0006000500030000
    // reads 6.5.3.0.
    EXPECT_EQ(PackedFileVersion(record), 0x0006000500030000ull);
    EXPECT_TRUE(record.translations().empty());
    EXPECT_EQ(ProductName(record), L"");
    EXPECT_EQ(ProductVersion(record), L"");
    EXPECT_EQ(QueryString(record, L"ProductName"), L"");
}

TEST(VersionInfo, OnlyTheFirstUnicodeTranslationAnswers) {
    const VersionInfo record = VersionInfo::FromFile(BuiltFile(L"ver_two_unicode.dll"));
    // Each translation is written as four hex digits of language and four of code page; both
    // blocks here use code page 04b0, and they keep the file's order.
    EXPECT_EQ(record.translations(), (std::vector<std::wstring>{L"040704b0", L"040904b0"}));
    // Strings come from the first Unicode block alone, so a value held only by the second block
    // reads as empty.
    EXPECT_EQ(ProductName(record), L"Erster Block");
    EXPECT_EQ(LegalCopyright(record), L"");  // only the second block has it
    EXPECT_EQ(PackedFileVersion(record), 0x0006000500080001ull);
}

TEST(VersionInfo, WithoutRootBlockNothingIsTaken) {
    // The resource bytes are there, but without the root block neither the fixed info nor any
    // string block is taken.
    const VersionInfo record = VersionInfo::FromFile(BuiltFile(L"ver_no_root.dll"));
    EXPECT_GT(record.size(), 0u);
    EXPECT_FALSE(HasFixedInfo(record));
    EXPECT_EQ(PackedFileVersion(record), 0u);
    EXPECT_TRUE(record.translations().empty());
    EXPECT_EQ(ProductName(record), L"");  // although the string block holds it
}

TEST(VersionInfo, CopiesOutliveTheOriginal) {
    // The copy is read after the original is destroyed, so it must not point into the original's
    // bytes.
    auto original = std::make_unique<VersionInfo>(VersionInfo::FromFile(BuiltFile(L"ver_flags.dll")));
    const VersionInfo copy = *original;
    original.reset();
    ASSERT_TRUE(HasFixedInfo(copy));
    // 0xFEEF04BD is the signature every VS_FIXEDFILEINFO starts with.
    EXPECT_EQ(copy.fixedInfo()->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(PackedFileVersion(copy), 0x0006000600000002ull);
    EXPECT_EQ(ProductVersion(copy), L"6.05h");
}

TEST(VersionInfo, BorrowedBytesAreParsedInPlace) {
    const VersionInfo file = VersionInfo::FromFile(BuiltFile(L"ver_plain.dll"));
    ASSERT_GT(file.size(), 0u);
    // Borrowing parses the given bytes where they are, as the equal data pointers show, so the
    // file record must outlive the borrowed one.
    const VersionInfo borrowed = VersionInfo::Borrowing(file.data(), file.size());
    EXPECT_EQ(borrowed.data(), file.data());
    EXPECT_EQ(ProductName(borrowed), L"Sawline 6");
    // A null pointer gives the empty record even with a nonzero size.
    EXPECT_EQ(VersionInfo::Borrowing(nullptr, 100).size(), 0u);
}

TEST(VersionInfo, TestProgramHasNoOwnVersionResource) {
    // The test program carries no version resource, so its own record is empty here; the filled
    // record is checked through the probe at the end of this file.
    const VersionInfo own = VersionInfo::OfSetupProgram();
    EXPECT_EQ(own.size(), 0u);
    EXPECT_FALSE(HasFixedInfo(own));
    EXPECT_EQ(QueryString(own, L"ApplicationId"), L"");
}

TEST(DisplayText, BuildFlagsOfTheFile) {
    SetLanguage(kEnglish);
    // Product name, version and one word per build flag are joined with en dashes; with English
    // current, Sawline is shown as Kerfline.
    EXPECT_EQ(DisplayText(VersionInfo::FromFile(BuiltFile(L"ver_flags.dll"))), L"Kerfline 6 6.05h – Private – Debug");
    SetLanguage(kFrench);
    EXPECT_EQ(DisplayText(VersionInfo::FromFile(BuiltFile(L"ver_flags.dll"))), L"Sawline 6 6.05h – Private – Debug");
    EXPECT_EQ(DisplayText(VersionInfo::FromFile(BuiltFile(L"ver_plain.dll"))), L"Sawline 6 6.05h");
}

TEST(DisplayText, PreReleaseBetaOutsideFrench) {
    const VersionInfo record = VersionInfo::FromFile(BuiltFile(L"ver_beta.dll"));
    struct Case {
        LanguageIndex language;
        const wchar_t* text;
    } cases[] = {
        {kFrench, L"Sawline 6 6.06 bêta 2 (bêta)"},
        {kEnglish, L"Kerfline 6 6.06 bêta 2 (beta)"},
        {kGerman, L"Kerfline 6 6.06 bêta 2 (beta)"},
        {kSpanish, L"Kerfline 6 6.06 bêta 2 (beta)"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.language);
        // In French the version text stays as written; elsewhere only the last "bêta" becomes
        // "beta", so the first stays.
        EXPECT_EQ(DisplayText(record), c.text) << c.language;
    }
    SetLanguage(kFrench);
}

TEST(DisplayText, Composition) {
    const DWORD pre = VS_FF_PRERELEASE;
    struct Case {
        const wchar_t* version;
        DWORD flags;
        LCID locale;
        const wchar_t* text;
    } cases[] = {
        {L"6.05h", 0, 0x0409, L"Name 6.05h"},
        {L"", 0, 0x0409, L"Name"},
        {L"", VS_FF_DEBUG, 0x0409, L"Name – Debug"},
        {L"6 bêta", VS_FF_PRIVATEBUILD | VS_FF_DEBUG | pre, 0x0409, L"Name 6 beta – Private – Debug"},
        {L"bêta bêta", pre, 0x040C, L"Name bêta bêta"},
        {L"bêta bêta", pre, 0x080C, L"Name bêta bêta"},  // French (Belgium) is French too
        {L"bêta bêta", pre, 0x0407, L"Name bêta beta"},
        {L"bêta bêta", 0, 0x0407, L"Name bêta bêta"},  // not a pre-release
        {L"Bêta", pre, 0x0409, L"Name Bêta"},  // case counts
        {L"6.05h", VS_FF_PATCHED | VS_FF_SPECIALBUILD, 0x0409, L"Name 6.05h"},
    };
    for (const Case& c : cases) {
        // The locale is passed directly; French is matched by primary language, pre-release alone
        // turns the last "bêta" into "beta" outside French, the match is case-sensitive, and the
        // patched and special-build flags add no word.
        EXPECT_EQ(ComposeDisplayText(L"Name", c.version, c.flags, c.locale), c.text) << c.version << " " << c.flags;
    }
}

TEST(DisplayProductName, EditionAndProductWords) {
    struct Case {
        const wchar_t* name;
        std::uint16_t code;
        LanguageIndex language;
        bool note;
        const wchar_t* expected;
    } cases[] = {
        {L"Sawline 6", 0x0206, kGerman, true, L"Fugenwerk 6"},
        {L"Sawline 6", 0x0206, kSpanish, true, L"Kerfline 6"},
        {L"Sawline 6", 0x0206, kFrench, true, L"Sawline 6"},
        {L"Sawline 6", 0x0206, kGerman, false, L"Kerfline 6"},
        {L"Sawline 6", 0x0206, kFrench, false, L"Sawline 6"},
        {L"Sawline Sawline", 0x0206, kEnglish, false, L"Sawline Kerfline"},  // the last one only
        {L"sawline 6", 0x0206, kEnglish, false, L"sawline 6"},
        {L"Nestora 3", 0x0103, kGerman, true, L"Packwise 3"},
        {L"Nestora 3", 0x0103, kEnglish, true, L"Nestora 3"},
        {L"Nestora 3", 0x0103, kGerman, false, L"Nestora 3"},
        {L"Sawline 6", 0x0307, kGerman, true, L"Sawline 6"},  // other families keep their name
    };
    for (const Case& c : cases) {
        // For code 0x0206 with the note set, German gives Fugenwerk and other languages but French
        // give Kerfline; without the note only French keeps Sawline. Code 0x0103 changes only for
        // German with the note, and only the last, case-matching occurrence is replaced.
        EXPECT_EQ(ApplyEditionWord(c.name, c.code, c.language, c.note), c.expected)
            << c.name << " " << c.code << " " << c.language << " " << c.note;
    }
}

TEST(VersionText, BothForms) {
    EXPECT_EQ(VersionText(kOfferedFileVersion), kOfferedVersionText);
    EXPECT_EQ(VersionHex(kOfferedFileVersion), L"0006000500080001");
    // Decimal fields print without padding: 0xFFFF00010000FFFE gives 65535, 1, 0 and 65534, and
    // the hex form is sixteen lower-case digits.
    EXPECT_EQ(VersionText(0xFFFF00010000FFFEull), L"65535.1.0.65534");
    EXPECT_EQ(VersionHex(0xFFFF00010000FFFEull), L"ffff00010000fffe");
    EXPECT_EQ(VersionText(0), L"0.0.0.0");
}

TEST(ProductRegistryName, CodesOfTheTable) {
    struct Case {
        std::uint16_t code;
        const wchar_t* name;
    } cases[] = {
        {0x0002, L"Nestora"}, {0x0101, L"Nestora"}, {0x0102, L"Nestora 2"}, {0x0205, L"Sawline 5"},
        {0x0206, L"Sawline 6"}, {0x0308, L"Carcasso 8"}, {0x0407, L"Stepforge 7"}, {0x0505, L"Tilequant 5"},
        {0x0506, L"Tilelight"}, {0xFFFF, L"Tilelight"},
    };
    // Codes past the last entry of the 0x05 series, such as 0xFFFF, give the same name as 0x0506.
    for (const Case& c : cases) EXPECT_EQ(ProductRegistryName(c.code), c.name) << c.code;
    // Each of these codes falls outside the table and must throw a logic_error whose text is
    // "logic error".
    for (std::uint16_t code : {0x0000, 0x0001, 0x0104, 0x0200, 0x0207, 0x0304, 0x0408, 0x0503}) {
        try {
            ProductRegistryName(code);
            ADD_FAILURE() << "no exception for " << code;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "logic error");
        }
    }
    // Never translated.
    SetLanguage(kGerman);
    // With German current the registry name and the path value name, which adds " Path", stay
    // untranslated.
    EXPECT_EQ(ProductRegistryName(kProductCode), L"Sawline 6");
    EXPECT_EQ(ProductPathValueName(), L"Sawline 6 Path");
    SetLanguage(kFrench);
}

// Editions are noted once per process, so each case runs in a probe.
TEST(DisplayProductName, EditionNotedOncePerProcess) {
    struct Case {
        const wchar_t* items;
        std::vector<std::wstring> lines;
    } cases[] = {
        {L"2 ver_fugenwerk.dll 3 ver_fugenwerk.dll 0 ver_fugenwerk.dll 1 ver_plain.dll 2 ver_plain.dll",
         {L"Fugenwerk 6", L"Kerfline 6", L"Sawline 6", L"Kerfline 6", L"Fugenwerk 6"}},
        {L"2 ver_fugenwerk_space.dll", {L"Kerfline 6"}},
        // The first record decides: an edition read later is not noted.
        {L"2 ver_plain.dll ver_fugenwerk.dll", {L"Kerfline 6", L"Kerfline 6"}},
    };
    // Library names become full paths next to the test program; numeric items pass through
    // unchanged as language indices.
    const std::wstring folder = winutil::ParentFolder(winutil::ModulePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        std::wstring arguments = L"names";
        std::wstring items = c.items;
        size_t start = 0;
        while (start < items.size()) {
            size_t end = items.find(L' ', start);
            if (end == std::wstring::npos) end = items.size();
            std::wstring item = items.substr(start, end - start);
            // Each item is quoted. In the first case the first record read carries the edition, so
            // language 2 gives Fugenwerk even for ver_plain.dll at the end, while languages 3 and
            // 1 give Kerfline and 0 gives Sawline.
            arguments += L" \"" + (item.find(L".dll") != std::wstring::npos ? folder + L"\\" + item : item) + L"\"";
            start = end + 1;
        }
        // A fresh probe process per case, so the once-per-process edition note starts unset each
        // time.
        const lang_tests::ChildResult result = lang_tests::RunProbe(arguments);
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(result.lines, c.lines);
    }
}

TEST(VersionInfo, SetupProgramsOwnRecordInEveryLanguage) {
    // Languages 0, 1, 2 and 16 must all give the same four lines: the setup program's own record
    // is not changed by the language.
    for (const wchar_t* language : {L"0", L"1", L"2", L"16"}) {
        SCOPED_TRACE(language);
        const lang_tests::ChildResult result = lang_tests::RunProbe(std::wstring(L"self ") + language);
        EXPECT_EQ(result.exitCode, 0u);
        EXPECT_EQ(result.lines,
                  (std::vector<std::wstring>{L"text=Install 2.04a", L"id=Sawline6",
                                             L"copyright=Copyright © 2026 Quillon & Ferris. All rights reserved.",
                                             L"version=2.4.1.1"}));
    }
}

}  // namespace
