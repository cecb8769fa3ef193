#include "standin/registration.h"

#include <cwctype>
#include <vector>

namespace standin {
namespace {

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    // Equal only when both strings end together, so "/Reg" does not match "/Register".
    return i == a.size() && b[i] == L'\0';
}

bool ParseHex16(const std::wstring& digits, std::uint64_t& value) {
    // Exactly sixteen digits fill the 64 bits: sixteen shifts of four lose nothing.
    // "00000001000200A0" gives 0x00000001000200A0.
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

// The runs of characters between blanks.
std::vector<std::wstring> Words(const std::wstring& text) {
    std::vector<std::wstring> words;
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of blanks collapse, so leading, trailing or repeated blanks give no empty word, and
        // empty text gives no words.
        if (std::iswspace(text[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && !std::iswspace(text[at])) ++at;
        words.push_back(text.substr(start, at - start));
    }
    return words;
}

}  // namespace

CommandLine ParseArguments(const std::wstring& arguments) {
    CommandLine result;
    bool registerSeen = false, backgroundSeen = false;
    const std::wstring updatePrefix = L"/update=";
    for (const std::wstring& word : Words(arguments)) {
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
    // /Register and /Background come as a pair: either alone is invalid. Repeats are allowed. An
    // /update= value without the pair is invalid as well.
    result.registerRun = registerSeen && backgroundSeen;
    if (registerSeen != backgroundSeen) result.valid = false;
    if (result.updateFrom && !result.registerRun) result.valid = false;
    return result;
}

}  // namespace standin
