/*
 * Writes and reads the command line that starts the uninstaller's copy. FormatCopyArguments puts
 * the original's path in quotes and the three handles as decimal numbers. ParseCopyArguments
 * splits the text into words and accepts nothing but the four named pairs in their fixed order.
 */
#include "uninstaller/copy_arguments.h"

#include <cwctype>
#include <vector>

namespace uninstaller {
namespace {

// Blank-separated words; a word in double quotes may hold blanks.
bool SplitWords(const std::wstring& text, std::vector<std::wstring>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == L' ' || text[i] == L'\t') {
            ++i;
            continue;
        }
        std::wstring word;
        // A quoted word needs its closing quote, and a blank or the end must follow it: "a b"
        // gives the word a b, while "a b or "a"b makes the whole text fail.
        if (text[i] == L'"') {
            const std::size_t end = text.find(L'"', i + 1);
            if (end == std::wstring::npos) return false;
            word = text.substr(i + 1, end - i - 1);
            i = end + 1;
            if (i < text.size() && text[i] != L' ' && text[i] != L'\t') return false;
        } else {
            const std::size_t end = text.find_first_of(L" \t", i);
            // An unquoted word runs to the next blank or tab, or to the end of the text, and may
            // hold quotes.
            word = text.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
            i = end == std::wstring::npos ? text.size() : end;
        }
        words.push_back(word);
    }
    return true;
}

bool ParseHandle(const std::wstring& word, std::uintptr_t& value) {
    // Only decimal digits, at most 19 of them, are accepted. A value of zero is refused, so "0"
    // and "00" fail as well as "" and "12a".
    if (word.empty() || word.size() > 19) return false;
    value = 0;
    for (wchar_t c : word) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<std::uintptr_t>(c - L'0');
    }
    return value != 0;
}

}  // namespace

std::wstring FormatCopyArguments(const CopyArguments& arguments) {
    return L"/original \"" + arguments.original + L"\" /process " + std::to_wstring(arguments.process) +
           L" /done " + std::to_wstring(arguments.done) + L" /outcome " + std::to_wstring(arguments.outcome);
}

std::optional<CopyArguments> ParseCopyArguments(const std::wstring& text) {
    std::vector<std::wstring> words;
    // Exactly eight words are needed: /original "C:\a b\U.exe" /process 12 /done 34 /outcome 56
    // splits into four names, each followed by its value.
    if (!SplitWords(text, words) || words.size() != 8) return std::nullopt;
    if (words[0] != L"/original" || words[2] != L"/process" || words[4] != L"/done" || words[6] != L"/outcome")
        return std::nullopt;
    CopyArguments arguments;
    arguments.original = words[1];
    // A path holding a quote is refused because FormatCopyArguments could not quote it back.
    if (arguments.original.empty() || arguments.original.find(L'"') != std::wstring::npos) return std::nullopt;
    if (!ParseHandle(words[3], arguments.process) || !ParseHandle(words[5], arguments.done) ||
        !ParseHandle(words[7], arguments.outcome))
        return std::nullopt;
    return arguments;
}

}  // namespace uninstaller
