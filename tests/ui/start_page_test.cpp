/*
 * Tests the wizard's start page through a test frame: its information and status texts and the
 * Next button for each installed state, the language list with its flag images and order, and
 * changing the language from that list. A change must rewrite every visible text of the frame and
 * all its pages at once, or, for a language without installer texts, show one information box and
 * keep English. Each test opens a TestFrame on a TestContext, and the fixture resets the current
 * language around every test. VisibleTexts snapshots every caption keyed by where it is shown, and
 * SelectLanguage drives the list the way a user's pick would.
 */
#include "res/message_ids.h"
#include "ui_test_support.h"

#include "classlib/app.h"
#include "res/resource_ids.h"
#include "support/message_box_capture.h"

#include <gtest/gtest.h>

#include <map>

using namespace ui_tests;
using testing_support::MessageBoxCapture;

namespace {

class StartPageTest : public ::testing::Test {
protected:
    // The current language is shared state that these tests change, so it is set to English before
    // and after each test and no test sees what another left behind.
    void SetUp() override { lang::SetLanguage(lang::kEnglish); }
    void TearDown() override { lang::SetLanguage(lang::kEnglish); }
    // The start page's own window, whose controls hold the information, status and notice texts.
    HWND Start(TestFrame& frame) { return frame.page(ui::kStartPage)->hwnd(); }
    // A default context; the first test builds its own context per case instead, since the
    // installed state has to be set before the frame opens.
    TestContext context;
};

TEST_F(StartPageTest, TextsFollowTheInstalledState) {
    // Expected texts per installed state; the version text is what the context reports as
    // installed, and it appears in the information text only for an older or a newer version.
    struct Case {
        engine::InstalledState state;
        const wchar_t* versionText;
        const wchar_t* information;
        const wchar_t* status;
    } cases[] = {
        {engine::NotInstalled, L"", L"'Kerfline 6.05h' Installation.", L"Click on 'Next' to continue."},
        {engine::SameVersion, L"", L"'Kerfline 6.05h' is already installed.\r\nDo you confirm Reinstallation ?",
         L"Click on 'Next' to continue or on 'Cancel' to exit Installation."},
        {engine::OlderVersion, L"Kerfline 6.5.3.0", L"Update from 'Kerfline 6.5.3.0' to 'Kerfline 6.05h'.",
         L"Click on 'Next' to continue."},
        {engine::NewerVersion, L"Kerfline 6.06",
         L"'Kerfline 6.05h' Installation.\r\nA more recent Version (Kerfline 6.06) is already installed.",
         L"Click on 'Cancel' to exit Installation."},
    };
    // Each case gets a fresh context and frame, so the installed state is in place when the start
    // page composes its texts on opening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        TestContext context;
        context.installedState = c.state;
        context.installedVersionText = c.versionText;
        TestFrame frame(context);
        ASSERT_TRUE(Open(frame));
        HWND page = Start(frame);
        EXPECT_EQ(ItemText(page, IDC_INFORMATION), c.information);
        EXPECT_EQ(ItemText(page, IDC_STATUS_LINE), c.status);
        EXPECT_EQ(ItemText(page, IDC_LEGAL_NOTICE), L"Kerfline 6.05h © 2026 Quillon & Ferris. All rights reserved.");
        EXPECT_EQ(ItemText(page, IDC_LANGUAGE_LABEL), L"Select Installation Langage");
        // The maker's "&" is drawn as such, not as an underline.
        EXPECT_TRUE(::GetWindowLongPtrW(::GetDlgItem(page, IDC_LEGAL_NOTICE), GWL_STYLE) & SS_NOPREFIX);
        // Next is enabled in every state except a newer installed version, which matches the
        // status text offering only Cancel.
        EXPECT_EQ(Enabled(frame.hwnd(), IDOK), c.state != engine::NewerVersion);
    }
}

TEST_F(StartPageTest, ListOffersTheProductLanguagesWithFlags) {
    lang::SetLanguage(lang::kGerman);
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    // The language list is reached through the start page class, so the test reads the same combo
    // box the page fills.
    const qcl::ComboBoxEx& list = static_cast<ui::CDlgStart*>(frame.page(ui::kStartPage))->languages();
    // Expected item data in list order: entry i must carry order[i] as its language index, image i
    // and that language's display name.
    const lang::LanguageIndex order[] = {0, 1, 2, 3, 11, 4, 5, 15, 14, 7, 8, 9, 10, 19, 20};
    ASSERT_EQ(list.Count(), 15);
    // The flag images come from the combo box's own image list; each must be 18 by 12 pixels and
    // there must be one per entry.
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(::SendMessageW(list.hwnd(), CBEM_GETIMAGELIST, 0, 0));
    ASSERT_NE(images, nullptr);
    int cx = 0, cy = 0;
    ASSERT_TRUE(::ImageList_GetIconSize(images, &cx, &cy));
    EXPECT_EQ(cx, 18);
    EXPECT_EQ(cy, 12);
    EXPECT_EQ(::ImageList_GetImageCount(images), 15);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        COMBOBOXEXITEMW item{};
        wchar_t text[100] = {};
        // The mask asks for the text, both image indices and the item data in one CBEM_GETITEMW
        // call.
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = 100;
        ASSERT_TRUE(::SendMessageW(list.hwnd(), CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(item.lParam, order[i]);
        EXPECT_EQ(item.iImage, i);
        EXPECT_EQ(item.iSelectedImage, i);
        EXPECT_EQ(std::wstring(item.pszText), lang::LanguageDisplayName(order[i]));
    }
    EXPECT_EQ(list.CurSel(), 2);  // German
    // A dropped width above 30 pixels shows the list opens wider than a bare minimum for the
    // names.
    EXPECT_GT(list.DroppedWidth(), 30);
}

// Every text the frame shows: title, About item, buttons, page controls.
std::map<std::wstring, std::wstring> VisibleTexts(TestFrame& frame) {
    // A map keyed by the place of each text lets two snapshots taken in different languages be
    // compared key by key.
    std::map<std::wstring, std::wstring> texts;
    texts[L"title"] = Text(frame.hwnd());
    wchar_t about[100] = {};
    ::GetMenuStringW(::GetSystemMenu(frame.hwnd(), FALSE), IDM_ABOUT, about, 100, MF_BYCOMMAND);
    texts[L"about"] = about;
    // Buttons are keyed by their id, so IDOK becomes "button 1", the key the German test reads for
    // Next.
    for (int id : {IDOK, IDC_FRAME_BACK, IDCANCEL}) texts[L"button " + std::to_wstring(id)] = ItemText(frame.hwnd(), id);
    for (int p = 0; p < ui::kPageCount; ++p) {
        for (HWND child = ::GetWindow(frame.page(p)->hwnd(), GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            wchar_t className[32] = {};
            ::GetClassNameW(child, className, 32);
            // Edit fields and the language combo box are left out, so their contents are neither
            // snapshotted nor required to change with the language.
            if (::lstrcmpiW(className, L"Edit") == 0 || ::lstrcmpiW(className, L"ComboBoxEx32") == 0) continue;
            // Keys look like "page 0 control 1016", page index then control id, which is how the
            // French test finds the information text.
            texts[L"page " + std::to_wstring(p) + L" control " + std::to_wstring(::GetDlgCtrlID(child))] = Text(child);
        }
    }
    return texts;
}

void SelectLanguage(TestFrame& frame, lang::LanguageIndex language) {
    const qcl::ComboBoxEx& list = static_cast<ui::CDlgStart*>(frame.page(ui::kStartPage))->languages();
    // Stays -1 unless some entry's item data equals the language; the ASSERT then fails the test
    // and returns from this helper only.
    int position = -1;
    for (int i = 0; i < list.Count(); ++i)
        if (list.ItemData(i) == language) position = i;
    ASSERT_GE(position, 0);
    ::SendMessageW(list.hwnd(), CB_SETCURSEL, position, 0);
    ::SendMessageW(frame.page(ui::kStartPage)->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE_LIST, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list.hwnd()));
}

TEST_F(StartPageTest, GermanChangesEveryTextAtOnce) {
    // An App object is created so the test can check that a language change also renames the
    // application, not only the frame title.
    qcl::App app;
    app.SetAppName(lang::AppDisplayName(true));
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    const auto english = VisibleTexts(frame);

    // Capturing starts before the change so any box it shows is caught; German has its own texts,
    // so none may appear.
    MessageBoxCapture boxes;
    SelectLanguage(frame, lang::kGerman);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(lang::CurrentLanguage().index, lang::kGerman);
    const auto german = VisibleTexts(frame);
    // Both snapshots must cover the same places, otherwise the key by key comparison below would
    // miss or fail on a text.
    ASSERT_EQ(german.size(), english.size());
    for (const auto& [name, text] : english) {
        if (text.empty()) continue;  // the finish page's result, written when shown
        EXPECT_NE(german.at(name), text) << "unchanged: " << std::string(name.begin(), name.end());
    }
    EXPECT_EQ(german.at(L"title"), L"Installation \u2013 Kerfline 6.05h");
    EXPECT_EQ(app.AppName(), L"Installation \u2013 Kerfline 6.05h");
    // The About item of the system menu is the formatted About message with an accelerator "&"
    // before it and "..." after it.
    EXPECT_EQ(german.at(L"about"), L"&" + lang::FormatMessageText(MSG_ABOUT, {L"Installation"}) + L"...");
    // The Next caption is the message followed by two spaces and ">".
    EXPECT_EQ(german.at(L"button 1"), lang::LoadMessage(MSG_NEXT) + L"  >");
    EXPECT_EQ(static_cast<ui::CDlgStart*>(frame.page(ui::kStartPage))->languages().CurSel(), 2);
}

TEST_F(StartPageTest, LanguageWithoutInstallerTextsWarnsAndStaysEnglish) {
    qcl::App app;
    // Starting from German shows that a language without installer texts falls back to English,
    // not to the language shown before.
    lang::SetLanguage(lang::kGerman);
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));

    MessageBoxCapture boxes;
    SelectLanguage(frame, 15);  // Polish
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text,
              L"'Kerfline' will be installed in the selected Langage, but the Installer, still under translation,  "
              L"shall run in English.");
    // Only the button and icon bits are compared, so other flags the box may carry do not matter.
    EXPECT_EQ(boxes.boxes()[0].type & (MB_TYPEMASK | MB_ICONMASK), static_cast<UINT>(MB_OK | MB_ICONINFORMATION));

    // The installer itself runs in English although another language was picked in the list.
    EXPECT_EQ(lang::CurrentLanguage().index, lang::kEnglish);
    EXPECT_EQ(Text(frame.hwnd()), L"Installer \u2013 Kerfline 6.05h");
    EXPECT_EQ(app.AppName(), L"Installer \u2013 Kerfline 6.05h");
    EXPECT_EQ(ItemText(frame.hwnd(), IDCANCEL), L"Cancel");
    EXPECT_EQ(ItemText(frame.page(ui::kStartPage)->hwnd(), IDC_STATUS_LINE), L"Click on 'Next' to continue.");
    EXPECT_EQ(ItemText(frame.page(ui::kModePage)->hwnd(), IDC_QUICK_RADIO), L"Quick Installation (Recommended)");
    // The list keeps the choice.
    const qcl::ComboBoxEx& list = static_cast<ui::CDlgStart*>(frame.page(ui::kStartPage))->languages();
    EXPECT_EQ(list.ItemData(list.CurSel()), 15);
}

// French shows a different product name; after switching to English, no visible text may still
// contain it.
TEST_F(StartPageTest, FrenchToEnglishRenamesTheProductEverywhere) {
    lang::SetLanguage(lang::kFrench);
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    auto texts = VisibleTexts(frame);
    EXPECT_EQ(texts.at(L"title"), L"Installeur \u2013 Sawline 6.05h");
    EXPECT_EQ(texts.at(L"page 0 control 1016"), L"Installation de 'Sawline 6.05h'.");
    EXPECT_EQ(texts.at(L"page 0 control 1020"), L"Sawline 6.05h © 2026 Quillon & Ferris. Tous droits réservés.");
    EXPECT_EQ(texts.at(L"about"), L"&À propos de 'Installeur'...");

    MessageBoxCapture boxes;
    SelectLanguage(frame, lang::kEnglish);
    EXPECT_TRUE(boxes.boxes().empty());
    texts = VisibleTexts(frame);
    // Every snapshotted text is searched, so a single page or button left in French fails the test
    // and names its key.
    for (const auto& [name, text] : texts)
        EXPECT_EQ(text.find(L"Sawline"), std::wstring::npos) << std::string(name.begin(), name.end());
    EXPECT_EQ(texts.at(L"title"), L"Installer \u2013 Kerfline 6.05h");
    EXPECT_EQ(texts.at(L"page 0 control 1016"), L"'Kerfline 6.05h' Installation.");
    EXPECT_EQ(texts.at(L"page 0 control 1020"), L"Kerfline 6.05h © 2026 Quillon & Ferris. All rights reserved.");
    EXPECT_EQ(texts.at(L"page 2 control 1009"), L"Select 'Kerfline' Installation Folder.");
}

}  // namespace
