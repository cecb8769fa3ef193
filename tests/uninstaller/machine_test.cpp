// What the uninstaller reads from the machine: the language of the
// installation and the samples folder names of every language.
#include "uninstaller/machine.h"

#include "support/registry_sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace uninstaller;

namespace {

// When the stored value is unusable, the expected language is the user's pick among the product
// languages, falling back to English when that pick has no installer texts.
TEST(InstalledLanguage, StoredProductLanguageWithTextsElseTheUsersChoice) {
    lang::LanguageIndex users = lang::PickLanguage(lang::kProductLanguageMask);
    if (!lang::HasInstallerTexts(users)) users = lang::kEnglish;
    const struct {
        const char* what;
        DWORD type;
        DWORD value;
        lang::LanguageIndex expected;
    } cases[] = {
        {"French", REG_DWORD, 0, lang::kFrench},
        {"English", REG_DWORD, 1, lang::kEnglish},
        {"German", REG_DWORD, 2, lang::kGerman},
        {"Dutch: a product language without texts", REG_DWORD, 5, lang::kEnglish},
        {"Czech: texts but no product language", REG_DWORD, 12, users},
        {"out of range", REG_DWORD, 99, users},
        {"not a number", REG_BINARY, 2, users},
    };
    // Each case gets a fresh sandbox key holding only QuLanguage. It is written as raw bytes, so a
    // REG_BINARY holding a valid index still counts as no number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::RegistrySandbox key;
        key.SetRaw(L"QuLanguage", c.type, &c.value, sizeof c.value);
        EXPECT_EQ(InstalledLanguage(HKEY_CURRENT_USER, key.path()), c.expected);
    }
    testing_support::RegistrySandbox empty;
    // A key that does not exist gives the same fallback as an unusable value.
    EXPECT_EQ(InstalledLanguage(HKEY_CURRENT_USER, empty.path() + L"\\Missing"), users);
}

}  // namespace
