/*
 * Pins down the path-text helpers with tables of inputs and exact expected results. Only the two
 * ASCII separators count. Trailing separators are dropped, but a root keeps the separator that
 * makes it a root. Join puts exactly one separator between folder and name, so a new rule means a
 * new row here.
 */
#include "formats/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using formats::path::IsSeparator;
using formats::path::Join;
using formats::path::WithoutTrailingSeparators;

TEST(PathText, SeparatorsAreBackslashAndSlashOnly) {
    EXPECT_TRUE(IsSeparator(L'\\'));
    EXPECT_TRUE(IsSeparator(L'/'));
    EXPECT_TRUE(IsSeparator(u'\\'));
    EXPECT_TRUE(IsSeparator(u'/'));
    // IsSeparator takes both wchar_t and char16_t; the fullwidth character only looks like a
    // backslash and is a different code unit.
    for (wchar_t c : {L':', L'|', L' ', L'\0', L'a', static_cast<wchar_t>(0xFF3C) /* fullwidth reverse solidus */})
        EXPECT_FALSE(IsSeparator(c)) << static_cast<int>(c);
    // 0x5C in the high byte is no separator.
    EXPECT_FALSE(IsSeparator(static_cast<char16_t>(0x5C5C)));
}

TEST(PathText, TrailingSeparatorsGoButARootKeepsItsOwn) {
    // Each path and what is left of it.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {L"C:\\Program Files\\Sawline 6\\", L"C:\\Program Files\\Sawline 6"},
        {L"C:\\Program Files\\Sawline 6\\\\/", L"C:\\Program Files\\Sawline 6"},
        {L"C:\\Program Files", L"C:\\Program Files"},
        // A drive root keeps its separator: "C:" alone names the current
        // folder of drive C.
        {L"C:\\", L"C:\\"},
        {L"C:/", L"C:/"},
        {L"C:\\\\\\", L"C:\\"},
        {L"C:", L"C:"},
        {L"C:x\\", L"C:x"},
        {L"\\", L"\\"},
        {L"\\Windows\\", L"\\Windows"},
        {L"\\\\", L"\\\\"},
        {L"\\\\\\\\", L"\\\\"},
        {L"\\\\server\\share\\", L"\\\\server\\share"},
        {L"a\\", L"a"},
        {L"a", L"a"},
    };
    // A run of separators after a drive root shrinks to one, while a path of only separators keeps
    // two of them, e.g. four backslashes leave two.
    for (const auto& [path, left] : cases) EXPECT_EQ(WithoutTrailingSeparators(path), left) << path;
}

TEST(PathText, JoinAddsOneSeparatorWhereNoneIs) {
    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\Sawline", L"Uninstall.ulog", L"C:\\Sawline\\Uninstall.ulog"},
        {L"C:\\Sawline\\", L"Uninstall.ulog", L"C:\\Sawline\\Uninstall.ulog"},
        {L"C:\\Sawline/", L"a", L"C:\\Sawline/a"},
        {L"C:\\", L"a", L"C:\\a"},
        {L"", L"a", L"a"},
        {L"C:\\x", L"", L"C:\\x\\"},
        {L"C:\\x", L"Lang\\fr", L"C:\\x\\Lang\\fr"},
    };
    // A folder ending in either separator keeps its own kind and gets none added. An empty folder
    // gets none, and an empty name still gets one.
    for (const Case& c : cases) EXPECT_EQ(Join(c.folder, c.name), c.expected) << c.folder << L" + " << c.name;
}

}  // namespace
