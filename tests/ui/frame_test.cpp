/*
 * Checks how the installer's wizard frame behaves in English: moving between pages, which buttons
 * are enabled and what they read, the free-space check on the folder page, leaving with or without
 * a question, the system menu, the frame's size when a larger page is fitted in, and the tab
 * order. Navigation tests describe each step as a `Move` whose `Expected` state `Walk` checks
 * after every click. Results are read afterwards from the shared `TestContext` and the counters on
 * `TestFrame`. The geometry test measures a plain frame with `Measure`, then measures a frame
 * holding the larger `BigPage` and compares the two.
 */
#include "ui_test_support.h"

#include "classlib/app.h"
#include "res/resource_ids.h"
#include "engine/space_check.h"
#include "support/message_box_capture.h"
#include "support/temp_folder.h"
#include "test_page_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace ui_tests;
using testing_support::MessageBoxCapture;

namespace {

class FrameTest : public ::testing::Test {
protected:
    // The expected captions and box texts are English literals, so the language is set before each
    // test and set back afterwards, so that the next test starts in English whatever this one
    // changed.
    void SetUp() override { lang::SetLanguage(lang::kEnglish); }
    void TearDown() override { lang::SetLanguage(lang::kEnglish); }
    // Shared with every frame the test builds; the tests read the results the frame leaves in it,
    // such as `installSucceeded` and `customMode`.
    TestContext context;
};

// `ChooseCustom` clicks nothing: it sets the radio buttons on the mode page directly.
enum class Step { Next, Back, ChooseCustom };

// The state the frame must show after a step. `page` is the only visible page, and `defaultButton`
// must be both the dialog's default button and the focused window.
struct Expected {
    int page;
    bool back;
    bool next;
    const wchar_t* nextCaption;
    const wchar_t* cancelCaption;
    int defaultButton;
};

struct Move {
    Step step;
    Expected after;
};

// Captions are compared exactly, so the two spaces before the arrow must match the resource text.
constexpr const wchar_t* kNext = L"Next  >";
constexpr const wchar_t* kInstall = L"Install";
constexpr const wchar_t* kCancel = L"Cancel";
constexpr const wchar_t* kExit = L"Exit";

// Every visible-page test runs over all pages, so exactly one page may be visible. The Back
// caption never changes, whatever the state.
void Check(TestFrame& frame, const Expected& e) {
    HWND h = frame.hwnd();
    EXPECT_EQ(frame.currentPage(), e.page);
    for (int i = 0; i < ui::kPageCount; ++i)
        EXPECT_EQ(::IsWindowVisible(frame.page(i)->hwnd()) != FALSE, i == e.page) << "page " << i;
    EXPECT_EQ(Enabled(h, IDC_FRAME_BACK), e.back);
    EXPECT_EQ(Enabled(h, IDOK), e.next);
    EXPECT_EQ(ItemText(h, IDOK), e.nextCaption);
    EXPECT_EQ(ItemText(h, IDC_FRAME_BACK), L"<  Back");
    EXPECT_EQ(ItemText(h, IDCANCEL), e.cancelCaption);
    // `DM_GETDEFID` puts `DC_HASDEFID` in the high word, so only the low word is the button id.
    EXPECT_EQ(LOWORD(::SendMessageW(h, DM_GETDEFID, 0, 0)), e.defaultButton);
    EXPECT_EQ(::GetFocus(), frame.Item(e.defaultButton));
    EXPECT_FALSE(frame.Ended());
}

// Applies each move in order and checks the whole state after it. The trace index names the
// failing move.
void Walk(TestFrame& frame, const std::vector<Move>& moves) {
    int n = 0;
    for (const Move& move : moves) {
        SCOPED_TRACE(testing::Message() << "move " << n++);
        switch (move.step) {
        case Step::Next:
            // A failed `ASSERT` here leaves only `Walk`, not the test. It catches a script that
            // clicks a disabled button, which would otherwise do nothing and pass silently.
            ASSERT_TRUE(Enabled(frame.hwnd(), IDOK));
            Click(frame.hwnd(), IDOK);
            break;
        case Step::Back:
            ASSERT_TRUE(Enabled(frame.hwnd(), IDC_FRAME_BACK));
            Click(frame.hwnd(), IDC_FRAME_BACK);
            break;
        // `CheckRadioButton` only changes the check states and sends no click notification, so the
        // mode is picked up when Next is next pressed.
        case Step::ChooseCustom:
            ::CheckRadioButton(frame.page(ui::kModePage)->hwnd(), IDC_QUICK_RADIO, IDC_CUSTOM_RADIO,
                               IDC_CUSTOM_RADIO);
            break;
        }
        Check(frame, move.after);
    }
}

// In quick mode, Next on the mode page (1) goes straight to the progress page (4), and Back from 4
// returns to 1. After a successful install, Back is disabled on page 4, Cancel reads Exit, and on
// page 5 Next is disabled and Cancel is the default.
TEST_F(FrameTest, QuickInstallationPassesOverFolderAndShortcutPages) {
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    // The start page has nothing to go back to.
    Check(frame, {0, false, true, kNext, kCancel, IDOK});
    Walk(frame, {
                    {Step::Next, {1, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {4, true, true, kInstall, kCancel, IDOK}},
                    {Step::Back, {1, true, true, kNext, kCancel, IDOK}},
                    {Step::Back, {0, false, true, kNext, kCancel, IDOK}},
                    {Step::Next, {1, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {4, true, true, kInstall, kCancel, IDOK}},
                    // Install: success keeps the page, Next now leads on.
                    {Step::Next, {4, false, true, kNext, kExit, IDOK}},
                    {Step::Next, {5, true, false, kNext, kExit, IDCANCEL}},
                    {Step::Back, {4, false, true, kNext, kExit, IDOK}},
                    {Step::Next, {5, true, false, kNext, kExit, IDCANCEL}},
                });
    // The mode page showed quick installation, as startup left it.
    EXPECT_EQ(::IsDlgButtonChecked(frame.page(ui::kModePage)->hwnd(), IDC_QUICK_RADIO), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(frame.page(ui::kModePage)->hwnd(), IDC_CUSTOM_RADIO), BST_UNCHECKED);
    // Page 4 was reached twice before the install, but only the click on the Install caption ran
    // it.
    EXPECT_EQ(frame.installCalls, 1);
    EXPECT_FALSE(frame.buttonsEnabledDuringInstall);
    EXPECT_TRUE(context.installSucceeded);
    EXPECT_FALSE(context.customMode);
}

TEST_F(FrameTest, CustomInstallationShowsEveryPage) {
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    Walk(frame, {
                    {Step::Next, {1, true, true, kNext, kCancel, IDOK}},
                    // The choice is stored before the skip is decided.
                    {Step::ChooseCustom, {1, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {2, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {3, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {4, true, true, kInstall, kCancel, IDOK}},
                    {Step::Back, {3, true, true, kNext, kCancel, IDOK}},
                    {Step::Back, {2, true, true, kNext, kCancel, IDOK}},
                    {Step::Back, {1, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {2, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {3, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {4, true, true, kInstall, kCancel, IDOK}},
                    {Step::Next, {4, false, true, kNext, kExit, IDOK}},
                    {Step::Next, {5, true, false, kNext, kExit, IDCANCEL}},
                });
    // In custom mode the mode page's choice reaches the context, and Next and Back step through
    // every page one at a time.
    EXPECT_TRUE(context.customMode);
}

// Next on the folder page of a custom installation checks that the drives
// of the folder chosen have room for the installation: a drive without is
// named in a box with the space needed and free, the page stays and
// nothing is written; Back is not held up. With room, Next goes on. A quick
// installation passes over the page: its check waits for Install.
TEST_F(FrameTest, LeavingTheFolderPageNeedsRoomOnItsDrives) {
    // The install folder lies inside the scratch folder, which exists. `VolumeOf` on the scratch
    // path therefore names the same drive as the install folder, which has not been created yet.
    testing_support::TempFolder scratch;
    context.installFolder = scratch.path() + L"\\Kerfline 6";
    // The lambda captures `free` by reference, so changing it later changes what every later
    // free-space query returns.
    std::optional<std::uint64_t> free = 4096;
    std::vector<std::wstring> volumesAsked, notes;
    engine::InstallEnvironment environment = FrameEnvironment();
    // Records every volume the frame asks about, so the test can prove both that a volume was
    // queried and that none was.
    environment.volumeFreeSpace = [&](const std::wstring& volume) {
        volumesAsked.push_back(volume);
        return free;
    };
    environment.noteForSupport = [&](const std::wstring& note) { notes.push_back(note); };
    const std::wstring volume = engine::VolumeOf(scratch.path());

    TestFrame frame(context, environment);
    ASSERT_TRUE(Open(frame));
    // Moves from the start page to the mode page, then picks custom mode there.
    Click(frame.hwnd(), IDOK);
    ::CheckRadioButton(frame.page(ui::kModePage)->hwnd(), IDC_QUICK_RADIO, IDC_CUSTOM_RADIO, IDC_CUSTOM_RADIO);
    {
        MessageBoxCapture boxes;
        // This click only enters the folder page; an empty capture shows the check does not run on
        // arrival.
        Click(frame.hwnd(), IDOK);
        ASSERT_EQ(frame.currentPage(), ui::kFolderPage);
        EXPECT_TRUE(boxes.boxes().empty()) << "checked before the folder page";
        // With 4096 bytes free the check refuses, and the page stays.
        Click(frame.hwnd(), IDOK);
        EXPECT_EQ(frame.currentPage(), ui::kFolderPage);
        EXPECT_TRUE(::IsWindowVisible(frame.page(ui::kFolderPage)->hwnd()));
        ASSERT_EQ(boxes.boxes().size(), 1u);
        const std::wstring& text = boxes.boxes()[0].text;
        // An `rfind` from position 0 that returns 0 is a starts-with test.
        EXPECT_EQ(text.rfind(L"The drive " + volume + L" has too little free space for this installation: it needs ", 0),
                  0u);
        EXPECT_NE(text.find(L" and has " + engine::SizeText(4096) + L" free."), std::wstring::npos);
        EXPECT_EQ(boxes.boxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
        // Exactly one note is written, and it is the box text with a `Refused: ` prefix.
        EXPECT_EQ(notes, std::vector<std::wstring>{L"Refused: " + text});
        EXPECT_NE(std::find(volumesAsked.begin(), volumesAsked.end(), volume), volumesAsked.end());
        // The refusal happens before anything is written, so the install folder still does not
        // exist.
        EXPECT_FALSE(std::filesystem::exists(context.installFolder));

        Click(frame.hwnd(), IDC_FRAME_BACK);
        EXPECT_EQ(frame.currentPage(), ui::kModePage);
        // Going back runs no check, so no second box appears.
        EXPECT_EQ(boxes.boxes().size(), 1u);

        // With 2^40 bytes free, Next goes mode → folder → shortcut page without a box.
        free = 1ull << 40;
        Click(frame.hwnd(), IDOK);
        Click(frame.hwnd(), IDOK);
        EXPECT_EQ(frame.currentPage(), ui::kShortcutPage);
        EXPECT_EQ(boxes.boxes().size(), 1u);
    }

    // A fresh context leaves quick mode as the default. The free space is set back to 4096 and the
    // log of queries is cleared, so an empty log shows quick mode never asked on its way from
    // start through mode to progress.
    TestContext quickContext;
    quickContext.installFolder = context.installFolder;
    free = 4096;
    volumesAsked.clear();
    TestFrame quick(quickContext, environment);
    ASSERT_TRUE(Open(quick));
    MessageBoxCapture boxes;
    Click(quick.hwnd(), IDOK);
    Click(quick.hwnd(), IDOK);
    EXPECT_EQ(quick.currentPage(), ui::kProgressPage);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(volumesAsked.empty());
}

// A failed install keeps page 4 with the Install caption and Back enabled, so the user can try
// again (two install calls in total) or go back to the mode page.
TEST_F(FrameTest, FailedInstallationOffersInstallAgainAndTheWayBack) {
    TestFrame frame(context);
    // Makes the test frame's install report failure.
    frame.installResult = false;
    ASSERT_TRUE(Open(frame));
    Walk(frame, {
                    {Step::Next, {1, true, true, kNext, kCancel, IDOK}},
                    {Step::Next, {4, true, true, kInstall, kCancel, IDOK}},
                    {Step::Next, {4, true, true, kInstall, kCancel, IDOK}},
                    {Step::Next, {4, true, true, kInstall, kCancel, IDOK}},
                    {Step::Back, {1, true, true, kNext, kCancel, IDOK}},
                });
    EXPECT_EQ(frame.installCalls, 2);
    EXPECT_FALSE(context.installSucceeded);
}

// Keys and the close box reach the frame while the installation runs when
// the progress page lets messages through: none of them may navigate, ask or
// end the wizard.
TEST_F(FrameTest, NothingInterleavesWithTheInstallation) {
    // Each pass builds its own context, which hides the fixture's, so the two outcomes cannot
    // affect each other.
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        TestContext context;
        TestFrame frame(context);
        frame.installResult = succeeds;
        // Cancel, Next, Back and Cancel again, plus an About request, are set up to reach the
        // frame during the install.
        frame.commandsDuringInstall = {IDCANCEL, IDOK, IDC_FRAME_BACK, IDCANCEL};
        frame.aboutDuringInstall = true;
        ASSERT_TRUE(Open(frame));
        Click(frame.hwnd(), IDOK);
        Click(frame.hwnd(), IDOK);
        ASSERT_EQ(frame.currentPage(), ui::kProgressPage);
        // Every box would be answered Yes, so a leave question shown during the install would end
        // the wizard. An empty capture and a frame that has not ended show that none was asked.
        MessageBoxCapture boxes(IDYES);
        Click(frame.hwnd(), IDOK);
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_FALSE(frame.Ended());
        EXPECT_EQ(frame.installCalls, 1);
        EXPECT_EQ(frame.aboutCalls, 0);
        EXPECT_EQ(frame.currentPage(), ui::kProgressPage);
        EXPECT_EQ(context.installSucceeded, succeeds);
        // Cancel is enabled after the install whether it succeeded or failed.
        EXPECT_TRUE(Enabled(frame.hwnd(), IDCANCEL));
        // Afterwards the About box opens again.
        ::SendMessageW(frame.hwnd(), WM_SYSCOMMAND, 16, 0);
        EXPECT_EQ(frame.aboutCalls, 1);
    }
}

TEST_F(FrameTest, NewerVersionCanOnlyBeLeft) {
    // With a newer version installed, the start page allows no Next, and Cancel is the default and
    // has the focus.
    context.installedState = engine::NewerVersion;
    context.installedVersionText = L"Kerfline 7.00";
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    Check(frame, {0, false, false, kNext, kCancel, IDCANCEL});
    // IDOK sent by a key or another program leaves the start page neither.
    Click(frame.hwnd(), IDOK);
    // The state is unchanged: the click on the disabled Next did nothing.
    Check(frame, {0, false, false, kNext, kCancel, IDCANCEL});
}

// Leaving: at once or after message 110, by installed state, page and result.
TEST_F(FrameTest, CancelClosesAtOnceOrAsksFirst) {
    // `EndsOk` and `EndsCancel` are the dialog results when the frame closes without asking.
    enum Outcome { EndsOk, EndsCancel, Asks };
    // Each row shows the frame on `page` with `installSucceeded` taken from the row. For example,
    // `SameVersion` on page 0 ends at once with `IDCANCEL`, but on page 1 it asks. Every
    // successful row ends with `IDOK` without asking, on page 4 or 5.
    struct Case {
        engine::InstalledState state;
        int page;
        bool succeeded;
        Outcome outcome;
    } cases[] = {
        {engine::NotInstalled, 0, false, Asks},
        {engine::NotInstalled, 1, false, Asks},
        {engine::NotInstalled, 4, false, Asks},
        {engine::SameVersion, 0, false, EndsCancel},
        {engine::SameVersion, 1, false, Asks},
        {engine::SameVersion, 3, false, Asks},
        {engine::OlderVersion, 0, false, Asks},
        {engine::OlderVersion, 2, false, Asks},
        {engine::NewerVersion, 0, false, EndsCancel},
        {engine::NewerVersion, 1, false, EndsCancel},
        {engine::NotInstalled, 4, true, EndsOk},
        {engine::SameVersion, 5, true, EndsOk},
        {engine::OlderVersion, 5, true, EndsOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " page " << c.page << " succeeded " << c.succeeded);
        // Rows that do not ask are run once, with No, since no answer is ever read for them.
        for (int answer : {IDNO, IDYES}) {
            if (c.outcome != Asks && answer == IDYES) continue;
            TestContext context;
            context.installedState = c.state;
            context.customMode = true;
            TestFrame frame(context);
            ASSERT_TRUE(Open(frame));
            if (c.page != 0) {
                ASSERT_TRUE(frame.ShowPage(c.page));
            }
            // Set after the frame is open and on its page, so the cancel handler sees the value
            // from the row.
            context.installSucceeded = c.succeeded;

            MessageBoxCapture boxes(answer);
            Click(frame.hwnd(), IDCANCEL);
            if (c.outcome != Asks) {
                EXPECT_TRUE(boxes.boxes().empty());
                EXPECT_TRUE(frame.Ended());
                EXPECT_EQ(frame.EndResult(), c.outcome == EndsOk ? IDOK : IDCANCEL);
                continue;
            }
            ASSERT_EQ(boxes.boxes().size(), 1u);
            const testing_support::ShownBox& box = boxes.boxes()[0];
            EXPECT_EQ(box.text, L"Installation is not complete.\r\n\r\nDo you still confirm exit Installation ?");
            // The masks keep only the button set, the icon and the default button: Yes/No, a
            // question icon, and No as the default.
            EXPECT_EQ(box.type & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK),
                      static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
            if (answer == IDNO) {
                EXPECT_FALSE(frame.Ended());
                EXPECT_EQ(frame.currentPage(), c.page);
            } else {
                EXPECT_TRUE(frame.Ended());
                EXPECT_EQ(frame.EndResult(), IDCANCEL);
            }
        }
    }
}

// The system menu: About entry in the current language, no sizing.
TEST_F(FrameTest, SystemMenuOffersTheAboutBoxAndKeepsTheSize) {
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    // `FALSE` returns the frame's own system menu rather than resetting it to the default copy.
    HMENU menu = ::GetSystemMenu(frame.hwnd(), FALSE);
    ASSERT_NE(menu, nullptr);
    wchar_t text[100] = {};
    ASSERT_GT(::GetMenuStringW(menu, IDM_ABOUT, text, 100, MF_BYCOMMAND), 0);
    EXPECT_STREQ(text, L"&About 'Installer'...");
    // `GetMenuState` returns -1 for a command the menu does not contain, so Maximize and Size have
    // been removed.
    EXPECT_EQ(::GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(::GetMenuState(menu, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));

    ::SendMessageW(frame.hwnd(), WM_SYSCOMMAND, IDM_ABOUT, 0);
    EXPECT_EQ(frame.aboutCalls, 1);
    // From any page.
    ASSERT_TRUE(frame.ShowPage(ui::kProgressPage));
    ::SendMessageW(frame.hwnd(), WM_SYSCOMMAND, IDM_ABOUT | 0x3, 0);
    EXPECT_EQ(frame.aboutCalls, 2);

    // Restore is grey while the frame is not minimised.
    ::EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED);
    ::SendMessageW(frame.hwnd(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
    EXPECT_TRUE(::GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED);

    RECT window{};
    ::GetWindowRect(frame.hwnd(), &window);
    // The frame fixes the maximised size and position to its current window rectangle, so
    // maximising would change neither.
    MINMAXINFO info{};
    ::SendMessageW(frame.hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxSize.x, window.right - window.left);
    EXPECT_EQ(info.ptMaxSize.y, window.bottom - window.top);
    EXPECT_EQ(info.ptMaxPosition.x, window.left);
    EXPECT_EQ(info.ptMaxPosition.y, window.top);
}

// Converts a window's screen rectangle to the parent's client coordinates. A `RECT` is laid out as
// two `POINT`s (top-left, bottom-right), which is what the cast relies on.
RECT ClientRectOf(HWND window, HWND parent) {
    RECT r{};
    ::GetWindowRect(window, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A page that records the relayout it was asked for.
class BigPage : public ui::WizardPage {
public:
    explicit BigPage(engine::InstallContext& context) : ui::WizardPage(IDD_TEST_BIG_PAGE, context) {}
    // Records the call instead of moving controls, so the test can see how often, and by how much,
    // the frame asked for a relayout.
    void Relayout(int dx, int dy) override {
        ++relayouts;
        lastDx = dx;
        lastDy = dy;
    }
    int relayouts = 0;
    // Starts at -1 so that a call with 0 can be told apart from no call.
    int lastDx = -1, lastDy = -1;
};

struct FrameGeometry {
    SIZE window;
    RECT client;
    RECT area;  // the page area: every page fills it
    POINT buttonGap[3];  // bottom-right corner of Back, Next, Cancel to the client's
    RECT line;
    RECT banner;
};

// Takes page 0's rectangle as the page area; the test checks that every page matches it.
FrameGeometry Measure(TestFrame& frame) {
    FrameGeometry g{};
    HWND h = frame.hwnd();
    RECT window{};
    ::GetWindowRect(h, &window);
    g.window = {window.right - window.left, window.bottom - window.top};
    ::GetClientRect(h, &g.client);
    g.area = ClientRectOf(frame.page(0)->hwnd(), h);
    int i = 0;
    for (int id : {IDC_FRAME_BACK, IDOK, IDCANCEL}) {
        const RECT r = ClientRectOf(frame.Item(id), h);
        // The distance from each button's bottom-right corner to the client's bottom-right corner.
        // It stays the same when the buttons are anchored to that corner.
        g.buttonGap[i++] = {g.client.right - r.right, g.client.bottom - r.bottom};
    }
    g.line = ClientRectOf(frame.Item(IDC_FRAME_LINE), h);
    g.banner = ClientRectOf(frame.Item(IDC_FRAME_BANNER_BACKGROUND), h);
    return g;
}

TEST_F(FrameTest, LargerPageGrowsTheFrameByTheDifference) {
    TestFrame plain(context);
    ASSERT_TRUE(Open(plain));
    const FrameGeometry before = Measure(plain);
    // Every page fills the same area, right of the banner, above the line.
    for (int i = 0; i < ui::kPageCount; ++i) {
        const RECT r = ClientRectOf(plain.page(i)->hwnd(), plain.hwnd());
        EXPECT_TRUE(::EqualRect(&r, &before.area)) << "page " << i;
    }
    EXPECT_EQ(before.area.left, before.banner.right);
    EXPECT_EQ(before.area.bottom, before.line.top);
    plain.Destroy();

    TestContext otherContext;
    // Declared before the frame, so it is destroyed after it; the frame only keeps a pointer to
    // it.
    BigPage big(otherContext);
    TestFrame frame(otherContext);
    frame.replacedIndex = ui::kShortcutPage;
    frame.replacement = &big;
    ASSERT_TRUE(Open(frame));
    RECT bigSize{0, 0, TEST_BIG_PAGE_WIDTH, TEST_BIG_PAGE_HEIGHT};
    ::MapDialogRect(big.hwnd(), &bigSize);
    const FrameGeometry after = Measure(frame);

    // The growth is the big page's pixel size minus the old page area. For example, a 500-pixel
    // page in a 400-pixel area gives 100, and the window, the line's width, the line's top and the
    // banner's bottom all move by that much.
    const int dX = bigSize.right - (before.area.right - before.area.left);
    const int dY = bigSize.bottom - (before.area.bottom - before.area.top);
    ASSERT_GT(dX, 0);
    ASSERT_GT(dY, 0);
    EXPECT_EQ(after.window.cx, before.window.cx + dX);
    EXPECT_EQ(after.window.cy, before.window.cy + dY);
    EXPECT_EQ(after.area.right - after.area.left, bigSize.right);
    EXPECT_EQ(after.area.bottom - after.area.top, bigSize.bottom);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(after.buttonGap[i].x, before.buttonGap[i].x) << i;
        EXPECT_EQ(after.buttonGap[i].y, before.buttonGap[i].y) << i;
    }
    EXPECT_EQ(after.line.right - after.line.left, (before.line.right - before.line.left) + dX);
    EXPECT_EQ(after.line.top, before.line.top + dY);
    EXPECT_EQ(after.banner.bottom, before.banner.bottom + dY);
    // The largest page keeps its size; the others grow to it.
    EXPECT_EQ(big.relayouts, 1);
    EXPECT_EQ(big.lastDx, 0);
    EXPECT_EQ(big.lastDy, 0);
    for (int i = 0; i < ui::kPageCount; ++i) {
        const RECT r = ClientRectOf(frame.page(i)->hwnd(), frame.hwnd());
        EXPECT_TRUE(::EqualRect(&r, &after.area)) << "page " << i;
    }
    // A page's controls follow: the mode page's status line keeps its
    // distance from the page's bottom edge.
    HWND mode = frame.page(ui::kModePage)->hwnd();
    const RECT status = ClientRectOf(::GetDlgItem(mode, IDC_STATUS_LINE), mode);
    RECT modeClient{};
    ::GetClientRect(mode, &modeClient);
    // Template: x, y, width, height of the line; width, height of the page
    // (converted one by one, as dialog creation does).
    RECT line{7, 67, 265, 8};
    ::MapDialogRect(mode, &line);
    RECT page{0, 0, 279, 82};
    ::MapDialogRect(mode, &page);
    // The gap to the page's bottom edge is the page height minus (y + height). In dialog units
    // that is 82 − (67 + 8) = 7, but each value is converted separately, so the comparison uses
    // pixels rounded the same way.
    EXPECT_EQ(modeClient.bottom - status.bottom, page.bottom - (line.top + line.bottom));
    EXPECT_EQ(modeClient.right - status.right, page.right - (line.left + line.right));
}

}  // namespace

namespace {

// Tab goes through each page from top to bottom, then Back, Next and Cancel
// (those enabled), and comes round to the first control again.
TEST_F(FrameTest, TabGoesDownThePageThenThroughTheButtons) {
    // Custom mode is set before the pages are shown directly.
    context.customMode = true;
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    for (int page : {ui::kStartPage, ui::kModePage, ui::kFolderPage, ui::kShortcutPage, ui::kProgressPage}) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        ASSERT_TRUE(frame.ShowPage(page));
        // A null control asks for the first tab stop in the dialog.
        HWND first = ::GetNextDlgTabItem(frame.hwnd(), nullptr, FALSE);
        ASSERT_NE(first, nullptr);
        std::vector<HWND> order;
        // The cap of 20 ends the walk if the cycle never returns to the first control.
        for (HWND item = first; item != nullptr && order.size() < 20;) {
            order.push_back(item);
            item = ::GetNextDlgTabItem(frame.hwnd(), item, FALSE);
            if (item == first) break;
        }
        ASSERT_GE(order.size(), 2u);
        // The frame's buttons come last, in the order they stand.
        std::vector<int> buttons;
        for (int id : {IDC_FRAME_BACK, IDOK, IDCANCEL})
            if (Enabled(frame.hwnd(), id)) buttons.push_back(id);
        ASSERT_GE(order.size(), buttons.size());
        const size_t pageItems = order.size() - buttons.size();
        for (size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(order[pageItems + i], frame.Item(buttons[i])) << "button " << buttons[i];
        // Before them, the page's own controls, each below the one before or
        // beside it on its right (an edit and its button share a row).
        RECT previous{};
        for (size_t i = 0; i < pageItems; ++i) {
            // A control may sit in a child window of the page, so its grandparent is accepted as
            // well as its parent.
            EXPECT_EQ(::GetParent(order[i]) == frame.page(page)->hwnd() ||
                          ::GetParent(::GetParent(order[i])) == frame.page(page)->hwnd(),
                      true)
                << "item " << i << " is not on the page";
            RECT r{};
            ::GetWindowRect(order[i], &r);
            // `previous` starts as an empty rectangle, but the first item is never judged against
            // it. "Beside" means it starts above the previous control's bottom edge and at or
            // right of its right edge.
            const bool below = r.top >= previous.top;
            const bool besideOnTheRight = r.top < previous.bottom && r.left >= previous.right;
            if (i > 0) EXPECT_TRUE(below || besideOnTheRight) << "item " << i << " (id " << ::GetDlgCtrlID(order[i]) << ")";
            previous = r;
        }
    }
}

}  // namespace
