#pragma once
// The message catalogue: texts named by message number, looked up in the
// current language's block with a fallback to English, then French; and the
// language-dependent product names built from them.

#include "lang/languages.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace lang {

constexpr unsigned kFrenchBlock = 1000;
constexpr unsigned kEnglishBlock = 2000;
// An entry holding only this marks a text that is not translated.
constexpr wchar_t kUntranslated[] = L"#";

// Looks up a string id; false when there is no entry.
using EntryLookup = std::function<bool(unsigned id, std::wstring& text)>;

// A message is named by its number m (0-18, 100-129) or by its French string
// id 1000 + m; both give m.
unsigned MessageNumberOf(unsigned message);

// The string id to load for a message in a language: the language's own
// entry, else English, else French. Languages without installer texts are
// looked up as English; French entries are taken without inspection.
unsigned ResolveMessageId(unsigned message, LanguageIndex language, const EntryLookup& lookup);
// The same in the current language over the executable's string tables.
unsigned ResolveMessageId(unsigned message);

// The text of the resolved entry (empty when even that has no entry).
std::wstring LoadMessage(unsigned message);

// The resolved entry used as a FormatMessageW format with string inserts for
// %1, %2, ... Raises std::system_error (ERROR_RESOURCE_NAME_NOT_FOUND) when
// the entry is missing or empty, and std::invalid_argument when the text
// names more inserts than are given.
std::wstring FormatMessageText(unsigned message, std::initializer_list<std::wstring> inserts);
// The formatting step alone, over a given format text.
std::wstring FormatText(const std::wstring& format, std::initializer_list<std::wstring> inserts);

// "Sawline" in French, "Kerfline" otherwise; with " 6.05h" when withVersion.
std::wstring ProductTitle(bool withVersion);
std::wstring ProductTitleFor(LanguageIndex language, bool withVersion);

// The product's folder name: "Sawline 6" in French, "Kerfline 6" otherwise.
std::wstring ProductFolderName();
std::wstring ProductFolderNameFor(LanguageIndex language);

// The names the samples folder gets in the languages of the catalogue
// (message 18 with that language's product title), each once.
std::vector<std::wstring> SampleFolderNames(const EntryLookup& lookup);
// The same over the executable's string tables.
std::vector<std::wstring> SampleFolderNames();

// Message 0 ("Installer"), with " – " and ProductTitle(true) when withProduct.
std::wstring AppDisplayName(bool withProduct);

}  // namespace lang
