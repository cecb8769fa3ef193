// Child program of the lang tests, for what is decided once per process; it
// carries the setup program's version resource. One answer per line on
// stdout, in UTF-8.
//
//   lang_probe names ITEM...           ITEM is a language index (made
//                                      current) or a file whose
//                                      DisplayProductName is printed
//   lang_probe self LANGUAGE           the setup program's own record

#include "lang/catalogue.h"
#include "lang/languages.h"
#include "lang/version_info.h"

#include <windows.h>

#include <cwctype>
#include <exception>
#include <string>

namespace {

void WriteLine(const std::wstring& text) {
    std::wstring line = text + L"\n";
    int size = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), size, nullptr,
                          nullptr);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                nullptr);
}

bool IsNumber(const std::wstring& text) {
    if (text.empty()) return false;
    for (wchar_t c : text) {
        if (!std::iswdigit(c)) return false;
    }
    return true;
}

int Names(int argc, wchar_t** argv) {
    for (int i = 2; i < argc; ++i) {
        const std::wstring item = argv[i];
        if (IsNumber(item)) {
            lang::SetLanguage(std::stoi(item));
        } else {
            WriteLine(lang::DisplayProductName(lang::VersionInfo::FromFile(item)));
        }
    }
    return 0;
}

int Self(const std::wstring& language) {
    lang::SetLanguage(std::stoi(language));
    const lang::VersionInfo own = lang::VersionInfo::OfSetupProgram();
    WriteLine(L"text=" + lang::DisplayText(own));
    WriteLine(L"id=" + lang::QueryString(own, L"ApplicationId"));
    WriteLine(L"copyright=" + lang::LegalCopyright(own));
    WriteLine(L"version=" + lang::VersionText(lang::PackedFileVersion(own)));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        const std::wstring command = argc > 1 ? argv[1] : L"";
        if (command == L"names") return Names(argc, argv);
        if (command == L"self" && argc == 3) return Self(argv[2]);
        WriteLine(L"unknown command");
        return 2;
    } catch (const std::exception&) {
        WriteLine(L"error");
        return 3;
    }
}
