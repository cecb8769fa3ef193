// The life of the product driven end to end: the real programs of the build,
// started in the test prefix and answered through their windows, with the
// machine compared before and after. Each scenario is a row of the table at
// the end of this file.
#include "app/exit_codes.h"
#include "driver.h"
#include "installed_product.h"

#include "lang/catalogue.h"
#include "lang/version_info.h"
#include "product/identity.h"
#include "formats/log_entry.h"
#include "records/install_log.h"
#include "records/journal_file.h"
#include "records/log_writer.h"
#include "records/registry_snapshot.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "support/hklm_values.h"
#include "support/host_link.h"
#include "support/wait_until.h"
#include "winutil/handles.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace e2e {
namespace {

using testing_support::WaitUntil;

const wchar_t kDialog[] = L"#32770";

// What a scenario works with: the machine as it was before it started.
struct Context {
    Snapshot before;
};

// The differences from the starting state may only be the kept shared data
// files and their folders.
void ExpectMachineAsBefore(const Context& context, const std::vector<std::wstring>& keptFiles) {
    std::vector<std::wstring> allowed;
    for (const std::wstring& file : keptFiles) {
        allowed.push_back(L"+ file:" + file);
        for (std::wstring folder = file.substr(0, file.find_last_of(L'\\')); folder.size() > 3;
             folder = folder.substr(0, folder.find_last_of(L'\\')))
            allowed.push_back(L"+ file:" + folder);
    }
    for (const std::wstring& difference : Differences(context.before, SnapshotOf(ProductFolders(), ProductKeys())))
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), difference), allowed.end())
            << testing::PrintToString(difference);
    for (const std::wstring& file : keptFiles)
        EXPECT_NE(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << testing::PrintToString(file);
}

// Nothing of the installation has gone or changed; only the uninstaller's
// copy may have appeared.
void ExpectNothingRemoved(const Snapshot& installed) {
    for (const std::wstring& difference : Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())))
        EXPECT_TRUE(difference.rfind(L"+ ", 0) == 0 && difference.find(L"\\qu_uninstall_") != std::wstring::npos)
            << testing::PrintToString(difference);
}

// The texts the uninstaller shows, in the language of the installation.
struct UninstallerTexts {
    std::wstring caption;
    std::wstring confirm;
    std::wstring closeProduct;
    std::wstring closeInstaller;
    std::wstring removed;
    std::wstring sharedKept;
    std::wstring atRestart;
    std::wstring outside;
    std::wstring noLog;
    std::wstring notProductFolder;
};

const UninstallerTexts kEnglish = {
    L"Uninstall Kerfline",
    L"Do you really want to remove 'Kerfline 6.05h' and all of its components from this computer?",
    L"You should close 'Kerfline' before continuing Uninstallation.",
    L"An Installer of 'Kerfline' is running. You should close it before continuing Uninstallation.",
    L"'Kerfline 6.05h' has been removed from this computer.",
    L"The shared data files were kept: every user of this computer may have changed them. They are in the "
    L"following folders:",
    L"The following items are in use and will be removed when the computer restarts:",
    L"The following entries of the uninstall log lie outside the product's folders and were left untouched:",
    L"Nothing was removed.",
    L"is not an installation folder of the product. Nothing was removed.",
};

const UninstallerTexts kFrench = {
    L"D\u00e9sinstaller Sawline",
    L"Souhaitez-vous vraiment supprimer 'Sawline 6.05h' et tous ses composants de cet ordinateur ?",
    L"Vous devez fermer 'Sawline' avant de poursuivre la d\u00e9sinstallation.",
    L"Un installeur de 'Sawline' est en cours d'ex\u00e9cution.",
    L"'Sawline 6.05h' a \u00e9t\u00e9 supprim\u00e9 de cet ordinateur.",
    L"Les fichiers de donn\u00e9es partag\u00e9es ont \u00e9t\u00e9 conserv\u00e9s",
    L"seront supprim\u00e9s au prochain red\u00e9marrage",
    L"hors des dossiers du produit",
    L"Rien n'a \u00e9t\u00e9 supprim\u00e9.",
    L"n'est pas un dossier d'installation du produit.",
};

HWND WaitForBox(const UninstallerTexts& texts, const std::wstring& text) {
    WindowQuery query;
    query.className = kDialog;
    query.captionContains = texts.caption;
    query.textContains = text;
    return WaitForWindow(query);
}

// Answers a box and waits until it is gone, so that the next one found is new.
void Answer(HWND box, int button) {
    Click(box, button);
    EXPECT_TRUE(WaitForWindowGone(box));
}

// After the confirmation: the final message, the end of the uninstaller that
// was started (it ends before its own file goes) and of its copy.
std::wstring ExpectRemoved(const UninstallerTexts& texts, const InstalledProduct& product, Program* original) {
    HWND done = WaitForBox(texts, texts.removed);
    EXPECT_NE(done, nullptr) << "no final message";
    if (done == nullptr) return std::wstring();
    const std::wstring message = MessageBoxText(done);
    EXPECT_EQ(message.rfind(texts.removed, 0), 0u) << testing::PrintToString(message);
    // The shared data stay, and the message names their folders.
    EXPECT_NE(message.find(texts.sharedKept), std::wstring::npos) << testing::PrintToString(message);
    EXPECT_NE(message.find(product.sharedFolder), std::wstring::npos);
    EXPECT_NE(message.find(product.userDataFolder), std::wstring::npos);
    const DWORD copy = ProcessOf(done);
    if (original != nullptr) {
        DWORD exitCode = 1;
        EXPECT_TRUE(original->WaitForExit(exitCode));
        EXPECT_EQ(exitCode, 0u);
        EXPECT_NE(copy, original->id()) << "the work is done from a copy";
    }
    Answer(done, IDOK);
    EXPECT_TRUE(WaitForProcessEnd(copy));
    // Nothing of the uninstaller stays after the next restart.
    // The copy and its folder, in the temporary folder.
    const std::vector<std::wstring> copies = ScheduledUninstallerCopies();
    EXPECT_EQ(copies.size(), 2u);
    if (copies.size() == 2) {
        EXPECT_EQ(copies[0], copies[1] + L"\\Uninstall.exe");
    }
    RemoveUninstallerCopies();
    return message;
}

// ---- The setup program, driven through its wizard ----

const wchar_t kLog[] = L"Uninstall.ulog";
constexpr int kInstallLogId = 1015;  // the installation page's running log
constexpr int kInstallStatusId = 1003;

// The text of a control of another process (an edit's text is not its
// window caption there, so it is asked for).
std::wstring ControlText(HWND control) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kDefaultWait, &length))
        return std::wstring();
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                          kDefaultWait, &copied);
    text.resize(std::min<std::size_t>(copied, length));
    return text;
}

// The setup program the scenarios install with: the build's own, or the one
// QU_E2E_SETUP names below the build folder (the signed build's, for one).
std::wstring SetupProgram() {
    wchar_t relative[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"QU_E2E_SETUP", relative, MAX_PATH);
    return BuildFile(n > 0 && n < MAX_PATH ? relative : L"InstallSawline6.05h.exe");
}

// The setup program of the build, started and answered through its frame
// and pages. Each page is known by a control only it has.
class Wizard {
public:
    // The setup program of the build, or another one (a setup program of
    // an older version).
    explicit Wizard(const std::wstring& program = SetupProgram()) : setup_(program) {
        WindowQuery frameQuery;
        frameQuery.processId = setup_.id();
        frame_ = WaitForWindow(frameQuery);
        // A visible frame has created its pages; the start page shows first.
        if (frame_ != nullptr && !WaitForPage(IDC_LANGUAGE_LIST)) frame_ = nullptr;
    }
    bool opened() const { return frame_ != nullptr; }
    HWND frame() const { return frame_; }
    Program& program() { return setup_; }

    // The page shown now: the frame's visible child dialog.
    HWND Page() const {
        for (HWND child = ::FindWindowExW(frame_, nullptr, kDialog, nullptr); child != nullptr;
             child = ::FindWindowExW(frame_, child, kDialog, nullptr))
            if (::IsWindowVisible(child)) return child;
        return nullptr;
    }
    // Waits for the page that holds the control; null when it does not come.
    HWND WaitForPage(int control) const {
        HWND page = nullptr;
        WaitUntil([&] {
            page = Page();
            return page != nullptr && ::GetDlgItem(page, control) != nullptr;
        });
        return page != nullptr && ::GetDlgItem(page, control) != nullptr ? page : nullptr;
    }
    std::wstring Text(HWND page, int control) const { return ControlText(::GetDlgItem(page, control)); }

    // Chooses a language in the start page's list as a person does.
    bool ChooseLanguage(lang::LanguageIndex language) {
        HWND page = WaitForPage(IDC_LANGUAGE_LIST);
        if (page == nullptr) return false;
        HWND list = ::GetDlgItem(page, IDC_LANGUAGE_LIST);
        const LRESULT count = ::SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            if (::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != language) continue;
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            ::PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_LIST, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(list));
            return true;
        }
        return false;
    }

    // Next, on the page that holds from, until the page that holds to shows.
    HWND Next(int to) {
        Click(frame_, IDOK);
        return WaitForPage(to);
    }

    // From the start page to the installation page: quick, or custom with
    // the folder typed into its edit line and the shortcut boxes as given.
    // Null when a page does not come.
    HWND ToInstallPage(bool custom, const std::wstring& folder = L"", bool shortcuts = true,
                       const std::function<void(HWND)>& onFolderPage = nullptr) {
        HWND mode = Next(IDC_QUICK_RADIO);
        if (mode == nullptr) return nullptr;
        ::SendDlgItemMessageW(mode, IDC_QUICK_RADIO, BM_SETCHECK, custom ? BST_UNCHECKED : BST_CHECKED, 0);
        ::SendDlgItemMessageW(mode, IDC_CUSTOM_RADIO, BM_SETCHECK, custom ? BST_CHECKED : BST_UNCHECKED, 0);
        Click(mode, custom ? IDC_CUSTOM_RADIO : IDC_QUICK_RADIO);
        if (!custom) return Next(kInstallLogId);
        HWND path = Next(IDC_PATH_INSTRUCTION);
        if (path == nullptr) return nullptr;
        if (onFolderPage) onFolderPage(path);
        if (!folder.empty())
            ::SendDlgItemMessageW(path, IDC_FOLDER_EDIT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
        HWND links = Next(IDC_MENU_CHECK);
        if (links == nullptr) return nullptr;
        for (int box : {IDC_MENU_CHECK, IDC_DESKTOP_CHECK}) {
            ::SendDlgItemMessageW(links, box, BM_SETCHECK, shortcuts ? BST_CHECKED : BST_UNCHECKED, 0);
            Click(links, box);
        }
        return Next(kInstallLogId);
    }

    // Install on the installation page; true when the installation ended
    // well, false when it failed. The buttons tell, in any language: all
    // three are disabled while it runs; then Cancel (Exit) comes back, and
    // Back with it only after a failure. The status line changes either way.
    bool Install(HWND page) {
        return InstallWith(page, [&] { Click(frame_, IDOK); });
    }
    // The same, started by start (a click, a key).
    bool InstallWith(HWND page, const std::function<void()>& start) {
        const std::wstring waiting = Text(page, kInstallStatusId);
        start();
        HWND cancel = ::GetDlgItem(frame_, IDCANCEL);
        const bool ended = WaitUntil(
            [&] { return ::IsWindowEnabled(cancel) && Text(page, kInstallStatusId) != waiting; }, 120000);
        return ended && !::IsWindowEnabled(::GetDlgItem(frame_, IDC_FRAME_BACK));
    }

    // ---- The keyboard, as a person uses it ----

    // The control that has the focus in the setup program.
    HWND Focus() const { return FocusOf(frame_); }
    // A key on the focused control.
    void Press(UINT key) { PressKey(Focus(), key); }
    // Tab until the page's control has the focus; false when Tab does not
    // reach it in a round of the frame.
    bool TabTo(HWND page, int control) {
        HWND target = ::GetDlgItem(page, control);
        for (int i = 0; i < 12 && Focus() != target; ++i) {
            HWND before = Focus();
            if (before == nullptr) return false;
            PressKey(before, VK_TAB);
            if (!WaitUntil([&] { return Focus() != before; })) return false;
        }
        return target != nullptr && Focus() == target;
    }
    // Waits until the frame's button has the focus (a page just shown
    // gives it to its default button).
    bool WaitForFocusOn(int button) {
        HWND target = ::GetDlgItem(frame_, button);
        return target != nullptr && WaitUntil([&] { return Focus() == target; });
    }
    // Enter, until the page that holds to shows.
    HWND Enter(int to) {
        Press(VK_RETURN);
        return WaitForPage(to);
    }

    // Exit after a successful installation: the program ends at once.
    bool Exit() {
        Click(frame_, IDCANCEL);
        DWORD exitCode = 1;
        return setup_.WaitForExit(exitCode);
    }

private:
    Program setup_;
    HWND frame_ = nullptr;
};

// A quick installation through the wizard, to its end.
void QuickInstall(lang::LanguageIndex language = lang::kEnglish,
                  const std::wstring& program = SetupProgram()) {
    Wizard wizard(program);
    ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
    if (language != lang::kEnglish) {
        ASSERT_TRUE(wizard.ChooseLanguage(language));
    }
    HWND page = wizard.ToInstallPage(false);
    ASSERT_NE(page, nullptr) << "the installation page did not show";
    ASSERT_TRUE(wizard.Install(page)) << testing::PrintToString(wizard.Text(page, kInstallStatusId));
    EXPECT_TRUE(wizard.Exit());
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The shell links on the machine's product places, by full path.
std::vector<std::wstring> LinksOnTheMachine() {
    std::vector<std::wstring> links;
    for (const auto& [name, content] : SnapshotOf(ProductFolders(), ProductKeys()))
        if (name.rfind(L"file:", 0) == 0 && EndsWith(name, L".lnk")) links.push_back(name.substr(5));
    return links;
}

std::wstring UninstallValue(const wchar_t* name) {
    wchar_t text[512] = {};
    DWORD size = sizeof text;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str(), name, RRF_RT_REG_SZ, nullptr, text,
                       &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

// The shared data files (payload kind 3) an installation's log lists: they
// stay after the removal.
std::vector<std::wstring> SharedFilesInLog(const std::wstring& logFile) {
    records::InstallLog log;
    EXPECT_NO_THROW(log = records::InstallLog::Read(logFile));
    std::vector<std::wstring> files;
    for (const formats::LogEntry& entry : log.entries())
        if (entry.kind == formats::LogEntryKind::InstalledFile && entry.tag == 3) files.push_back(entry.path);
    EXPECT_FALSE(files.empty()) << "no shared data in " << testing::PrintToString(logFile);
    return files;
}

// How the setup program names an installed copy: from its version resource.
std::wstring VersionTextOf(const std::wstring& program) {
    lang::SetLanguage(lang::kEnglish);
    return lang::DisplayText(lang::VersionInfo::FromFile(program));
}

DWORD UninstallNumber(const wchar_t* name) {
    DWORD number = 0xFFFFFFFF, size = sizeof number;
    ::RegGetValueW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str(), name, RRF_RT_REG_DWORD, nullptr, &number,
                   &size);
    return number;
}

// ---- Scenarios ----

// Removes an installed product as a person does: its uninstaller started as
// its Start-menu shortcut starts it, the question answered with Yes. Checks
// that nothing goes before the answer, the final message, and that the
// uninstaller ends. Whoever installed the product (by hand or through the
// setup program) calls it.
void UninstallAsAPersonDoes(const InstalledProduct& product, const UninstallerTexts& texts) {
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());
    Program uninstaller(product.Uninstaller());
    ASSERT_TRUE(uninstaller.started()) << uninstaller.startError();
    HWND confirm = WaitForBox(texts, texts.confirm);
    ASSERT_NE(confirm, nullptr) << "no confirmation";
    EXPECT_EQ(MessageBoxText(confirm), texts.confirm);
    ExpectNothingRemoved(installed);
    Answer(confirm, IDYES);
    ExpectRemoved(texts, product, &uninstaller);
}

void UninstallKeepingSharedData(Context& context, lang::LanguageIndex language, const UninstallerTexts& texts) {
    InstalledProduct product(language);
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    UninstallAsAPersonDoes(product, texts);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

void UninstallInEnglish(Context& context) { UninstallKeepingSharedData(context, lang::kEnglish, kEnglish); }
void UninstallInFrench(Context& context) { UninstallKeepingSharedData(context, lang::kFrench, kFrench); }

void DeclinedUninstallRemovesNothing(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());
    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDNO);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitCancelled));
    RemoveUninstallerCopies();
    EXPECT_TRUE(Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())).empty());
}

// A second uninstaller started while the first asks its question ends
// quietly; the first goes on.
void SecondUninstallerLeavesTheFirstAlone(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    Program first(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Program second(product.Uninstaller());
    DWORD exitCode = 0;
    ASSERT_TRUE(second.WaitForExit(exitCode)) << "the second uninstaller did not end";
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitAnotherRunning));
    WindowQuery another;
    another.className = kDialog;
    another.captionContains = kEnglish.caption;
    another.not_ = confirm;
    EXPECT_EQ(FindWindowMatching(another), nullptr) << "the second uninstaller showed a box";
    EXPECT_TRUE(::IsWindow(confirm));
    // The second's copy is gone at the next restart like any other.
    Answer(confirm, IDYES);
    HWND done = WaitForBox(kEnglish, kEnglish.removed);
    ASSERT_NE(done, nullptr);
    const DWORD copy = ProcessOf(done);
    Answer(done, IDOK);
    EXPECT_TRUE(WaitForProcessEnd(copy));
    EXPECT_TRUE(first.WaitForExit(exitCode));
    EXPECT_EQ(ScheduledUninstallerCopies().size(), 4u);
    RemoveUninstallerCopies();
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Scenario 7: the product runs; the uninstaller refuses until it is closed.
void UninstallWhileTheProductRuns(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    Program application(product.MainProgram());
    WindowQuery applicationWindow;
    applicationWindow.className = L"Sawline6StandIn";
    applicationWindow.processId = application.id();
    HWND window = WaitForWindow(applicationWindow);
    ASSERT_NE(window, nullptr) << "the application shows no window";
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);

    // Retry while it still runs: refused again, nothing removed.
    HWND refusal = WaitForBox(kEnglish, kEnglish.closeProduct);
    ASSERT_NE(refusal, nullptr) << "no refusal while the product runs";
    EXPECT_EQ(MessageBoxText(refusal), kEnglish.closeProduct);
    Answer(refusal, IDRETRY);
    refusal = WaitForBox(kEnglish, kEnglish.closeProduct);
    ASSERT_NE(refusal, nullptr) << "Retry went on while the product runs";
    ExpectNothingRemoved(installed);

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD exitCode = 0;
    ASSERT_TRUE(application.WaitForExit(exitCode));
    Answer(refusal, IDRETRY);
    ExpectRemoved(kEnglish, product, &uninstaller);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Closes a setup program through its Cancel button, answering the question
// to leave if it asks one.
void CloseSetup(Program& setup, HWND frame) {
    Click(frame, IDCANCEL);
    DWORD exitCode = 0;
    for (int i = 0; i < 3 && !setup.WaitForExit(exitCode, 2000); ++i) {
        WindowQuery question;
        question.processId = setup.id();
        question.not_ = frame;
        if (HWND box = FindWindowMatching(question)) Click(box, IDYES);
    }
    EXPECT_TRUE(setup.WaitForExit(exitCode));
}

// A setup program runs: the uninstaller waits for it, as for the product.
void UninstallWhileASetupProgramRuns(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    Program setup(SetupProgram());
    WindowQuery frameQuery;
    frameQuery.processId = setup.id();
    HWND frame = WaitForWindow(frameQuery);
    ASSERT_NE(frame, nullptr) << "no setup frame";

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);
    HWND refusal = WaitForBox(kEnglish, kEnglish.closeInstaller);
    ASSERT_NE(refusal, nullptr) << "no refusal while a setup program runs";
    CloseSetup(setup, frame);
    Answer(refusal, IDRETRY);
    ExpectRemoved(kEnglish, product, &uninstaller);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Scenario 8: Wine's own Programs-list tool lists the product and removes it
// through our uninstaller, started from the "UninstallString".
void RemoveThroughWinesProgramsList(Context& context, bool quoted) {
    InstalledProduct product;
    product.quotedUninstallString = quoted;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const std::wstring tool = ShellFolder(CSIDL_SYSTEM) + L"\\uninstaller.exe";
    DWORD exitCode = 0;
    const std::string listed = RunForOutput(L"\"" + tool + L"\" --list", exitCode);
    EXPECT_NE(listed.find("Sawline 6|||Kerfline 6.05h"), std::string::npos) << listed;

    Program remove(tool, L"--remove \"Sawline 6\"");
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr) << "the tool did not start our uninstaller";
    Answer(confirm, IDYES);
    ExpectRemoved(kEnglish, product, nullptr);
    EXPECT_TRUE(remove.WaitForExit(exitCode));

    const std::string after = RunForOutput(L"\"" + tool + L"\" --list", exitCode);
    EXPECT_EQ(after.find("Sawline 6|||"), std::string::npos) << after;
    ExpectMachineAsBefore(context, product.SharedFiles());
}

void RemoveThroughWinesProgramsListQuoted(Context& context) { RemoveThroughWinesProgramsList(context, true); }
void RemoveThroughWinesProgramsListUnquoted(Context& context) { RemoveThroughWinesProgramsList(context, false); }

// A file held open (shared for reading, as a viewer holds it): after the
// bounded tries the uninstaller asks, naming the file; Retry while it is
// still held asks again; closed and Retry, the removal goes on from it and
// nothing is left for the next restart.
void UninstallWithAHeldFile(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const std::wstring held = product.installFolder + L"\\Lang\\Sawline_de.lng";
    winutil::FileHandle holder(
        ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);
    const std::wstring inUse = L"The file '" + held + L"' is in use by another program.";
    HWND box = WaitForBox(kEnglish, inUse);
    ASSERT_NE(box, nullptr) << "no question about the file in use";
    Answer(box, IDRETRY);
    box = WaitForBox(kEnglish, inUse);
    ASSERT_NE(box, nullptr) << "Retry while the file is held did not ask again";
    holder.reset();
    Answer(box, IDRETRY);
    const std::wstring message = ExpectRemoved(kEnglish, product, &uninstaller);
    EXPECT_EQ(message.find(kEnglish.atRestart), std::wstring::npos) << testing::PrintToString(message);
    EXPECT_FALSE(Exists(held));
    // Nothing of the product waits for the restart (the uninstaller's copy aside).
    std::vector<std::wstring> pending = PendingRemovals();
    const std::vector<std::wstring> copies = ScheduledUninstallerCopies();
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const std::wstring& path) {
                                     return std::find(copies.begin(), copies.end(), path) != copies.end();
                                 }),
                  pending.end());
    EXPECT_EQ(pending, std::vector<std::wstring>{});
    RemoveUninstallerCopies();
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// The same, cancelled: everything removed so far is put back, and the
// uninstaller that was started says so with its exit code.
void UninstallCancelledAtAHeldFile(Context&) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const std::wstring held = product.installFolder + L"\\Lang\\Sawline_de.lng";
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());
    winutil::FileHandle holder(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);
    HWND box = WaitForBox(kEnglish, L"The file '" + held + L"' is in use by another program.");
    ASSERT_NE(box, nullptr) << "no question about the file in use";
    Answer(box, IDCANCEL);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitCancelled));
    holder.reset();
    RemoveUninstallerCopies();
    EXPECT_TRUE(Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())).empty());
}

// A crafted log that names the system's files: nothing there is touched,
// and the final message says what was left.
void CraftedLogNamingWindows(Context& context) {
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const std::vector<std::wstring> named = {windows + L"\\win.ini", windows + L"\\system32\\kernel32.dll"};
    InstalledProduct product;
    using K = formats::LogEntryKind;
    product.extraEntries = {{K::CreatedFolder, windows + L"\\system32", true, -1},
                            {K::InstalledFile, named[0], true, 0},
                            {K::InstalledFile, named[1], true, 1}};
    std::vector<std::wstring> sizes;
    for (const std::wstring& file : named) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data));
        sizes.push_back(std::to_wstring(data.nFileSizeLow));
    }
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));

    Program uninstaller(product.Uninstaller());
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    Answer(confirm, IDYES);
    const std::wstring message = ExpectRemoved(kEnglish, product, &uninstaller);
    EXPECT_NE(message.find(kEnglish.outside), std::wstring::npos) << testing::PrintToString(message);
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_NE(message.find(L"    " + named[i]), std::wstring::npos) << testing::PrintToString(named[i]);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        EXPECT_TRUE(::GetFileAttributesExW(named[i].c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(std::to_wstring(data.nFileSizeLow), sizes[i]);
    }
    EXPECT_NE(::GetFileAttributesW((windows + L"\\system32").c_str()), INVALID_FILE_ATTRIBUTES);
    ExpectMachineAsBefore(context, product.SharedFiles());
}

// Without its log the uninstaller says so and removes nothing.
void UninstallerWithoutItsLog(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    ::SetFileAttributesW(product.LogFile().c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::DeleteFileW(product.LogFile().c_str()));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());

    Program uninstaller(product.Uninstaller());
    HWND box = WaitForBox(kEnglish, kEnglish.noLog);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(MessageBoxText(box).find(product.LogFile()), std::wstring::npos);
    Answer(box, IDOK);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitUnusableRecords));
    RemoveUninstallerCopies();
    EXPECT_TRUE(Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())).empty());
}

// An uninstaller with a log in a folder of the system (here the temporary
// folder itself) is no installation: it removes nothing there.
void UninstallerInASystemFolderRemovesNothing(Context& context) {
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder = temp;
    folder.pop_back();
    const std::wstring program = folder + L"\\Uninstall.exe", victim = folder + L"\\victim.txt";
    ASSERT_TRUE(::CopyFileW(BuildFile(L"uninstaller\\Uninstall.exe").c_str(), program.c_str(), FALSE));
    std::ofstream(std::filesystem::path(victim)) << "not the product's";
    std::list<formats::LogEntry> entries;
    entries.emplace_back(formats::LogEntryKind::InstalledFile, victim, true, 0);
    ASSERT_TRUE(
        records::LogWriter().Write(folder + L"\\Uninstall.ulog", records::InstallLog(), entries, folder, L"", L"Kerfline 6.05h"));
    struct Cleanup {
        std::wstring folder;
        ~Cleanup() {
            for (const wchar_t* name : {L"\\Uninstall.exe", L"\\Uninstall.ulog", L"\\victim.txt"}) {
                ::SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW((folder + name).c_str());
            }
        }
    } cleanup{folder};

    Program uninstaller(program);
    HWND box = WaitForBox(kEnglish, kEnglish.notProductFolder);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(MessageBoxText(box).find(L"'" + folder + L"'"), std::wstring::npos);
    Answer(box, IDOK);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitUnusableRecords));
    EXPECT_NE(::GetFileAttributesW(victim.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(::GetFileAttributesW(program.c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveUninstallerCopies();
}

// Scenario 1: a quick installation through the wizard, then the removal
// through the uninstaller: the machine is as before but for the kept shared
// data.
void QuickInstallThenUninstall(Context& context) {
    QuickInstall();
    if (testing::Test::HasFatalFailure()) return;
    // The places of a quick installation in English.
    InstalledProduct product;
    for (const std::wstring& file : {product.MainProgram(), product.Uninstaller(), product.LogFile(),
                                     product.desktopLink, product.menuFolder + L"\\" + product.title + L".lnk"})
        EXPECT_TRUE(Exists(file)) << testing::PrintToString(file);
    for (const std::wstring& file : product.SharedFiles()) EXPECT_TRUE(Exists(file)) << testing::PrintToString(file);
    EXPECT_EQ(UninstallValue(L"DisplayName"), product.title);
    const std::vector<std::wstring> shared = SharedFilesInLog(product.LogFile());
    UninstallAsAPersonDoes(product, kEnglish);
    ExpectMachineAsBefore(context, shared);
}

// Scenario 2: a custom installation into a folder typed into the folder
// page, without shortcuts: the files are there, no link anywhere, and the
// log names none.
void CustomInstallWithoutShortcuts(Context&) {
    const std::wstring folder = ProductFolders()[0] + L"\\Another Place\\Kerf";
    Wizard wizard;
    ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
    HWND page = wizard.ToInstallPage(true, folder, false);
    ASSERT_NE(page, nullptr) << "the installation page did not show";
    // The summary names the folder typed and no shortcut.
    const std::wstring summary = wizard.Text(page, kInstallLogId);
    EXPECT_NE(summary.find(folder), std::wstring::npos) << testing::PrintToString(summary);
    EXPECT_EQ(summary.find(L"Shortcut"), std::wstring::npos) << testing::PrintToString(summary);
    ASSERT_TRUE(wizard.Install(page)) << testing::PrintToString(wizard.Text(page, kInstallStatusId));
    EXPECT_EQ(wizard.Text(page, kInstallLogId).find(L"Shortcut"), std::wstring::npos);
    EXPECT_TRUE(wizard.Exit());

    for (const wchar_t* name : {L"\\Sawline.exe", L"\\Uninstall.exe", L"\\Uninstall.ulog", L"\\Lang\\Sawline_de.lng"})
        EXPECT_TRUE(Exists(folder + name)) << testing::PrintToString(folder + name);
    EXPECT_FALSE(Exists(InstalledProduct().installFolder)) << "the default folder was used too";
    EXPECT_EQ(LinksOnTheMachine(), std::vector<std::wstring>{});
    EXPECT_NE(UninstallValue(L"UninstallString").find(folder + L"\\Uninstall.exe"), std::wstring::npos);

    records::InstallLog log;
    EXPECT_NO_THROW(log = records::InstallLog::Read(folder + L"\\" + kLog));
    using K = formats::LogEntryKind;
    bool mainProgramListed = false;
    EXPECT_FALSE(log.entries().empty());
    for (const formats::LogEntry& entry : log.entries()) {
        EXPECT_TRUE(entry.kind != K::MenuShortcut && entry.kind != K::UninstallShortcut &&
                    entry.kind != K::DesktopShortcut)
            << testing::PrintToString(entry.path);
        mainProgramListed = mainProgramListed || (entry.kind == K::InstalledFile && entry.path == folder + L"\\Sawline.exe");
    }
    EXPECT_TRUE(mainProgramListed);
}

bool Checked(HWND page, int box) { return ::SendDlgItemMessageW(page, box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// A custom installation without the mouse: keys sent to the focused control
// only. Escape asks the question on leaving and No keeps the wizard; Tab
// and an arrow choose the custom mode; the folder is typed; Space unticks
// the desktop shortcut; Enter advances, installs, and leaves at the end.
void KeyboardOnlyCustomInstall(Context&) {
    const std::wstring folder = ProductFolders()[0] + L"\\Keys\\Kerf";
    Wizard wizard;
    ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
    ASSERT_NE(wizard.Focus(), nullptr) << "nothing has the focus on the start page";
    HWND mode = wizard.Enter(IDC_QUICK_RADIO);
    ASSERT_NE(mode, nullptr) << "Enter did not advance from the start page";

    // Escape asks; No (the box's default) keeps the wizard on its page.
    wizard.Press(VK_ESCAPE);
    WindowQuery question;
    question.processId = wizard.program().id();
    question.not_ = wizard.frame();
    HWND box = WaitForWindow(question);
    ASSERT_NE(box, nullptr) << "Escape asked nothing";
    lang::SetLanguage(lang::kEnglish);
    EXPECT_EQ(MessageBoxText(box), lang::LoadMessage(MSG_CONFIRM_LEAVE));
    HWND no = FocusOf(box);
    ASSERT_EQ(no, ::GetDlgItem(box, IDNO)) << "the focus is not on No";
    PressKey(no, VK_RETURN);
    ASSERT_TRUE(WaitForWindowGone(box));
    EXPECT_TRUE(wizard.program().Running());
    EXPECT_EQ(wizard.Page(), mode);

    // Tab to the mode chosen now (quick), the arrow down to custom.
    ASSERT_TRUE(wizard.TabTo(mode, IDC_QUICK_RADIO));
    wizard.Press(VK_DOWN);
    ASSERT_TRUE(WaitUntil([&] { return Checked(mode, IDC_CUSTOM_RADIO); })) << "the arrow did not choose custom";
    EXPECT_FALSE(Checked(mode, IDC_QUICK_RADIO));
    HWND path = wizard.Enter(IDC_PATH_INSTRUCTION);
    ASSERT_NE(path, nullptr) << "Enter did not lead to the folder page";

    // Tab into the folder line selects its text: typing replaces it.
    ASSERT_TRUE(wizard.TabTo(path, IDC_FOLDER_EDIT));
    TypeText(wizard.Focus(), folder);
    EXPECT_TRUE(WaitUntil([&] { return wizard.Text(path, IDC_FOLDER_EDIT) == folder; }))
        << testing::PrintToString(wizard.Text(path, IDC_FOLDER_EDIT));
    HWND links = wizard.Enter(IDC_MENU_CHECK);
    ASSERT_NE(links, nullptr) << "Enter in the folder line did not advance";

    ASSERT_TRUE(Checked(links, IDC_MENU_CHECK) && Checked(links, IDC_DESKTOP_CHECK));
    ASSERT_TRUE(wizard.TabTo(links, IDC_DESKTOP_CHECK));
    wizard.Press(VK_SPACE);
    ASSERT_TRUE(WaitUntil([&] { return !Checked(links, IDC_DESKTOP_CHECK); })) << "Space did not untick";
    EXPECT_TRUE(Checked(links, IDC_MENU_CHECK));
    HWND page = wizard.Enter(kInstallLogId);
    ASSERT_NE(page, nullptr) << "Enter on the box did not advance";
    EXPECT_NE(wizard.Text(page, kInstallLogId).find(folder), std::wstring::npos);

    // Enter installs; when it has ended, Enter goes to the finish page and
    // Enter there leaves.
    ASSERT_TRUE(wizard.InstallWith(page, [&] { wizard.Press(VK_RETURN); }))
        << testing::PrintToString(wizard.Text(page, kInstallStatusId));
    wizard.Press(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Page() != page; })) << "Enter did not lead to the finish page";
    // Its Exit button takes the focus once the page is shown (at once, or
    // a little later on a busy machine): Enter goes there.
    ASSERT_TRUE(wizard.WaitForFocusOn(IDCANCEL)) << "Exit did not get the focus on the finish page";
    wizard.Press(VK_RETURN);
    DWORD exitCode = 1;
    EXPECT_TRUE(wizard.program().WaitForExit(exitCode)) << "Enter on the finish page did not leave";

    // Installed as chosen: in the typed folder, the menu's links and no
    // desktop link.
    InstalledProduct product;
    for (const wchar_t* name : {L"\\Sawline.exe", L"\\Uninstall.exe", L"\\Uninstall.ulog"})
        EXPECT_TRUE(Exists(folder + name)) << testing::PrintToString(folder + name);
    EXPECT_FALSE(Exists(product.installFolder)) << "the default folder was used too";
    EXPECT_FALSE(Exists(product.desktopLink));
    EXPECT_TRUE(Exists(product.menuFolder + L"\\" + product.title + L".lnk"));
    for (const std::wstring& link : LinksOnTheMachine())
        EXPECT_EQ(link.rfind(product.menuFolder + L"\\", 0), 0u) << testing::PrintToString(link);
}

// Scenario 3: the same version installed again in French over the English
// installation: the links and the entry take the French names, no link of
// the English names stays, and the removal afterwards leaves the machine as
// it was but for the shared data, the English samples included.
void ReinstallInAnotherLanguage(Context& context) {
    QuickInstall();
    if (testing::Test::HasFatalFailure()) return;
    const InstalledProduct english(lang::kEnglish);
    ASSERT_TRUE(Exists(english.desktopLink));
    ASSERT_TRUE(Exists(english.samplesFolder));
    const std::vector<std::wstring> sharedBefore = SharedFilesInLog(english.LogFile());
    QuickInstall(lang::kFrench);
    if (testing::Test::HasFatalFailure()) return;

    // The reinstallation keeps the folder chosen the first time.
    InstalledProduct french(lang::kFrench);
    french.installFolder = english.installFolder;
    std::vector<std::wstring> names;
    for (const std::wstring& link : LinksOnTheMachine()) names.push_back(link.substr(link.find_last_of(L'\\') + 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"D\u00e9sinstaller Sawline.lnk", L"Sawline 6.05h.lnk",
                                                 L"Sawline 6.05h.lnk"}))
        << testing::PrintToString(LinksOnTheMachine());
    EXPECT_TRUE(Exists(french.desktopLink));
    EXPECT_FALSE(Exists(english.desktopLink));
    EXPECT_EQ(UninstallValue(L"DisplayName"), french.title);
    EXPECT_EQ(UninstallNumber(L"QuLanguage"), static_cast<DWORD>(lang::kFrench));
    EXPECT_TRUE(Exists(french.MainProgram()));
    EXPECT_TRUE(Exists(french.LogFile()));
    EXPECT_TRUE(Exists(french.samplesFolder));

    // The new log still lists what the first one placed and this one did
    // not touch: the shared data and the English samples.
    const std::vector<std::wstring> shared = SharedFilesInLog(french.LogFile());
    EXPECT_EQ(shared, sharedBefore);
    const records::InstallLog log = records::InstallLog::Read(french.LogFile());
    std::size_t englishSamples = 0;
    for (const formats::LogEntry& entry : log.entries())
        if (entry.path.rfind(english.samplesFolder, 0) == 0) ++englishSamples;
    EXPECT_GT(englishSamples, 1u) << "the English samples folder and its files";

    UninstallAsAPersonDoes(french, kFrench);
    EXPECT_FALSE(Exists(english.samplesFolder));
    EXPECT_FALSE(Exists(french.samplesFolder));
    ExpectMachineAsBefore(context, shared);
}

// Scenario 4: an update over an older version, installed by its own setup
// program: the start page says so, the folder page cannot be changed, the
// shared data a user changed stay as they are, the application's
// registration run hears of the update, and the removal afterwards leaves
// the machine as it was but for the shared data.
void UpdateOverAnOlderVersion(Context& context) {
    // The older version, installed through its own setup program.
    QuickInstall(lang::kEnglish, BuildFile(L"tests\\e2e_older_setup\\InstallSawline6.05h.exe"));
    if (testing::Test::HasFatalFailure()) return;
    InstalledProduct product;
    ASSERT_EQ(VersionTextOf(product.MainProgram()),
              VersionTextOf(BuildFile(L"tests\\e2e_standins\\6.4.9.9\\Sawline.exe")));
    for (const std::wstring& file : product.SharedFiles()) {
        ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::ofstream(std::filesystem::path(file), std::ios::binary | std::ios::trunc) << "changed by a user";
    }
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());

    // The stand-in writes its command lines here (outside the compared places).
    const std::wstring trace = BuildFile(L"tests\\e2e_standin_trace.txt");
    ::DeleteFileW(trace.c_str());
    ::SetEnvironmentVariableW(L"QU_STANDIN_TRACE", trace.c_str());
    struct TraceCleanup {
        std::wstring path;
        ~TraceCleanup() {
            ::SetEnvironmentVariableW(L"QU_STANDIN_TRACE", nullptr);
            ::DeleteFileW(path.c_str());
        }
    } cleanup{trace};

    Wizard wizard;
    ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
    const std::wstring information = wizard.Text(wizard.Page(), IDC_INFORMATION);
    EXPECT_EQ(information, L"Update from '" + VersionTextOf(product.MainProgram()) + L"' to '" + product.title + L"'.");

    // Typing another folder into the fixed folder page changes nothing.
    const std::wstring elsewhere = ProductFolders()[0] + L"\\Elsewhere";
    bool folderPageSeen = false;
    HWND page = wizard.ToInstallPage(true, L"", true, [&](HWND path) {
        folderPageSeen = true;
        HWND edit = ::GetDlgItem(path, IDC_FOLDER_EDIT);
        EXPECT_NE(::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY, 0) << "the folder can be edited";
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(path, IDC_BROWSE)));
        EXPECT_EQ(ControlText(edit), product.installFolder);
    });
    ASSERT_NE(page, nullptr) << "the installation page did not show";
    EXPECT_TRUE(folderPageSeen);
    ASSERT_TRUE(wizard.Install(page)) << testing::PrintToString(wizard.Text(page, kInstallStatusId));
    EXPECT_TRUE(wizard.Exit());
    EXPECT_FALSE(Exists(elsewhere));

    const Snapshot updated = SnapshotOf(ProductFolders(), ProductKeys());
    for (const std::wstring& file : product.SharedFiles()) {
        const auto was = installed.find(L"file:" + file), is = updated.find(L"file:" + file);
        ASSERT_NE(is, updated.end()) << testing::PrintToString(file);
        EXPECT_EQ(is->second, was->second) << testing::PrintToString(file);
    }
    EXPECT_NE(updated.at(L"file:" + product.MainProgram()), installed.at(L"file:" + product.MainProgram()))
        << "the application was not replaced";

    std::wstring lines;
    {
        std::ifstream file(std::filesystem::path(trace), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        lines.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    }
    // 6.4.9.9 as the 16 hexadecimal digits of its four parts.
    // The trace line goes on with the working folder, the installation
    // folder, and whether the installer mutex was free: the setup program
    // gives it up while the application registers.
    EXPECT_NE(lines.find(L"/update=0006000400090009\t" + product.installFolder + L"\tinstaller mutex free\r\n"),
              std::wstring::npos)
        << testing::PrintToString(lines);

    // The updated product goes without a trace but for the shared data,
    // which keep what the user wrote into them.
    const std::vector<std::wstring> shared = SharedFilesInLog(product.LogFile());
    UninstallAsAPersonDoes(product, kEnglish);
    ExpectMachineAsBefore(context, shared);
    for (const std::wstring& file : product.SharedFiles()) {
        std::ifstream in(std::filesystem::path(file), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  "changed by a user")
            << testing::PrintToString(file);
    }
}

// The uninstaller's texts for another title: the product word and the
// version label of the demo's replaced.
UninstallerTexts Retitled(UninstallerTexts texts, const std::wstring& title, const std::wstring& word) {
    for (std::wstring* text : {&texts.caption, &texts.confirm, &texts.closeProduct, &texts.closeInstaller,
                               &texts.removed}) {
        // Each search goes on after the text put in, which may hold the
        // word it replaced.
        for (std::size_t at = 0; (at = text->find(L"Kerfline 6.05h", at)) != std::wstring::npos; at += title.size())
            text->replace(at, 14, title);
        for (std::size_t at = 0; (at = text->find(L"Kerfline", at)) != std::wstring::npos; at += word.size())
            text->replace(at, 8, word);
    }
    return texts;
}

std::wstring MachineText(HKEY root, const std::wstring& key, const wchar_t* name) {
    wchar_t text[512] = {};
    DWORD size = sizeof text;
    if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

// Scenario: the next version, built from the same product file with its
// application at 6.5.9.1 (tests/next/InstallSawline6.05i.exe), over this
// build's 6.05h: the start page offers the update, and the Programs list
// shows the new version afterwards.
void NextVersionUpdatesTheEarlier(Context& context) {
    QuickInstall();
    if (testing::Test::HasFatalFailure()) return;
    InstalledProduct product;
    EXPECT_EQ(UninstallValue(L"DisplayVersion"), L"6.5.8.1");
    {
        Wizard wizard(BuildFile(L"tests\\next\\InstallSawline6.05i.exe"));
        ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
        EXPECT_EQ(wizard.Text(wizard.Page(), IDC_INFORMATION),
                  L"Update from '" + VersionTextOf(product.MainProgram()) + L"' to 'Kerfline 6.05i'.");
        HWND page = wizard.ToInstallPage(false);
        ASSERT_NE(page, nullptr) << "the installation page did not show";
        ASSERT_TRUE(wizard.Install(page)) << testing::PrintToString(wizard.Text(page, kInstallStatusId));
        EXPECT_TRUE(wizard.Exit());
    }
    EXPECT_EQ(UninstallValue(L"DisplayVersion"), L"6.5.9.1");
    EXPECT_EQ(UninstallValue(L"DisplayName"), L"Kerfline 6.05i");
    EXPECT_EQ(VersionTextOf(product.MainProgram()), VersionTextOf(BuildFile(L"tests\\next\\standin\\Sawline.exe")));
    // The uninstaller of the new version removes it.
    product.title = L"Kerfline 6.05i";
    const std::vector<std::wstring> shared = SharedFilesInLog(product.LogFile());
    UninstallAsAPersonDoes(product, Retitled(kEnglish, L"Kerfline 6.05i", L"Kerfline"));
    ExpectMachineAsBefore(context, shared);
}

// Scenario: a second product built from its own product file and manifest
// (tests/acme: Acme Tools 2.1 by Acme Corp): everything its installation
// adds carries its names and nothing of the demo's; its Programs entry, its
// path value, its shortcuts and its file type are its own; its uninstaller
// removes it, keeping its shared data.
void SecondProductCarriesItsOwnNames(Context&) {
    const std::wstring maker = L"Acme Corp";
    std::vector<std::wstring> folders = ProductFolders();
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_COMMON_APPDATA, CSIDL_APPDATA})
        folders.push_back(ShellFolder(csidl) + L"\\" + maker);
    std::vector<RegistryPlace> keys = ProductKeys();
    keys.push_back({HKEY_LOCAL_MACHINE, L"Software\\" + maker});
    keys.push_back({HKEY_CLASSES_ROOT, L".acmt"});
    keys.push_back({HKEY_CLASSES_ROOT, L"AcmeTools2.Sheet"});
    struct Leftovers {
        std::vector<std::wstring> folders;
        ~Leftovers() {
            for (std::size_t i = folders.size() - 3; i < folders.size(); ++i) ForceRemoveTree(folders[i]);
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme Tools 2");
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Acme Corp");
            ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L".acmt");
            ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"AcmeTools2.Sheet");
            ForceRemoveTree(ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Acme Corp");
        }
    } leftovers{folders};
    const Snapshot before = SnapshotOf(folders, keys);

    QuickInstall(lang::kEnglish, BuildFile(L"tests\\acme\\AcmeToolsSetup2.1.exe"));
    if (testing::Test::HasFatalFailure()) return;
    const std::vector<std::wstring> added = Differences(before, SnapshotOf(folders, keys));
    EXPECT_GT(added.size(), 8u);
    for (const std::wstring& difference : added) {
        for (const wchar_t* demo : {L"Sawline", L"Kerfline", L"Quillon", L"swl6", L"quillon_"})
            EXPECT_EQ(difference.find(demo), std::wstring::npos) << testing::PrintToString(difference);
    }
    const std::wstring installFolder = ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Acme Corp\\Acme Tools 2";
    const std::wstring entry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Acme Tools 2";
    const struct {
        const wchar_t* name;
        std::wstring value;
    } values[] = {{L"DisplayName", L"Acme Tools 2.1"},
                  {L"DisplayVersion", L"2.1.0.0"},
                  {L"Publisher", L"Acme Corp"},
                  {L"URLInfoAbout", L"https://tools.acme.example/"},
                  {L"HelpTelephone", L"+1 555 0100"},
                  {L"UninstallString", L"\"" + installFolder + L"\\Uninstall.exe\""},
                  {L"DisplayIcon", installFolder + L"\\AcmeTools.exe,0"}};
    for (const auto& v : values) EXPECT_EQ(MachineText(HKEY_LOCAL_MACHINE, entry, v.name), v.value) << testing::PrintToString(std::wstring(v.name));
    EXPECT_EQ(MachineText(HKEY_LOCAL_MACHINE, L"Software\\Acme Corp", L"Acme Tools 2 Path"),
              installFolder + L"\\AcmeTools.exe");
    // The application registered its own file type in its registration run.
    EXPECT_EQ(MachineText(HKEY_CLASSES_ROOT, L".acmt", nullptr), L"AcmeTools2.Sheet");
    // Its shortcuts: the Start menu's below the maker's folder, the desktop's.
    const std::wstring menu = ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Acme Corp\\Acme Tools 2";
    EXPECT_TRUE(Exists(menu + L"\\Acme Tools 2.1.lnk")) << testing::PrintToString(added);
    EXPECT_TRUE(Exists(ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Acme Tools 2.1.lnk"));

    InstalledProduct product;
    product.installFolder = installFolder;
    product.sharedFolder = ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Acme Corp\\Acme Tools";
    product.userDataFolder = ShellFolder(CSIDL_APPDATA) + L"\\Acme Corp\\Acme Tools";
    const UninstallerTexts texts = Retitled(kEnglish, L"Acme Tools 2.1", L"Acme Tools");
    Program uninstaller(product.Uninstaller());
    ASSERT_TRUE(uninstaller.started()) << uninstaller.startError();
    HWND confirm = WaitForBox(texts, texts.confirm);
    ASSERT_NE(confirm, nullptr) << "no confirmation";
    Answer(confirm, IDYES);
    ExpectRemoved(texts, product, &uninstaller);
    // Only its shared data stay, with the maker's folders that hold them.
    const std::vector<std::wstring> makerDataFolders = {L"+ file:" + ShellFolder(CSIDL_COMMON_APPDATA) + L"\\" + maker,
                                                        L"+ file:" + ShellFolder(CSIDL_APPDATA) + L"\\" + maker};
    for (const std::wstring& difference : Differences(before, SnapshotOf(folders, keys)))
        EXPECT_TRUE(difference.find(L"\\Acme Corp\\Acme Tools") != std::wstring::npos ||
                    std::find(makerDataFolders.begin(), makerDataFolders.end(), difference) != makerDataFolders.end())
            << testing::PrintToString(difference);
    EXPECT_FALSE(Exists(installFolder));
    EXPECT_EQ(MachineText(HKEY_LOCAL_MACHINE, entry, L"DisplayName"), L"<none>");
}

// Scenario 5: a newer version is installed; the setup program offers no way
// on and closes without a question.
void NewerVersionInstalled(Context& context) {
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"tests\\e2e_standins\\6.6.0.0\\Sawline.exe")));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());

    Wizard wizard;
    ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
    HWND frame = wizard.frame();
    EXPECT_TRUE(WaitForEnabled(frame, IDOK, false)) << "Next stays enabled";
    const std::wstring information = wizard.Text(wizard.Page(), IDC_INFORMATION);
    EXPECT_NE(information.find(L"A more recent Version (" + VersionTextOf(product.MainProgram()) + L")"),
              std::wstring::npos)
        << testing::PrintToString(information);
    // IDOK, as a key or another program would send it, goes nowhere: sent,
    // so that it has been handled when the call returns.
    DWORD_PTR handled = 0;
    ASSERT_NE(::SendMessageTimeoutW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                    reinterpret_cast<LPARAM>(::GetDlgItem(frame, IDOK)), SMTO_NORMAL, 30000,
                                    &handled),
              0)
        << "the frame did not handle IDOK";
    EXPECT_NE(::GetDlgItem(wizard.Page(), IDC_LANGUAGE_LIST), nullptr) << "IDOK left the start page";
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(frame, IDOK))) << "IDOK enabled Next";

    Click(frame, IDCANCEL);
    DWORD exitCode = 0;
    bool asked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!wizard.program().WaitForExit(exitCode, 50)) {
        WindowQuery question;
        question.processId = wizard.program().id();
        question.not_ = frame;
        if (HWND box = FindWindowMatching(question)) {
            asked = true;
            Click(box, IDYES);
        }
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    EXPECT_FALSE(asked) << "Cancel asked a question";
    EXPECT_FALSE(wizard.program().Running());
    EXPECT_TRUE(Differences(installed, SnapshotOf(ProductFolders(), ProductKeys())).empty());
    RemoveProductLeftovers();
    ExpectMachineAsBefore(context, {});
}

// A quick installation that is to fail, to its end; status: the status
// line it ends with.
void QuickInstallThatFails(Wizard& wizard, const char* failure, std::wstring& status) {
    ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
    HWND page = wizard.ToInstallPage(false);
    ASSERT_NE(page, nullptr) << "the installation page did not show";
    EXPECT_FALSE(wizard.Install(page)) << failure;
    status = wizard.Text(page, kInstallStatusId);
}

// Scenario 6: a file of the installation is held by another program: after
// the bounded tries the setup program asks, naming the file; Cancel undoes
// all it did, and the program ends with the cancelled code.
void InstallCancelledAtAHeldFile(Context&) {
    const InstalledProduct product;
    const std::wstring held = product.installFolder + L"\\Lang\\Sawline_de.lng";
    std::filesystem::create_directories(std::filesystem::path(product.installFolder + L"\\Lang"));
    std::ofstream(std::filesystem::path(held), std::ios::binary) << "another program's file";
    // Taken before the file is held: a held file cannot be read.
    Context start{SnapshotOf(ProductFolders(), ProductKeys())};
    winutil::FileHandle holder(::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    Wizard wizard;
    ASSERT_TRUE(wizard.opened()) << "no setup frame with its start page";
    HWND page = wizard.ToInstallPage(false);
    ASSERT_NE(page, nullptr) << "the installation page did not show";
    std::wstring question;
    EXPECT_FALSE(wizard.InstallWith(page, [&] {
        Click(wizard.frame(), IDOK);
        WindowQuery query;
        query.className = kDialog;
        query.processId = wizard.program().id();
        query.textContains = L"is in use by another program";
        if (HWND box = WaitForWindow(query)) {
            question = MessageBoxText(box);
            Answer(box, IDCANCEL);
        }
    }));
    EXPECT_EQ(question.rfind(L"The file '" + held + L"' is in use by another program.", 0), 0u)
        << testing::PrintToString(question);
    EXPECT_EQ(wizard.Text(page, kInstallStatusId), L"Installation cancelled: everything was put back.");
    // The earlier files of the run are gone already, while the setup still runs.
    EXPECT_FALSE(Exists(product.MainProgram()));
    Click(wizard.frame(), IDCANCEL);
    DWORD exitCode = 0;
    for (int i = 0; i < 3 && !wizard.program().WaitForExit(exitCode, 2000); ++i) {
        WindowQuery leave;
        leave.processId = wizard.program().id();
        leave.not_ = wizard.frame();
        if (HWND box = FindWindowMatching(leave)) Click(box, IDYES);
    }
    EXPECT_TRUE(wizard.program().WaitForExit(exitCode));
    EXPECT_EQ(exitCode, static_cast<DWORD>(app::kExitCancelled));
    holder.reset();
    ExpectMachineAsBefore(start, {});
}

// ---- Links made by another user of the machine ----

// The folders a user could turn into a link, each with the payload files
// the setup program writes into it.
enum class LinkedPlace { Samples, Shared, BelowInstallFolder };
// When the link comes: before the run, the moment the first file written
// in the folder is closed, the moment a file is created in it (still open).
enum class LinkMoment { BeforeTheRun, AfterAFileIsWritten, WhileAFileIsWritten };

struct LinkTarget {
    std::wstring folder;
    std::vector<std::wstring> files;
};

LinkTarget TargetOf(LinkedPlace place) {
    const InstalledProduct product;
    switch (place) {
    case LinkedPlace::Samples:
        return {product.samplesFolder,
                {L"Cabinet.saw", L"Bookshelf.saw", L"Table.saw", L"Chair.saw", L"Drawer.saw", L"Door.saw"}};
    case LinkedPlace::Shared:
        return {product.sharedFolder,
                {L"Materials.sdb", L"Blades.sdb", L"Presets.sdb", L"Tooling.sdb", L"Machines.sdb"}};
    case LinkedPlace::BelowInstallFolder:
        break;
    }
    return {product.installFolder + L"\\Lang", {L"Sawline_fr.lng", L"Sawline_en.lng", L"Sawline_de.lng"}};
}

bool WriteText(const std::wstring& path, const std::string& text) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A user turns a folder the installation writes into a link to a folder of
// theirs (the victim: it stands for a system folder, and holds files of the
// names the installation writes): the installation fails with code 7,
// writes nothing there and deletes nothing there, and leaves the product's
// places as they were.
void LinkedFolder(LinkedPlace place, LinkMoment moment) {
    using testing_support::HostLink;
    if (!HostLink::Available()) GTEST_SKIP() << "links come from the host, under Wine";
    const LinkTarget target = TargetOf(place);
    const std::wstring parent = target.folder.substr(0, target.folder.find_last_of(L'\\'));
    std::filesystem::create_directories(std::filesystem::path(parent));
    const std::wstring victim = ShellFolder(CSIDL_WINDOWS).substr(0, 3) + L"qu_victim";
    std::filesystem::remove_all(std::filesystem::path(victim));
    std::filesystem::create_directories(std::filesystem::path(victim));
    for (const std::wstring& file : target.files) ASSERT_TRUE(WriteText(victim + L"\\" + file, "the victim's own"));
    const Snapshot victimBefore = SnapshotOf({victim}, {});
    const Context start{SnapshotOf(ProductFolders(), ProductKeys())};

    const std::wstring name = target.folder.substr(parent.size() + 1);
    const std::wstring swapped = parent + L"\\." + name + L".swapped";
    std::unique_ptr<HostLink> link;
    if (moment == LinkMoment::BeforeTheRun) {
        link = std::make_unique<HostLink>(target.folder, victim);
        ASSERT_TRUE(link->made());
    } else {
        const std::wstring ready = BuildFile(L"tests\\e2e_link_swapper.ready");
        ::DeleteFileW(ready.c_str());
        const std::string command = "Z:\\usr\\bin\\python3 \"" +
                                    HostLink::UnixName(BuildFile(L"tests\\e2e_link_swapper.py")) + "\" " +
                                    (moment == LinkMoment::AfterAFileIsWritten ? "close" : "create") + " \"" +
                                    HostLink::UnixName(target.folder) + "\" \"" + HostLink::UnixName(victim) +
                                    "\" \"" + HostLink::UnixName(ready) + "\"";
        ASSERT_TRUE(HostLink::RunOnHost(command, [&] { return Exists(ready); })) << "the swapper did not start";
        ::DeleteFileW(ready.c_str());
    }
    // Whatever happens, the link and the real folder it replaced go again.
    struct Cleanup {
        std::wstring folder, swapped;
        ~Cleanup() { Run(); }
        void Run() const {
            if (!Exists(swapped) && !Exists(swapped + L".done")) return;
            const std::string command = "Z:\\bin\\rm -rf \"" + HostLink::UnixName(folder) + "\" \"" +
                                        HostLink::UnixName(swapped) + "\" \"" + HostLink::UnixName(swapped) +
                                        ".done\"";
            HostLink::RunOnHost(command, [&] { return !Exists(swapped) && !Exists(swapped + L".done"); });
        }
    } cleanup{target.folder, swapped};

    Wizard wizard;
    std::wstring status;
    QuickInstallThatFails(wizard, "the installation went through a link", status);
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_NE(status.find(L"(Error Code 7)"), std::wstring::npos) << testing::PrintToString(status);
    if (moment != LinkMoment::BeforeTheRun) {
        EXPECT_TRUE(Exists(swapped + L".done")) << "the folder was never swapped: the run tested nothing";
    }
    CloseSetup(wizard.program(), wizard.frame());

    EXPECT_TRUE(Differences(victimBefore, SnapshotOf({victim}, {})).empty())
        << testing::PrintToString(Differences(victimBefore, SnapshotOf({victim}, {})));
    link.reset();
    cleanup.Run();
    ExpectMachineAsBefore(start, {});
    std::filesystem::remove_all(std::filesystem::path(victim));
}

void SamplesFolderLinkBeforeTheRun(Context&) { LinkedFolder(LinkedPlace::Samples, LinkMoment::BeforeTheRun); }
void SamplesFolderLinkAfterAFileIsWritten(Context&) { LinkedFolder(LinkedPlace::Samples, LinkMoment::AfterAFileIsWritten); }
void SamplesFolderLinkWhileAFileIsWritten(Context&) { LinkedFolder(LinkedPlace::Samples, LinkMoment::WhileAFileIsWritten); }
void SharedFolderLinkBeforeTheRun(Context&) { LinkedFolder(LinkedPlace::Shared, LinkMoment::BeforeTheRun); }
void SharedFolderLinkAfterAFileIsWritten(Context&) { LinkedFolder(LinkedPlace::Shared, LinkMoment::AfterAFileIsWritten); }
void SharedFolderLinkWhileAFileIsWritten(Context&) { LinkedFolder(LinkedPlace::Shared, LinkMoment::WhileAFileIsWritten); }
void FolderBelowTheInstallationFolderLinkBeforeTheRun(Context&) { LinkedFolder(LinkedPlace::BelowInstallFolder, LinkMoment::BeforeTheRun); }
void FolderBelowTheInstallationFolderLinkAfterAFileIsWritten(Context&) { LinkedFolder(LinkedPlace::BelowInstallFolder, LinkMoment::AfterAFileIsWritten); }
void FolderBelowTheInstallationFolderLinkWhileAFileIsWritten(Context&) { LinkedFolder(LinkedPlace::BelowInstallFolder, LinkMoment::WhileAFileIsWritten); }

// ---- Runs cut off ----

using formats::journal::RecordText;

// The journal a setup program cut off in the middle of a first installation
// leaves: the maker's folder and the installation folder made, the main
// program half written.
void PlantCutOffFirstInstallation(const InstalledProduct& product) {
    using formats::journal::RecordType;
    auto journal = records::JournalFile::Begin(records::JournalPlaceOn(product.installFolder),
                                               formats::journal::RunKind::Installation, product.installFolder,
                                               product.menuFolder);
    const std::wstring maker = product.installFolder.substr(0, product.installFolder.find_last_of(L'\\'));
    for (const std::wstring& folder : {maker, product.installFolder}) {
        const std::uint32_t step = journal->Append({RecordType::FolderCreated, 0, 0, RecordText(folder), u""});
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
        journal->Append({RecordType::Outcome, step, 1, u"", u""});
    }
    const std::wstring program = product.installFolder + L"\\Sawline.exe";
    journal->Append({RecordType::FilePlaced, 0, 0, RecordText(program), u""});
    ASSERT_TRUE(WriteText(program, "MZ cut short"));
    // Left as the process left it: no end, no clean-up.
}

HWND WaitForCutOffBox(DWORD processId, const std::wstring& text) {
    WindowQuery query;
    query.className = kDialog;
    query.processId = processId;
    query.textContains = text;
    return WaitForWindow(query);
}

// Scenario 9: the setup program finds the journal of a run cut off, undoes
// it before its first page and says so in one box; then the wizard shows.
void SetupProgramUndoesACutOffInstallation(Context& context) {
    const InstalledProduct product(lang::kEnglish);
    PlantCutOffFirstInstallation(product);
    if (testing::Test::HasFatalFailure()) return;
    Program setup(SetupProgram());
    HWND box = WaitForCutOffBox(setup.id(), L"was cut off before it ended");
    ASSERT_NE(box, nullptr) << "no box about the run cut off";
    EXPECT_EQ(MessageBoxText(box),
              L"An earlier installation of 'Kerfline 6.05h' was cut off before it ended. Everything it had changed "
              L"has been undone: the computer is again as it was before it started.");
    // Undone before the box: the machine is as before the cut run.
    ExpectMachineAsBefore(context, {});
    EXPECT_TRUE(records::RegisteredJournals(records::JournalRegistry::Machine()).empty());
    Answer(box, IDOK);
    WindowQuery frameQuery;
    frameQuery.processId = setup.id();
    HWND frame = WaitForWindow(frameQuery);
    ASSERT_NE(frame, nullptr) << "no wizard after the box";
    CloseSetup(setup, frame);
}

// The uninstaller started after a run was cut off: one box about it (its
// text containing boxContains, and equal to wholeText when that is given),
// then the question, with the installation already as installed; No then
// leaves it so.
void UninstallerPutsBackBeforeItsQuestion(const InstalledProduct& product, const Snapshot& installed,
                                          const wchar_t* boxContains, const std::wstring& wholeText = L"") {
    Program uninstaller(product.Uninstaller());
    HWND box = WaitForBox(kEnglish, boxContains);
    ASSERT_NE(box, nullptr) << "no box about the run cut off";
    if (!wholeText.empty()) EXPECT_EQ(MessageBoxText(box), wholeText);
    Answer(box, IDOK);
    HWND confirm = WaitForBox(kEnglish, kEnglish.confirm);
    ASSERT_NE(confirm, nullptr);
    ExpectNothingRemoved(installed);
    EXPECT_TRUE(records::RegisteredJournals(records::JournalRegistry::Machine()).empty());
    Answer(confirm, IDNO);
    DWORD exitCode = 0;
    EXPECT_TRUE(uninstaller.WaitForExit(exitCode));
    RemoveUninstallerCopies();
}

// Scenario 10: an update cut off after it replaced a language file; the
// uninstaller, before its question, puts the earlier file back. A journal
// in a folder others may change is never acted on (the records' and the
// ui tests show that; Wine keeps no access lists to show it here).
void UninstallerUndoesACutOffUpdate(Context& context) {
    using formats::journal::RecordType;
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());
    const std::wstring file = product.installFolder + L"\\Lang\\Sawline_fr.lng";
    {
        auto journal = records::JournalFile::Begin(records::JournalPlaceOn(product.installFolder),
                                                   formats::journal::RunKind::Installation, product.installFolder,
                                                   product.menuFolder);
        const std::wstring backup = records::BackupName(journal->NextStep());
        journal->Append({RecordType::FilePlaced, 0, formats::journal::kExistedBefore, RecordText(file), RecordText(backup)});
        ASSERT_TRUE(::MoveFileW(file.c_str(), journal->PathOf(backup).c_str())) << ::GetLastError();
        ASSERT_TRUE(WriteText(file, "6.6 cut short"));
    }
    // The installation as it was before the cut update, before the question.
    UninstallerPutsBackBeforeItsQuestion(product, installed, L"was cut off before it ended");
}

// Scenario 10b: a removal cut off after it moved the main program into its
// journal and deleted the product's Uninstall entry; the uninstaller, at
// its next start, puts both back before its question.
void UninstallerUndoesACutOffRemoval(Context&) {
    using formats::journal::RecordType;
    InstalledProduct product;
    ASSERT_TRUE(product.Install(BuildFile(L"standin\\Sawline.exe")));
    const Snapshot installed = SnapshotOf(ProductFolders(), ProductKeys());
    const std::wstring program = product.installFolder + L"\\Sawline.exe";
    {
        auto journal = records::JournalFile::Begin(records::JournalPlaceOn(product.installFolder),
                                                   formats::journal::RunKind::Removal, product.installFolder,
                                                   product.menuFolder);
        const std::wstring backup = records::BackupName(journal->NextStep());
        journal->Append({RecordType::FileRemoved, 0, 0, RecordText(program), RecordText(backup)});
        ASSERT_TRUE(::MoveFileW(program.c_str(), journal->PathOf(backup).c_str())) << ::GetLastError();
        std::string snapshot;
        {
            winutil::RegKeyHandle key;
            ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str(), 0, KEY_READ,
                                      key.put()),
                      ERROR_SUCCESS);
            ASSERT_TRUE(records::SaveRegistrySnapshot(key.get(), snapshot));
        }
        journal->AppendWithSnapshot({RecordType::UninstallKey, 0, 1, u"", u""}, records::KeySnapshotName, snapshot);
        ASSERT_EQ(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, product::ProductUninstallKey().c_str()), ERROR_SUCCESS);
        // Left as the process left it: no end, no clean-up.
    }
    UninstallerPutsBackBeforeItsQuestion(
        product, installed, L"removal of",
        L"An earlier removal of 'Kerfline 6.05h' was cut off before it ended. Everything it had removed has been put "
        L"back: 'Kerfline 6.05h' is installed as it was before the removal started.");
}

// ---- The table ----

struct Scenario {
    const char* name;
    void (*run)(Context&);
};

const Scenario kScenarios[] = {
    {"UninstallInEnglish", UninstallInEnglish},
    {"SetupProgramUndoesACutOffInstallation", SetupProgramUndoesACutOffInstallation},
    {"UninstallerUndoesACutOffUpdate", UninstallerUndoesACutOffUpdate},
    {"UninstallerUndoesACutOffRemoval", UninstallerUndoesACutOffRemoval},
    {"UninstallInFrench", UninstallInFrench},
    {"DeclinedUninstallRemovesNothing", DeclinedUninstallRemovesNothing},
    {"SecondUninstallerLeavesTheFirstAlone", SecondUninstallerLeavesTheFirstAlone},
    {"QuickInstallThenUninstall", QuickInstallThenUninstall},
    {"CustomInstallWithoutShortcuts", CustomInstallWithoutShortcuts},
    {"KeyboardOnlyCustomInstall", KeyboardOnlyCustomInstall},
    {"ReinstallInAnotherLanguage", ReinstallInAnotherLanguage},
    {"UpdateOverAnOlderVersion", UpdateOverAnOlderVersion},
    {"NewerVersionInstalled", NewerVersionInstalled},
    {"NextVersionUpdatesTheEarlier", NextVersionUpdatesTheEarlier},
    {"SecondProductCarriesItsOwnNames", SecondProductCarriesItsOwnNames},
    {"InstallCancelledAtAHeldFile", InstallCancelledAtAHeldFile},
    {"UninstallWhileTheProductRuns", UninstallWhileTheProductRuns},
    {"UninstallWhileASetupProgramRuns", UninstallWhileASetupProgramRuns},
    {"UninstallWithAHeldFile", UninstallWithAHeldFile},
    {"UninstallCancelledAtAHeldFile", UninstallCancelledAtAHeldFile},
    {"CraftedLogNamingWindows", CraftedLogNamingWindows},
    {"UninstallerWithoutItsLog", UninstallerWithoutItsLog},
    {"UninstallerInASystemFolderRemovesNothing", UninstallerInASystemFolderRemovesNothing},
    {"RemoveThroughWinesProgramsListQuoted", RemoveThroughWinesProgramsListQuoted},
    {"RemoveThroughWinesProgramsListUnquoted", RemoveThroughWinesProgramsListUnquoted},
    {"SamplesFolderLinkBeforeTheRun", SamplesFolderLinkBeforeTheRun},
    {"SamplesFolderLinkAfterAFileIsWritten", SamplesFolderLinkAfterAFileIsWritten},
    {"SamplesFolderLinkWhileAFileIsWritten", SamplesFolderLinkWhileAFileIsWritten},
    {"SharedFolderLinkBeforeTheRun", SharedFolderLinkBeforeTheRun},
    {"SharedFolderLinkAfterAFileIsWritten", SharedFolderLinkAfterAFileIsWritten},
    {"SharedFolderLinkWhileAFileIsWritten", SharedFolderLinkWhileAFileIsWritten},
    {"FolderBelowTheInstallationFolderLinkBeforeTheRun", FolderBelowTheInstallationFolderLinkBeforeTheRun},
    {"FolderBelowTheInstallationFolderLinkAfterAFileIsWritten", FolderBelowTheInstallationFolderLinkAfterAFileIsWritten},
    {"FolderBelowTheInstallationFolderLinkWhileAFileIsWritten", FolderBelowTheInstallationFolderLinkWhileAFileIsWritten},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class EndToEnd : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        RemoveProductLeftovers();
        context.before = SnapshotOf(ProductFolders(), ProductKeys());
    }
    void TearDown() override { RemoveProductLeftovers(); }

    // The removals scheduled for the next restart are put back as they were.
    testing_support::SavedMachineValue pendingRemovals{L"System\\CurrentControlSet\\Control\\Session Manager",
                                                       L"PendingFileRenameOperations"};
    Context context;
};

TEST_P(EndToEnd, Scenario) {
    const auto start = std::chrono::steady_clock::now();
    GetParam().run(context);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
}

INSTANTIATE_TEST_SUITE_P(Life, EndToEnd, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
