/*
 * Chooses which string resource a message number uses for a language and builds texts from those
 * resources. Message ids come in blocks per language. MessageNumberOf reduces an id from the
 * French block to its bare number, and ResolveMessageId adds the base of the chosen block, falling
 * back first to English and then to French when a text is marked kUntranslated. FormatText refuses
 * a format that uses more inserts than it is given before calling qcl::FormatString.
 * SampleFolderNames runs that same resolution for every language, collecting the distinct samples
 * folder names.
 */
#include "lang/catalogue.h"

#include "classlib/strings.h"
#include "product/identity.h"
#include "res/message_ids.h"

#include <boost/algorithm/string/replace.hpp>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace lang {

namespace {

bool IsUntranslated(const EntryLookup& lookup, unsigned id) {
    std::wstring text;
    return lookup(id, text) && text == kUntranslated;
}

bool LoadFromExecutable(unsigned id, std::wstring& text) {
    return qcl::TryLoadString(id, text);
}

// The highest insert number %n a FormatMessageW format uses ("%%" is a
// literal percent sign).
unsigned HighestInsert(const std::wstring& format) {
    unsigned highest = 0;
    for (size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != L'%') continue;
        wchar_t next = format[i + 1];
        if (next >= L'1' && next <= L'9') {
            unsigned number = static_cast<unsigned>(next - L'0');
            // Only two digits are read: "%12" counts as 12, and "%123" also counts as 12, followed
            // by a literal digit.
            if (i + 2 < format.size() && format[i + 2] >= L'0' && format[i + 2] <= L'9') {
                number = number * 10 + static_cast<unsigned>(format[i + 2] - L'0');
            }
            if (number > highest) highest = number;
        }
        // This skip makes "%%1" count as no insert: the second '%' is consumed, so the '1' is
        // never seen as following a '%'.
        ++i;  // the character after % is never the start of another insert
    }
    return highest;
}

}  // namespace

unsigned MessageNumberOf(unsigned message) {
    // Ids below kFrenchBlock and ids at or above kEnglishBlock are returned unchanged.
    return message >= kFrenchBlock && message < kEnglishBlock ? message - kFrenchBlock : message;
}

unsigned ResolveMessageId(unsigned message, LanguageIndex language, const EntryLookup& lookup) {
    const unsigned m = MessageNumberOf(message);
    // A language without installer texts follows the English chain.
    if (!HasInstallerTexts(language)) language = kEnglish;
    if (language == kFrench) return kFrenchBlock + m;
    const unsigned own = BlockBaseOf(language) + m;
    // IsUntranslated is false when the lookup fails, so a missing entry in a language's own block
    // is still returned as that language's id.
    if (!IsUntranslated(lookup, own)) return own;
    if (language == kEnglish) return kFrenchBlock + m;
    if (!IsUntranslated(lookup, kEnglishBlock + m)) return kEnglishBlock + m;
    return kFrenchBlock + m;
}

unsigned ResolveMessageId(unsigned message) {
    return ResolveMessageId(message, CurrentLanguage().index, LoadFromExecutable);
}

std::wstring LoadMessage(unsigned message) {
    return qcl::LoadString(ResolveMessageId(message));
}

std::wstring FormatText(const std::wstring& format, std::initializer_list<std::wstring> inserts) {
    // FormatMessageW would read past the given inserts.
    if (HighestInsert(format) > inserts.size()) {
        // For example, a format using "%2" with one insert gives "message text needs 2 inserts, 1
        // given".
        throw std::invalid_argument("message text needs " + std::to_string(HighestInsert(format)) +
                                    " inserts, " + std::to_string(inserts.size()) + " given");
    }
    return qcl::FormatString(format, inserts);
}

std::wstring FormatMessageText(unsigned message, std::initializer_list<std::wstring> inserts) {
    const unsigned id = ResolveMessageId(message);
    std::wstring format;
    // An empty text is treated as missing, and the error names the resolved id, not the message
    // number passed in.
    if (!qcl::TryLoadString(id, format) || format.empty()) {
        throw std::system_error(ERROR_RESOURCE_NAME_NOT_FOUND, std::system_category(),
                                "message " + std::to_string(id));
    }
    return FormatText(format, inserts);
}

std::wstring ProductTitleFor(LanguageIndex language, bool withVersion) {
    std::wstring title = product::TitleWordFor(language);
    if (withVersion) title += std::wstring(L" ") + product::kVersionLabel;
    return title;
}

std::wstring ProductTitle(bool withVersion) {
    return ProductTitleFor(CurrentLanguage().index, withVersion);
}

std::wstring ProductFolderNameFor(LanguageIndex language) {
    std::wstring name = product::ProductRegistryName(product::kProductCode);
    // Only the first occurrence of the product word is replaced; a name without it comes back
    // unchanged.
    boost::algorithm::replace_first(name, std::wstring(product::kProductWord), product::TitleWordFor(language));
    return name;
}

std::wstring ProductFolderName() {
    return ProductFolderNameFor(CurrentLanguage().index);
}

std::vector<std::wstring> SampleFolderNames(const EntryLookup& lookup) {
    std::vector<std::wstring> names;
    for (LanguageIndex language = 0; language < kLanguageCount; ++language) {
        std::wstring format;
        // Resolving through the same lookup applies the English and French fallback, so many
        // languages may reach the same text.
        if (!lookup(ResolveMessageId(MSG_SAMPLES_FOLDER, language, lookup), format) || format.empty()) continue;
        try {
            const std::wstring name = FormatText(format, {ProductTitleFor(language, false)});
            // Duplicates are dropped and the order in which languages first produced each name is
            // kept.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        } catch (const std::exception&) {
            // A text that cannot be formatted names no folder.
        }
    }
    return names;
}

std::vector<std::wstring> SampleFolderNames() {
    return SampleFolderNames([](unsigned id, std::wstring& text) { return qcl::TryLoadString(id, text); });
}

std::wstring AppDisplayName(bool withProduct) {
    std::wstring name = LoadMessage(MSG_INSTALLER);
    // The product title with its version follows after an en dash surrounded by spaces.
    if (withProduct) name += L" \u2013 " + ProductTitle(true);
    return name;
}

}  // namespace lang
