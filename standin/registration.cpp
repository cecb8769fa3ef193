#include "standin/registration.h"

#include <cwctype>
#include <sstream>

namespace standin {
namespace {

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return i == a.size() && b[i] == L'\0';
}

bool ParseHex16(const std::wstring& digits, std::uint64_t& value) {
    if (digits.size() != 16) return false;
    value = 0;
    for (wchar_t c : digits) {
        unsigned d;
        if (c >= L'0' && c <= L'9') d = c - L'0';
        else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
        else return false;
        value = (value << 4) | d;
    }
    return true;
}

}  // namespace

CommandLine ParseArguments(const std::wstring& arguments) {
    CommandLine result;
    std::wistringstream words(arguments);
    std::wstring word;
    bool registerSeen = false, backgroundSeen = false;
    const std::wstring updatePrefix = L"/update=";
    while (words >> word) {
        if (EqualsNoCase(word, L"/Register")) {
            registerSeen = true;
        } else if (EqualsNoCase(word, L"/Background")) {
            backgroundSeen = true;
        } else if (word.size() > updatePrefix.size() &&
                   EqualsNoCase(word.substr(0, updatePrefix.size()), updatePrefix.c_str())) {
            std::uint64_t version = 0;
            if (!ParseHex16(word.substr(updatePrefix.size()), version)) result.valid = false;
            else result.updateFrom = version;
        } else {
            result.valid = false;
        }
    }
    result.registerRun = registerSeen && backgroundSeen;
    if (registerSeen != backgroundSeen) result.valid = false;
    if (result.updateFrom && !result.registerRun) result.valid = false;
    return result;
}

}  // namespace standin
