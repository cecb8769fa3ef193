// The cached SamePath gives SamePath's answers.

#include "winutil/paths.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempFolder;

TEST(SamePathCache, AnswersAsSamePathDoes) {
    TempFolder temp;
    const std::wstring file = temp.WriteFile(L"Sawline.exe", "MZ");
    const std::wstring other = temp.WriteFile(L"Uninstall.exe", "MZ");
    // The relative row expects "relative.txt" to resolve against this directory, so nothing in the
    // test may change it.
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    struct Row {
        std::wstring a, b;
        bool same;
    };
    // The rows mix existing files, where a doubled separator or another case still matches, with
    // missing paths compared as text, a relative name, and a folder with a trailing separator.
    const Row rows[] = {
        {file, file, true},
        {file, temp.path() + L"\\\\Sawline.exe", true},       // doubled separator
        {file, temp.path() + L"\\SAWLINE.EXE", true},         // another case, same file
        {file, other, false},
        {file, temp.path() + L"\\Missing.exe", false},
        {temp / L"Gone\\A.txt", temp / L"GONE\\a.TXT", true},  // neither exists: case ignored
        {temp / L"Gone\\A.txt", temp / L"Gone\\B.txt", false},
        {L"relative.txt", std::wstring(current) + L"\\relative.txt", true},
        {temp.path(), temp.path() + L"\\", true},
    };
    // One cache serves both passes, so the second pass sees the answers stored by the first.
    winutil::SamePathCache cache;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the cache
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.a.begin(), r.a.end()) + " | " + std::string(r.b.begin(), r.b.end()));
            EXPECT_EQ(winutil::SamePath(r.a, r.b), r.same);
            EXPECT_EQ(cache(r.a, r.b), r.same);
            // Both argument orders are asked, so an answer stored under one order must also hold
            // for the other.
            EXPECT_EQ(cache(r.b, r.a), r.same);
        }
    }
}

}  // namespace
