// The access list of every folder an installation creates, as it is given
// to CreateDirectoryW: Wine keeps no access lists on files, so the test
// reads them where the program hands them over. The installation folder (and
// a folder made on the way to it) gets its protected list, the journal folder and the work folder of the
// archive's stage the administrators-only list, and every other folder
// inherits from the folder it is made in.

#include "install_testing.h"

#include "engine/installation.h"
#include "support/import_redirect.h"
#include "formats/product_places.h"
#include "winutil/paths.h"
#include "winutil/security.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace {

using namespace install_testing;

// Every folder this program creates, with the SDDL of the access list it
// passed ("" for none: inherited).
class CreatedFolders {
public:
    CreatedFolders() {
        std::lock_guard<std::mutex> lock(mutex());
        if (!real())
            real() = reinterpret_cast<Create>(
                testing_support::RedirectImport("CreateDirectoryW", reinterpret_cast<void*>(&Noted)));
        folders().clear();
        active() = true;
    }
    ~CreatedFolders() {
        std::lock_guard<std::mutex> lock(mutex());
        active() = false;
    }
    bool redirected() const { return real() != nullptr; }
    std::map<std::wstring, std::wstring> seen() const {
        std::lock_guard<std::mutex> lock(mutex());
        return folders();
    }

private:
    using Create = BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static Create& real() {
        static Create c = nullptr;
        return c;
    }
    static bool& active() {
        static bool a = false;
        return a;
    }
    static std::map<std::wstring, std::wstring>& folders() {
        static std::map<std::wstring, std::wstring> f;
        return f;
    }
    static BOOL WINAPI Noted(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
        const BOOL created = real()(path, security);
        const DWORD error = ::GetLastError();
        if (created) {
            std::wstring sddl;
            if (security && security->lpSecurityDescriptor)
                sddl = winutil::DescriptorToSddl(security->lpSecurityDescriptor,
                                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
            std::lock_guard<std::mutex> lock(mutex());
            if (active()) folders()[path] = sddl;
        }
        ::SetLastError(error);
        return created;
    }
};

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

TEST(FolderAccess, EveryFolderAnInstallationCreatesGetsItsAccessList) {
    InstallSandbox sandbox;
    CreatedFolders created;
    ASSERT_TRUE(created.redirected());
    {
        engine::InstallContext context(L"QuFolderAccess_" + std::to_wstring(::GetCurrentProcessId()));
        context.installerMutex.TryLock();
        context.installFolder = sandbox.installFolder();
        context.startMenuFolder = sandbox.startMenuFolder();
        context.createMenuShortcut = true;
        context.createDesktopShortcut = true;
        engine::InstallEnvironment environment = sandbox.Environment();
        environment.staging.memoryLimit = 0;  // the checked archive goes to a file in the work folder
        engine::InstallObserver quiet;
        engine::Installation installation(context, environment, quiet);
        ASSERT_TRUE(installation.Run());
    }
    const auto parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    const std::wstring installation = winutil::DescriptorToSddl(winutil::InstallationFolderDescriptor().get(), parts);
    const std::wstring administrators = winutil::DescriptorToSddl(winutil::AdministratorsOnlyDescriptor().get(), parts);
    ASSERT_NE(installation, administrators);
    ASSERT_NE(installation, L"");
    bool installFolder = false, journalFolder = false, workFolder = false;
    for (const auto& [path, sddl] : created.seen()) {
        SCOPED_TRACE(Narrow(path));
        const bool inSandbox = formats::IsAtOrBelow(path, sandbox.root.path()) ||
                               formats::IsAtOrBelow(path, sandbox.journal.path()) ||
                               formats::IsAtOrBelow(path, sandbox.trace.path());
        if (formats::IsAtOrBelow(sandbox.installFolder(), path)) {
            // The installation folder, and a folder made on the way to it.
            installFolder = installFolder || winutil::SamePath(path, sandbox.installFolder());
            EXPECT_EQ(Narrow(sddl), Narrow(installation));
        } else if (winutil::SamePath(winutil::ParentFolder(path), sandbox.journalRoot)) {
            // The run's own journal folder (gone again once the run is done).
            journalFolder = true;
            EXPECT_EQ(Narrow(sddl), Narrow(administrators));
        } else if (!inSandbox) {
            // The work folder below the temporary folder, for the stage.
            workFolder = true;
            EXPECT_EQ(Narrow(sddl), Narrow(administrators));
        } else {
            EXPECT_EQ(Narrow(sddl), "") << "a folder inside the installation's places inherits its access";
        }
    }
    EXPECT_TRUE(installFolder);
    EXPECT_TRUE(journalFolder);
    EXPECT_TRUE(workFolder);
}

}  // namespace
