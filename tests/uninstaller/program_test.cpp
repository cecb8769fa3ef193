// The uninstaller as a program: one file that imports system libraries
// only, asks for administrator rights, and carries its icon and version.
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

TEST(UninstallerProgram, ImportsSystemLibrariesOnly) {
    HMODULE module = ::LoadLibraryExW(Uninstaller().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    auto* base = reinterpret_cast<const BYTE*>(module);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    const char* allowed[] = {"kernel32.dll", "user32.dll", "gdi32.dll",    "advapi32.dll", "shell32.dll",
                             "shlwapi.dll",  "ole32.dll",  "oleaut32.dll", "msvcrt.dll"};
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        std::string name = reinterpret_cast<const char*>(base + entry->Name);
        for (auto& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        bool known = false;
        for (const char* a : allowed) known = known || name == a;
        EXPECT_TRUE(known) << "imports " << name;
    }
    ::FreeLibrary(module);
}

}  // namespace
