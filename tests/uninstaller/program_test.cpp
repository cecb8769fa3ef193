// The uninstaller as a program: it asks for administrator rights and carries
// its icon and version (its imports: Programs.ImportKnownDllsOnly).
#include "lang/version_info.h"
#include "winutil/paths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring Uninstaller() {
    return winutil::ParentFolder(winutil::ParentFolder(winutil::ModulePath())) + L"\\uninstaller\\Uninstall.exe";
}

class LoadedProgram {
public:
    LoadedProgram() : module_(::LoadLibraryExW(Uninstaller().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~LoadedProgram() {
        if (module_) ::FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

TEST(UninstallerProgram, AsksForAdministratorRightsAndCarriesIconAndVersion) {
    LoadedProgram program;
    ASSERT_NE(program.get(), nullptr) << "no " << testing::PrintToString(Uninstaller());
    HRSRC manifest = ::FindResourceW(program.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(::LockResource(::LoadResource(program.get(), manifest))),
                           ::SizeofResource(program.get(), manifest));
    EXPECT_NE(text.find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(::FindResourceW(program.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);

    const lang::VersionInfo version = lang::VersionInfo::FromFile(Uninstaller());
    EXPECT_EQ(lang::PackedFileVersion(version), 0x0006000500080001ull);
    EXPECT_EQ(lang::QueryString(version, L"OriginalFilename"), L"Uninstall.exe");
    EXPECT_EQ(lang::QueryString(version, L"ApplicationId"), L"Sawline6");
}

}  // namespace
