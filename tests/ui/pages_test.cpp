/*
 * These tests drive the setup wizard's pages through a TestFrame built over a TestContext. Each
 * test opens the frame, shows a page, types into or ticks controls, and clicks Next (IDOK) or
 * Back. It then checks which page is current and what the pages wrote into the context. A
 * MessageBoxCapture collects the boxes shown while it lives, so a test can assert how many boxes
 * appeared and what they said. Two page subclasses stand in for the folder pickers so that Browse
 * runs without a shell dialog; a frame is told to use them through replacedIndex and replacement.
 */
#include "ui_test_support.h"

#include "res/resource_ids.h"
#include "support/message_box_capture.h"
#include "ui/about_dlg.h"
#include "ui/dlg_shortcut.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

using namespace ui_tests;
using testing_support::MessageBoxCapture;

namespace {

// Returns the shell path of a CSIDL folder, or an empty string when the call fails; tests assert
// the result is non-empty before building cases from it.
std::wstring SpecialFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) return std::wstring();
    return buffer;
}

class PagesTest : public ::testing::Test {
protected:
    // Several tests switch the language; resetting it on both sides keeps a failed test that never
    // restored it from changing the texts of the next one.
    void SetUp() override { lang::SetLanguage(lang::kEnglish); }
    void TearDown() override { lang::SetLanguage(lang::kEnglish); }

    // Opens the frame in custom mode on a page.
    HWND OpenOn(TestFrame& frame, int page) {
        // Custom mode is set before Open so the frame starts in that mode; nullptr comes back when
        // opening or showing the page fails, which every caller asserts against.
        context.customMode = true;
        if (!Open(frame) || !frame.ShowPage(page)) return nullptr;
        return frame.page(page)->hwnd();
    }
    // Next with the folder typed into the edit line moves on without a box
    // and stores the folder as typed; Back returns to the folder page.
    void ExpectTakenAsTyped(TestFrame& frame, HWND edit, const std::wstring& typed) {
        // Each wide character is narrowed to a char only to label failures with the folder tried.
        SCOPED_TRACE(testing::Message() << "typed: " << std::string(typed.begin(), typed.end()));
        MessageBoxCapture boxes;
        ::SetWindowTextW(edit, typed.c_str());
        // IDOK on the frame is Next; with a valid folder the wizard leaves the folder page without
        // any box.
        Click(frame.hwnd(), IDOK);
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_EQ(frame.currentPage(), ui::kShortcutPage);
        EXPECT_EQ(context.installFolder, typed);
        Click(frame.hwnd(), IDC_FRAME_BACK);
        EXPECT_EQ(frame.currentPage(), ui::kFolderPage);
    }
    // Shared with every frame the fixture's tests build; the pages write their results here, which
    // is what the tests read back.
    TestContext context;
};

TEST_F(PagesTest, FolderIsFixedWhenAnythingIsInstalled) {
    // Only NotInstalled leaves the folder free; any other installed state locks the edit and the
    // Browse controls, but every text stays the same.
    for (engine::InstalledState state :
         {engine::NotInstalled, engine::SameVersion, engine::OlderVersion, engine::NewerVersion}) {
        SCOPED_TRACE(state);
        // A fresh context per state shadows the fixture's one, so no state inherits what the last
        // iteration's frame wrote.
        TestContext context;
        context.installedState = state;
        context.customMode = true;
        context.installFolder = L"D:\\Tools\\Kerfline 6";
        TestFrame frame(context);
        ASSERT_TRUE(Open(frame));
        ASSERT_TRUE(frame.ShowPage(ui::kFolderPage));
        HWND page = frame.page(ui::kFolderPage)->hwnd();
        // The folder may be changed only when nothing is installed; the checks below expect the
        // opposite lock for each of the other three states.
        const bool free = state == engine::NotInstalled;
        EXPECT_EQ(ItemText(page, IDC_FOLDER_EDIT), L"D:\\Tools\\Kerfline 6");
        // The edit keeps the folder visible in every state and is made read-only, not disabled,
        // when the folder is fixed.
        EXPECT_EQ((::GetWindowLongPtrW(::GetDlgItem(page, IDC_FOLDER_EDIT), GWL_STYLE) & ES_READONLY) != 0, !free);
        EXPECT_EQ(Enabled(page, IDC_BROWSE), free);
        EXPECT_EQ(Enabled(page, IDC_PATH_INSTRUCTION), free);
        EXPECT_EQ(ItemText(page, IDC_PATH_INSTRUCTION), L"Select 'Kerfline' Installation Folder.");
        EXPECT_EQ(ItemText(page, IDC_PATH_GROUP), L"Installation Folder Selection");
        EXPECT_EQ(ItemText(page, IDC_BROWSE), L"Browse...");
    }
}

TEST_F(PagesTest, FolderLongerThan260CharactersKeepsTheWizardOnThePage) {
    TestFrame frame(context);
    HWND page = OpenOn(frame, ui::kFolderPage);
    ASSERT_NE(page, nullptr);
    HWND edit = ::GetDlgItem(page, IDC_FOLDER_EDIT);
    ::SendMessageW(edit, EM_LIMITTEXT, 0, 0);  // as if pasted past the limit
    const std::wstring original = context.installFolder;
    // Three characters of drive plus 258 gives 261, one over the 260 the box allows.
    const std::wstring tooLong = L"C:\\" + std::wstring(258, L'k');
    ASSERT_EQ(tooLong.size(), 261u);
    ::SetWindowTextW(edit, tooLong.c_str());

    {
        MessageBoxCapture boxes;
        Click(frame.hwnd(), IDOK);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, L"Please enter no more than 260 characters.");
        EXPECT_EQ(frame.currentPage(), ui::kFolderPage);
        EXPECT_TRUE(::IsWindowVisible(page));
        // A refused folder is not stored; the context keeps what it held before the Next.
        EXPECT_EQ(context.installFolder, original);
        // Back does not leave the folder page either while the too-long text is in the edit.
        Click(frame.hwnd(), IDC_FRAME_BACK);
        EXPECT_EQ(frame.currentPage(), ui::kFolderPage);
    }

    // 260 characters, and an empty folder, are taken as typed.
    for (const std::wstring& typed : {tooLong.substr(0, 260), std::wstring()}) ExpectTakenAsTyped(frame, edit, typed);
}

TEST_F(PagesTest, FolderTheUninstallerWouldRefuseKeepsTheWizardOnThePage) {
    TestFrame frame(context);
    HWND page = OpenOn(frame, ui::kFolderPage);
    ASSERT_NE(page, nullptr);
    HWND edit = ::GetDlgItem(page, IDC_FOLDER_EDIT);
    const std::wstring original = context.installFolder;
    const std::wstring windows = SpecialFolder(CSIDL_WINDOWS);
    const std::wstring profile = SpecialFolder(CSIDL_PROFILE);
    // A failed lookup would give an empty entry, and an empty folder is accepted, so the cases
    // below would not test a refusal.
    ASSERT_FALSE(windows.empty());
    ASSERT_FALSE(profile.empty());
    // The short name of Program Files names Program Files as well.
    wchar_t shortName[MAX_PATH] = {};
    const std::wstring programFiles = SpecialFolder(CSIDL_PROGRAM_FILES);
    // If the volume keeps no 8.3 names, the short name equals the long one and the alias case
    // would test nothing new; this assert stops the test then.
    ASSERT_NE(::GetShortPathNameW(programFiles.c_str(), shortName, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortName), programFiles);
    // The list covers drive roots, system folders and the folders that contain them, paths inside
    // Windows, a network path and a relative path. For a profile such as C:\Users\name, cutting at
    // the last backslash gives C:\Users.
    const std::wstring refused[] = {
        shortName,
        L"C:\\",
        L"D:\\",
        SpecialFolder(CSIDL_PROGRAM_FILES),
        SpecialFolder(CSIDL_COMMON_STARTMENU),
        profile.substr(0, profile.find_last_of(L'\\')),  // the folder of all profiles
        profile,
        windows,
        windows + L"\\Kerfline",
        L"\\\\server\\share\\Kerfline",
        L"Kerfline 6",
    };
    for (const std::wstring& typed : refused) {
        SCOPED_TRACE(testing::Message() << "typed: " << std::string(typed.begin(), typed.end()));
        // An empty entry would be taken as typed rather than refused, so each case is checked to
        // be non-empty.
        ASSERT_FALSE(typed.empty());
        MessageBoxCapture boxes;
        ::SetWindowTextW(edit, typed.c_str());
        Click(frame.hwnd(), IDOK);
        // Exactly one box per refusal; the text quotes the folder back exactly as it was typed.
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text,
                  L"The folder '" + typed +
                      L"' cannot take the installation: choose a folder on a local drive that is not a drive root, "
                      L"lies outside the Windows folder, and neither is nor contains a folder of the system (such as "
                      L"Program Files, the user profiles or the Start menu).");
        // MB_ICONMASK keeps only the icon bits, so the check ignores the button and modality flags
        // of the box.
        EXPECT_EQ(boxes.boxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
        EXPECT_EQ(frame.currentPage(), ui::kFolderPage);
        EXPECT_TRUE(::IsWindowVisible(page));
        EXPECT_EQ(context.installFolder, original);
        // The edit still shows the refused folder, so the user can correct it rather than retype
        // it.
        EXPECT_EQ(ItemText(page, IDC_FOLDER_EDIT), typed);  // the page keeps what was typed
    }

    // In French the box speaks French.
    lang::SetLanguage(lang::kFrench);
    {
        MessageBoxCapture boxes;
        ::SetWindowTextW(edit, L"C:\\");
        // The box text is built in the language current at the click, not at the page's creation.
        Click(frame.hwnd(), IDOK);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text,
                  L"Le dossier 'C:\\' ne peut pas recevoir l'installation : choisissez sur un disque local un dossier "
                  L"qui ne soit pas la racine d'un lecteur, qui se trouve hors du dossier Windows, qui ne soit pas un "
                  L"dossier du syst\u00E8me (tel que Program Files, les profils des utilisateurs ou le menu "
                  L"D\u00E9marrer) et qui n'en contienne aucun.");
        EXPECT_EQ(frame.currentPage(), ui::kFolderPage);
    }
    // The remaining cases run in English again, as the fixture set them up.
    lang::SetLanguage(lang::kEnglish);

    // A folder of its own below Program Files or on another drive is taken.
    for (const std::wstring& typed : {SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\Quillon & Ferris\\Kerfline 6",
                                      std::wstring(L"D:\\Tools\\Kerfline 6\\")})
        ExpectTakenAsTyped(frame, edit, typed);
}

TEST_F(PagesTest, StartMenuFolderIsShownRelativeToTheStartMenu) {
    // The Start menu page shows its folder relative to the common Start menu. For example,
    // root\Programs\X\Y is shown as Programs\X\Y, the root itself is shown empty, and a trailing
    // backslash on the root is dropped when stored.
    const std::wstring root = SpecialFolder(CSIDL_COMMON_STARTMENU);
    const std::wstring programs = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    ASSERT_FALSE(root.empty());
    ASSERT_FALSE(programs.empty());
    // The last component of the common Programs path, the name the relative form starts with.
    const std::wstring programsName = ::PathFindFileNameW(programs.c_str());
    struct Case {
        std::wstring folder;
        std::wstring shown;
        std::wstring stored;
    } cases[] = {
        // The default folder below the common Programs folder.
        {programs + L"\\Quillon & Ferris\\Kerfline 6", programsName + L"\\Quillon & Ferris\\Kerfline 6",
         programs + L"\\Quillon & Ferris\\Kerfline 6"},
        // The root itself.
        {root, L"", root},
        {root + L"\\", L"", root},
        // Folders outside the Start menu stay as they are.
        {L"D:\\Menus\\Kerfline 6", L"D:\\Menus\\Kerfline 6", L"D:\\Menus\\Kerfline 6"},
        {L"C:\\ProgramData\\Other Menu\\Kerfline 6", L"C:\\ProgramData\\Other Menu\\Kerfline 6",
         L"C:\\ProgramData\\Other Menu\\Kerfline 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.folder.begin(), c.folder.end()));
        TestContext context;
        context.customMode = true;
        context.startMenuFolder = c.folder;
        TestFrame frame(context);
        ASSERT_TRUE(Open(frame));
        ASSERT_TRUE(frame.ShowPage(ui::kShortcutPage));
        HWND page = frame.page(ui::kShortcutPage)->hwnd();
        // The page's root is the common Start menu, not the common Programs folder below it.
        EXPECT_EQ(static_cast<ui::CDlgShortcut*>(frame.page(ui::kShortcutPage))->startMenuRoot(), root);
        EXPECT_EQ(ItemText(page, IDC_FOLDER_EDIT), c.shown);
        // Next from the Start menu page goes straight to the progress page and stores the full
        // folder, not the relative form shown.
        Click(frame.hwnd(), IDOK);
        EXPECT_EQ(frame.currentPage(), ui::kProgressPage);
        EXPECT_EQ(context.startMenuFolder, c.stored);
    }
}

TEST_F(PagesTest, MenuCheckBoxSwitchesTheFolderButKeepsIt) {
    context.startMenuFolder = SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\Quillon & Ferris\\Kerfline 6";
    const std::wstring folder = context.startMenuFolder;
    TestFrame frame(context);
    HWND page = OpenOn(frame, ui::kShortcutPage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(::IsDlgButtonChecked(page, IDC_MENU_CHECK), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(page, IDC_DESKTOP_CHECK), BST_CHECKED);
    EXPECT_TRUE(Enabled(page, IDC_FOLDER_EDIT));
    EXPECT_TRUE(Enabled(page, IDC_BROWSE));
    // The folder edit stays enabled but is read-only.
    EXPECT_TRUE(::GetWindowLongPtrW(::GetDlgItem(page, IDC_FOLDER_EDIT), GWL_STYLE) & ES_READONLY);

    ::CheckDlgButton(page, IDC_MENU_CHECK, BST_UNCHECKED);
    // CheckDlgButton sends no notification, so the click delivers the command the page reacts to.
    Click(page, IDC_MENU_CHECK);
    EXPECT_FALSE(Enabled(page, IDC_FOLDER_EDIT));
    EXPECT_FALSE(Enabled(page, IDC_BROWSE));
    EXPECT_TRUE(Enabled(page, IDC_DESKTOP_CHECK));
    Click(frame.hwnd(), IDOK);
    EXPECT_FALSE(context.createMenuShortcut);
    EXPECT_TRUE(context.createDesktopShortcut);
    // Unticking only switches the menu shortcut off; the folder chosen before is still stored.
    EXPECT_EQ(context.startMenuFolder, folder);

    // Back on the page: still unticked, still switched off; ticking it again
    // brings the folder back.
    Click(frame.hwnd(), IDC_FRAME_BACK);
    // Going back keeps the page's own box state rather than rebuilding it from the context.
    EXPECT_EQ(::IsDlgButtonChecked(page, IDC_MENU_CHECK), BST_UNCHECKED);
    ::CheckDlgButton(page, IDC_MENU_CHECK, BST_CHECKED);
    Click(page, IDC_MENU_CHECK);
    EXPECT_TRUE(Enabled(page, IDC_FOLDER_EDIT));
    EXPECT_TRUE(Enabled(page, IDC_BROWSE));
    ::CheckDlgButton(page, IDC_DESKTOP_CHECK, BST_UNCHECKED);
    Click(frame.hwnd(), IDOK);
    EXPECT_TRUE(context.createMenuShortcut);
    EXPECT_FALSE(context.createDesktopShortcut);
    EXPECT_EQ(context.startMenuFolder, folder);
}

TEST_F(PagesTest, FinishPageShowsTheResultWhenShown) {
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    HWND page = frame.page(ui::kFinishPage)->hwnd();
    // Before the wizard reaches the finish page, its result line is empty.
    EXPECT_EQ(ItemText(page, IDC_INFORMATION), L"");
    EXPECT_EQ(ItemText(page, IDC_STATUS_LINE), L"Click on 'Exit' to exit Installation.");
    // Four Nexts from the first page in quick mode reach the finish page.
    Click(frame.hwnd(), IDOK);
    Click(frame.hwnd(), IDOK);
    Click(frame.hwnd(), IDOK);  // Install
    Click(frame.hwnd(), IDOK);
    ASSERT_EQ(frame.currentPage(), ui::kFinishPage);
    EXPECT_EQ(ItemText(page, IDC_INFORMATION), L"Installation is complete.");

    // A refresh clears the result; showing the page again writes it.
    frame.RefreshTexts();
    // RefreshTexts rewrites the page texts and leaves the result line empty.
    EXPECT_EQ(ItemText(page, IDC_INFORMATION), L"");
    Click(frame.hwnd(), IDC_FRAME_BACK);
    // Leaving and re-entering the finish page writes the result again.
    Click(frame.hwnd(), IDOK);
    EXPECT_EQ(ItemText(page, IDC_INFORMATION), L"Installation is complete.");
}

TEST_F(PagesTest, ModeAndShortcutTexts) {
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    HWND mode = frame.page(ui::kModePage)->hwnd();
    EXPECT_EQ(ItemText(mode, IDC_MODE_GROUP), L"Installation Method");
    EXPECT_EQ(ItemText(mode, IDC_QUICK_RADIO), L"Quick Installation (Recommended)");
    EXPECT_EQ(ItemText(mode, IDC_CUSTOM_RADIO), L"Advanced Installation");
    EXPECT_EQ(ItemText(mode, IDC_STATUS_LINE), L"Click on 'Next' to continue.");
    HWND shortcut = frame.page(ui::kShortcutPage)->hwnd();
    EXPECT_EQ(ItemText(shortcut, IDC_SHORTCUT_GROUP), L"Start menu");
    EXPECT_EQ(ItemText(shortcut, IDC_MENU_CHECK), L"Create a Shortcut in the following Menu:");
    EXPECT_EQ(ItemText(shortcut, IDC_DESKTOP_CHECK), L"Create a Shortcut on the Desktop.");
    EXPECT_EQ(ItemText(shortcut, IDC_BROWSE), L"Browse...");
    EXPECT_EQ(ItemText(shortcut, IDC_STATUS_LINE), L"Click on 'Next' to continue.");
}

TEST(AboutBox, NamesTheSetupProgramInTheCurrentLanguage) {
    // Not a fixture test, so it sets and restores the language itself; controls are initialised
    // before any dialog is created.
    InitControls();
    struct Case {
        lang::LanguageIndex language;
        const wchar_t* caption;
    } cases[] = {
        {lang::kFrench, L"À propos de 'Installeur'"},
        {lang::kEnglish, L"About 'Installer'"},
    };
    for (const Case& c : cases) {
        lang::SetLanguage(c.language);
        ui::CAboutDlg about;
        // Created without an owner window; the caption and texts come from the language set just
        // before.
        ASSERT_TRUE(about.Create(nullptr));
        EXPECT_EQ(Text(about.hwnd()), c.caption);
        // The version and legal lines are the same in every language.
        EXPECT_EQ(ItemText(about.hwnd(), IDC_ABOUT_VERSION), L"Install 2.04a");
        EXPECT_EQ(ItemText(about.hwnd(), IDC_ABOUT_LEGAL), L"Copyright © 2026 Quillon & Ferris. All rights reserved.");
        EXPECT_EQ(ItemText(about.hwnd(), IDOK), L"OK");
    }
    lang::SetLanguage(lang::kEnglish);
}

}  // namespace

namespace {

TEST(AboutMenuText, DecoratedByReadingOrder) {
    // The menu text depends on reading order. Left-to-right languages get a leading & mnemonic and
    // trailing dots. Hebrew uses the English words with the dots first and no mnemonic.
    struct Case {
        lang::LanguageIndex language;
        const wchar_t* text;
    } cases[] = {
        {lang::kEnglish, L"&About 'Installer'..."},
        {lang::kFrench, L"&À propos de 'Installeur'..."},
        // Right to left: the dots lead and no letter is underlined.
        {lang::kHebrew, L"...About 'Installer'"},
    };
    for (const Case& c : cases) {
        lang::SetLanguage(c.language);
        // Streaming the language labels which case failed.
        EXPECT_EQ(ui::CInstallDlg::AboutMenuText(), c.text) << c.language;
    }
    lang::SetLanguage(lang::kEnglish);
}

TEST_F(PagesTest, ModeWithNeitherChoiceIsQuick) {
    context.customMode = true;
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    // In custom mode one Next from the first page reaches the mode page.
    Click(frame.hwnd(), IDOK);
    HWND mode = frame.page(ui::kModePage)->hwnd();
    ASSERT_EQ(frame.currentPage(), ui::kModePage);
    // The radio starts from the context, here custom.
    EXPECT_EQ(::IsDlgButtonChecked(mode, IDC_CUSTOM_RADIO), BST_CHECKED);
    ::CheckDlgButton(mode, IDC_CUSTOM_RADIO, BST_UNCHECKED);
    // With neither radio checked, Next counts as quick: customMode is cleared and the folder and
    // Start menu pages are skipped.
    Click(frame.hwnd(), IDOK);
    EXPECT_FALSE(context.customMode);
    EXPECT_EQ(frame.currentPage(), ui::kProgressPage);
}

}  // namespace

namespace {

// Folder pages whose picker answers with a folder chosen beforehand and
// notes what it was asked.
class PickingPathPage : public ui::CDlgPath {
public:
    using ui::CDlgPath::CDlgPath;
    // Returned by the picker; left empty, it answers as a cancelled picker.
    std::wstring answer;
    std::wstring initial, suggested, title;

protected:
    // Records the start folder, the suggested name and the title it was called with, then returns
    // the preset answer.
    std::wstring PickInstallFolder(const std::wstring& i, const std::wstring& s, const std::wstring& t) override {
        initial = i;
        suggested = s;
        title = t;
        return answer;
    }
};

class PickingShortcutPage : public ui::CDlgShortcut {
public:
    using ui::CDlgShortcut::CDlgShortcut;
    std::wstring answer;
    std::wstring initial, suggested, title;

protected:
    std::wstring PickStartMenuFolder(const std::wstring& i, const std::wstring& s, const std::wstring& t,
                                     std::wstring& relative) override {
        initial = i;
        suggested = s;
        title = t;
        // The page is expected to show its own relative form, so a marker is written here to prove
        // the out value is not used.
        relative = L"ignored: the page shows the folder's own relative form";
        return answer;
    }
};

TEST_F(PagesTest, CancelledBrowseChangesNothing) {
    context.installFolder = L"D:\\Tools\\Kerfline 6";
    PickingPathPage cancelled(context);  // answers as a cancelled picker
    TestFrame frame(context);
    // The frame uses the given object for that page index instead of building its own. The object
    // is declared before the frame, so it is destroyed after it.
    frame.replacedIndex = ui::kFolderPage;
    frame.replacement = &cancelled;
    HWND page = OpenOn(frame, ui::kFolderPage);
    ASSERT_NE(page, nullptr);
    // A typed folder is kept when the picker is cancelled.
    ::SetDlgItemTextW(page, IDC_FOLDER_EDIT, L"E:\\Kerfline");
    // Browse first takes the typed text into the context, so the typed folder is stored even when
    // the picker returns nothing.
    Click(page, IDC_BROWSE);
    // The picker starts from the edit's text, not from the folder the context held.
    EXPECT_EQ(cancelled.initial, L"E:\\Kerfline");
    EXPECT_EQ(context.installFolder, L"E:\\Kerfline");
    EXPECT_EQ(ItemText(page, IDC_FOLDER_EDIT), L"E:\\Kerfline");
}

TEST_F(PagesTest, BrowseTakesTheTypedFolderAndTheChosenOne) {
    PickingPathPage picking(context);
    // A non-empty answer replaces both the stored folder and the edit's text.
    picking.answer = L"E:\\Apps\\Kerfline 6";
    TestFrame frame(context);
    frame.replacedIndex = ui::kFolderPage;
    frame.replacement = &picking;
    HWND page = OpenOn(frame, ui::kFolderPage);
    ASSERT_NE(page, nullptr);
    ::SetDlgItemTextW(page, IDC_FOLDER_EDIT, L"D:\\Typed");
    Click(page, IDC_BROWSE);
    EXPECT_EQ(picking.initial, L"D:\\Typed");
    EXPECT_EQ(picking.suggested, L"Kerfline 6");
    EXPECT_EQ(picking.title, L"Select 'Kerfline' Installation Folder.");
    EXPECT_EQ(context.installFolder, L"E:\\Apps\\Kerfline 6");
    EXPECT_EQ(ItemText(page, IDC_FOLDER_EDIT), L"E:\\Apps\\Kerfline 6");
}

TEST_F(PagesTest, BrowseForTheStartMenuFolder) {
    const std::wstring programs = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    context.startMenuFolder = programs + L"\\Quillon & Ferris\\Kerfline 6";
    PickingShortcutPage picking(context);
    TestFrame frame(context);
    frame.replacedIndex = ui::kShortcutPage;
    frame.replacement = &picking;
    HWND page = OpenOn(frame, ui::kShortcutPage);
    ASSERT_NE(page, nullptr);

    // Cancelled: nothing changes.
    Click(page, IDC_BROWSE);
    // The picker starts from the full stored folder, not the relative form in the edit.
    EXPECT_EQ(picking.initial, programs + L"\\Quillon & Ferris\\Kerfline 6");
    EXPECT_EQ(picking.suggested, L"Kerfline 6");
    EXPECT_EQ(picking.title, L"Create a Shortcut in the following Menu:");
    // An empty answer leaves the stored folder as it was.
    EXPECT_EQ(context.startMenuFolder, programs + L"\\Quillon & Ferris\\Kerfline 6");

    picking.answer = programs + L"\\Tools";
    Click(page, IDC_BROWSE);
    EXPECT_EQ(context.startMenuFolder, programs + L"\\Tools");
    // The edit shows the chosen folder relative to the Start menu root, e.g. Programs\Tools.
    EXPECT_EQ(ItemText(page, IDC_FOLDER_EDIT),
              std::wstring(::PathFindFileNameW(programs.c_str())) + L"\\Tools");
    Click(frame.hwnd(), IDOK);
    // Next keeps the folder chosen by Browse.
    EXPECT_EQ(context.startMenuFolder, programs + L"\\Tools");
}

}  // namespace
