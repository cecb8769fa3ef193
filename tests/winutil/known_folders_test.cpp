#include "winutil/known_folders.h"
#include "winutil/paths.h"

#include <gtest/gtest.h>

#include <shlobj.h>

namespace {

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
    // Cached: the same text every time.
    EXPECT_EQ(winutil::CommonDataFolder(), winutil::CommonDataFolder());
}

}  // namespace
