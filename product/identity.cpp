/*
 * Answers questions about the product from generated tables: registry names by product code, key
 * names of file types, the title word of each language and the edition of a family. Each lookup
 * walks its table in order and takes the first match.
 */
#include "product/identity.h"

#include <stdexcept>

namespace product {

std::wstring ProductRegistryName(std::uint16_t code) {
    // The product's own code is checked before the ranges, so it wins even if a range also covers
    // it.
    if (code == kProductCode) return kRegistryName;
    for (const CodeRange& range : kOtherProducts) {
        // Both ends of a range are inclusive.
        if (code >= range.first && code <= range.last) return range.registryName;
    }
    throw std::logic_error("logic error");
}

std::wstring ProductUninstallKey() {
    return kUninstallKeyBase + ProductRegistryName(kProductCode);
}

std::wstring ProductPathValueName() {
    return ProductRegistryName(kProductCode) + L" Path";
}

std::vector<std::wstring> FileTypeKeyNames() {
    std::vector<std::wstring> names;
    for (const FileType& type : kFileTypes) {
        names.push_back(type.extension);
        names.push_back(type.progId);
    }
    return names;
}

std::wstring TitleWordFor(int languageIndex) {
    for (const LanguageWord& row : kTitleWords) {
        if (row.languageIndex == languageIndex) return row.word;
    }
    // Languages without a row of their own get kTitleWord.
    return kTitleWord;
}

const Edition* EditionOfFamily(std::uint8_t family) {
    for (const Edition& edition : kEditions) {
        if (edition.family == family) return &edition;
    }
    return nullptr;
}

}  // namespace product
