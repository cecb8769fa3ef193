/*
 * Tests that the known-folder helpers resolve to the shell's CSIDL folders, two of them with the
 * maker's name below. It also checks CachedValue, which keeps the first value computed but runs
 * its function again after a thrown failure.
 */
#include "winutil/cached_value.h"
#include "winutil/known_folders.h"
#include "winutil/paths.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <stdexcept>

namespace {

// The buffer starts zeroed and the folder is not created, so a call that writes nothing gives an
// empty string.
std::wstring CsidlPath(int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    ::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE);
    return buffer;
}

TEST(KnownFolders, MakerFoldersSitBelowTheSystemFolders) {
    EXPECT_TRUE(winutil::SamePath(winutil::CommonDataFolder(),
                                  CsidlPath(CSIDL_COMMON_APPDATA) + L"\\Quillon & Ferris"));
    EXPECT_TRUE(winutil::SamePath(winutil::UserDataFolder(), CsidlPath(CSIDL_APPDATA) + L"\\Quillon & Ferris"));
    EXPECT_TRUE(winutil::SamePath(winutil::DocumentsFolder(), CsidlPath(CSIDL_PERSONAL)));
}

// The folders' cache: computed once, except that a failure is not kept.
TEST(CachedValue, KeepsTheFirstResultButNotAFailure) {
    winutil::CachedValue<std::wstring> cache;
    int computed = 0;
    auto failing = [&]() -> std::wstring {
        ++computed;
        throw std::runtime_error("no folder");
    };
    // Both failing calls run the function, giving computed 2. The first success is then kept, and
    // the second lambda never runs, leaving computed at 3.
    EXPECT_THROW(cache.Get(failing), std::runtime_error);
    EXPECT_THROW(cache.Get(failing), std::runtime_error);
    EXPECT_EQ(computed, 2) << "a failure was cached";

    EXPECT_EQ(cache.Get([&] { ++computed; return std::wstring(L"C:\\first"); }), L"C:\\first");
    EXPECT_EQ(cache.Get([&] { ++computed; return std::wstring(L"C:\\second"); }), L"C:\\first");
    EXPECT_EQ(computed, 3) << "computed again after a success";
}

}  // namespace
