#include "product/identity.h"

#include <stdexcept>

namespace product {

std::wstring ProductRegistryName(std::uint16_t code) {
    if (code >= 0x0002 && code <= 0x0101) return L"Nestora";
    switch (code) {
    case 0x0102: return L"Nestora 2";
    case 0x0103: return L"Nestora 3";
    case 0x0205: return L"Sawline 5";
    case 0x0206: return L"Sawline 6";
    case 0x0306: return L"Carcasso 6";
    case 0x0307: return L"Carcasso 7";
    case 0x0308: return L"Carcasso 8";
    case 0x0406: return L"Stepforge 6";
    case 0x0407: return L"Stepforge 7";
    case 0x0504: return L"Tilequant 4";
    case 0x0505: return L"Tilequant 5";
    default: break;
    }
    if (code >= 0x0506) return L"Tilelight";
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

}  // namespace product
