/*
 * Builds and runs the setup program's application object, which is also the installation context
 * that the wizard frame works on. The constructor names the installer mutex after the process
 * identity and connects the message-box icon, reading direction and caption to this object and to
 * the language code. InitInstance then runs the startup checks in a fixed order and fills the
 * context with the language, the installed state and the folders. It shows the wizard modally and
 * turns its outcome into the exit code. Each refusal along the way returns through End, which
 * notes the reason in the support log.
 */
#include "app/install_app.h"

#include "app/error_text.h"
#include "app/process_startup.h"
#include "app/processor_check.h"
#include "classlib/message_box.h"
#include "lang/catalogue.h"
#include "lang/languages.h"
#include "lang/version_info.h"
#include "product/identity.h"
#include "product/installed_program.h"
#include "records/journal_recovery.h"
#include "records/journal_file.h"
#include "records/support_log.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "ui/wizard_frame.h"
#include "winutil/files.h"
#include "winutil/known_folders.h"
#include "winutil/paths.h"
#include "winutil/registry.h"
#include "winutil/security.h"

#include <shlobj.h>
#include <shlwapi.h>

namespace app {
namespace {

// Set by the constructor and cleared by the destructor of that same object; TheApp dereferences it
// without a check, so it is only usable while the object lives.
CInstallApp* g_app = nullptr;

// Message boxes shown before the object exists, or after it is gone, get no icon.
HICON ProvideIcon() { return g_app ? g_app->ApplicationIconHandle() : nullptr; }

// The process start-up runs before the mutex can be named after the
// identity it fixes.
std::wstring InstallerMutexName() {
    // Base classes are built before the constructor body, so the identity must be fixed here;
    // main.cpp's static makes the same call, and the call_once inside turns the second call into a
    // no-op.
    RunProcessStartup();
    return ApplicationIdentity() + product::kInstallerMutexSuffix;
}

// folder\Quillon & Ferris\<product folder name>, cut at MAX_PATH as the
// shell's path functions do.
std::wstring MakerProductFolder(const std::wstring& base) {
    // lstrcpynW copies at most MAX_PATH - 1 characters and always terminates, so an overlong base
    // is cut before the two names are appended.
    wchar_t buffer[MAX_PATH + 1] = {};
    lstrcpynW(buffer, base.c_str(), MAX_PATH);
    ::PathAppendW(buffer, product::kMakerName);
    ::PathAppendW(buffer, lang::ProductFolderName().c_str());
    return buffer;
}

}  // namespace

CInstallApp::CInstallApp() : engine::InstallContext(InstallerMutexName()), productCode(product::kProductCode) {
    g_app = this;
    // The handle is kept in icon_ for the object's lifetime and handed out through ProvideIcon.
    icon_.reset(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                MAKEINTRESOURCEW(IDI_APPLICATION_ICON), IMAGE_ICON, 0, 0, 0)));
    qcl::SetIconProvider(ProvideIcon);
    // Boxes without an owner take their reading direction from the language picked with mask 0,
    // and a box given no caption takes one from the setup program's version information.
    qcl::SetNoOwnerRightToLeft([] { return lang::IsRightToLeft(lang::PickLanguage(0)); });
    qcl::SetCaptionFallback([] { return lang::DisplayText(lang::VersionInfo::OfSetupProgram()); });
}

CInstallApp::~CInstallApp() {
    // Only the object that g_app still points to unhooks the provider and clears the pointer.
    if (g_app == this) {
        qcl::SetIconProvider(nullptr);
        g_app = nullptr;
    }
}

CInstallApp& TheApp() { return *g_app; }

void CInstallApp::RefreshAppName() { SetAppName(lang::AppDisplayName(true)); }

// Always returns false, so each exit path of InitInstance can return End(...) directly, with the
// exit code recorded first.
bool CInstallApp::End(int exitCode, const wchar_t* why) {
    exitCode_ = exitCode;
    records::NoteForSupport(L"Exit code " + std::to_wstring(exitCode) + L" (" + why + L")");
    return false;
}

bool CInstallApp::InitInstance() {
    // Started first, so that every End below, even the earliest, has a log in which to note its
    // exit code.
    records::StartSupportLog(winutil::ModulePath());
    // False here means the processor check's static object never ran, not that SSE2 is missing: a
    // processor without SSE2 has already exited with code 1.
    if (!ProcessorCheckPassed()) {
        ReportError(static_cast<DWORD>(E_UNEXPECTED));
        return End(kExitFailed, L"the processor check did not run");
    }
    // A second setup program running under the same identity stops here with the text of
    // ERROR_BUSY and exit code 1618.
    if (!installerMutex.TryLock()) {
        ReportError(ERROR_BUSY);
        return End(kExitAnotherRunning, L"another setup program runs");
    }

    // The language is chosen before any localised text, because the administrator message, the
    // recovery report and the wizard all use it.
    ChooseLanguage();
    records::NoteForSupport(L"Language " + std::to_wstring(lang::CurrentLanguage().index) + L", " +
                            lang::ProductTitle(true));

    bool administrator = false;
    // A check that throws counts as no rights, so the run ends with 740 instead of carrying the
    // exception out of InitInstance.
    try {
        administrator = winutil::IsUserAdministrator();
    } catch (const std::exception&) {
        administrator = false;
    }
    if (!administrator) {
        qcl::ShowMessageBox(lang::ResolveMessageId(MSG_INSTALL_NEEDS_ADMINISTRATOR), MB_OK | MB_ICONEXCLAMATION);
        return End(kExitNotAdministrator, L"no administrator rights");
    }

    // A run cut off earlier is undone before anything else looks at the
    // machine.
    const std::vector<records::RecoveryResult> recoveries =
        records::RecoverJournals(records::RecoveryTarget::Machine(lang::SampleFolderNames()));
    // An empty message means there is nothing to report, and then no box is shown and nothing is
    // noted.
    const std::wstring recovered = records::RecoveryMessage(
        recoveries, lang::ProductTitle(true), [](unsigned id, std::initializer_list<std::wstring> inserts) {
            return lang::FormatMessageText(id, inserts);
        });
    if (!recovered.empty()) {
        records::NoteForSupport(recovered);
        qcl::ShowMessageBox(recovered, std::nullopt, MB_OK | MB_ICONINFORMATION);
    }

    // RunningCopies counts this process too, so a count above one means another registered copy is
    // running. Retry counts again; any other answer, including closing the box, ends with 1602.
    while (RunningCopies() > 1) {
        const std::wstring text = lang::FormatMessageText(MSG_CLOSE_PRODUCT_TO_INSTALL, {lang::ProductTitle(false)});
        if (qcl::ShowMessageBox(text, std::nullopt, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) {
            return End(kExitCancelled, L"cancelled while the product runs");
        }
    }

    // Detection runs before ProposeFolders because folders read from an earlier uninstall log must
    // win over the defaults, which only fill empty fields.
    DetectInstallation(product::InstalledProgramPath());
    ProposeFolders();
    records::NoteForSupport(L"Installed state " + std::to_wstring(installedState) +
                            (installedVersionText.empty() ? L"" : L" (" + installedVersionText + L")") +
                            L", proposed folder " + installFolder);

    // These are the choices the wizard pages start from: both shortcuts on, standard mode.
    createMenuShortcut = true;
    createDesktopShortcut = true;
    customMode = false;

    ui::CInstallDlg frame(*this);
    frame.DoModal();
    // The frame is a local that ends with this function, so the main window is set to null before
    // returning.
    SetMainWindow(nullptr);
    // Example: a wizard left without running while installedState is NewerVersion gives 1638; left
    // the same way in any other state, it gives 1602.
    return End(SetupExitCode(installOutcome, installedState == NewerVersion), L"the wizard closed");
}

void CInstallApp::ChooseLanguage() {
    // The stored value overrides the user's language only when SHGetValueW reads it and it names a
    // product language; a missing key keeps the first pick.
    lang::SetLanguage(lang::PickLanguage(lang::kProductLanguageMask));
    DWORD stored = 0;
    // size must start at sizeof stored, because SHGetValueW reads it as the capacity of the
    // buffer.
    DWORD size = sizeof stored;
    if (::SHGetValueW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str(), product::kLanguageValueName, nullptr,
                      &stored, &size) == ERROR_SUCCESS &&
        lang::IsProductLanguage(stored))
        lang::SetLanguage(static_cast<lang::LanguageIndex>(stored));
    if (!lang::HasInstallerTexts(lang::CurrentLanguage().index)) lang::SetLanguage(lang::kEnglish);
    // Rebuilt because message-box captions default to the application name and the language may
    // just have changed.
    RefreshAppName();
}

void CInstallApp::DetectInstallation(const std::wstring& program) {
    // All three fields are reset first, so an empty program path leaves NotInstalled with no
    // version text and a version of 0.
    installedState = NotInstalled;
    installedVersionText.clear();
    installedVersion = 0;
    if (!program.empty()) {
        const lang::VersionInfo record = lang::VersionInfo::FromFile(program);
        const std::uint64_t version = lang::PackedFileVersion(record);
        installedState = ClassifyInstalledVersion(lang::HasFixedInfo(record), version, product::kOfferedFileVersion);
        // Only a different version has text to show; installedVersion stays 0 unless the copy is
        // older.
        if (installedState == OlderVersion || installedState == NewerVersion)
            installedVersionText = lang::DisplayText(record);
        if (installedState == OlderVersion) installedVersion = version;
    }

    // A same or older copy takes its folders from the uninstall log when one is found; a newer
    // copy, or none, leaves previousInstall reset.
    if (installedState == SameVersion || installedState == OlderVersion) {
        const std::wstring log = FindPreviousInstallLog(program);
        if (!log.empty()) {
            previousInstall = records::InstallLog::Read(log);
            installFolder = previousInstall.installPath();
            startMenuFolder = previousInstall.shortcutPath();
        }
    } else {
        previousInstall = records::InstallLog();
    }
}

void CInstallApp::ProposeFolders() {
    // Program Files followed by the maker and product folder names.
    if (installFolder.empty()) installFolder = MakerProductFolder(winutil::ShellFolder(CSIDL_PROGRAM_FILES));
    if (startMenuFolder.empty()) {
        std::wstring programs = winutil::ShellFolder(CSIDL_COMMON_PROGRAMS);
        // The all-users Programs menu is preferred; the user's own menu is taken only when that
        // lookup comes back empty.
        if (programs.empty()) programs = winutil::ShellFolder(CSIDL_PROGRAMS);
        startMenuFolder = MakerProductFolder(programs);
    }
}

std::wstring CInstallApp::FindPreviousInstallLog() const {
    return FindPreviousInstallLog(product::InstalledProgramPath());
}

std::wstring CInstallApp::FindPreviousInstallLog(const std::wstring& installedProgram) const {
    return FindPreviousInstallLog(installedProgram, winutil::ModulePath());
}

// The three candidates are tried in this order: beside the uninstaller named in the uninstall key,
// beside the setup program, and beside the installed program. The first one that exists is
// returned.
std::wstring CInstallApp::FindPreviousInstallLog(const std::wstring& installedProgram,
                                                 const std::wstring& setupProgram) const {
    std::wstring candidates[3];
    try {
        winutil::RegistryKey key = winutil::RegistryKey::Open(HKEY_LOCAL_MACHINE, product::ProductUninstallKey());
        std::wstring uninstallString;
        if (key && winutil::ReadString(key.get(), product::kUninstallStringValueName, uninstallString))
            candidates[0] = LogCandidateBeside(UninstallerPathOf(uninstallString), product::kUninstallLogName);
    } catch (const std::exception&) {
        // An unreadable key is no candidate.
    }
    // Beside the setup program only where no standard user could have put
    // it: a log planted in a downloads folder must not steer this program.
    if (!winutil::FolderLetsOthersWrite(winutil::ParentFolder(setupProgram)))
        candidates[1] = LogCandidateBeside(setupProgram, product::kUninstallLogName);
    candidates[2] = LogCandidateBeside(installedProgram, product::kUninstallLogName);
    for (const auto& candidate : candidates)
        if (winutil::Exists(candidate)) return candidate;
    return std::wstring();
}

}  // namespace app
