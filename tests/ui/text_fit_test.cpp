// Every text of the catalogue fits its control, in every language: each text
// the wizard and the About box show is measured with the control's own font
// and drawing style (DrawTextW with DT_CALCRECT, word-wrapped where the
// control wraps) against the control's client rectangle.

#include "ui_test_support.h"

#include "classlib/strings.h"

#include "engine/install_rules.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "ui/about_dlg.h"
#include "ui/progress_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

using namespace ui_tests;

namespace {

// Room a control's own drawing takes from the text, in pixels at 96 dpi.
constexpr int kPushButtonInset = 4;   // 3-D edge and focus rectangle, each side
// At 120 dpi these scale up, for example the push button inset of 4 pixels becomes 5 through
// Scaled.
constexpr int kCheckMarkRoom = 17;    // the box or circle and the gap after it
constexpr int kGroupCaptionRoom = 16; // the frame line before and after the caption

// Converts a 96-dpi pixel count to the control's display using the vertical dots per inch of its
// device context, falling back to 96 when no context is given; MulDiv(4, 120, 96) gives 5.
int Scaled(HWND control, int pixels) {
    HDC dc = ::GetDC(control);
    const int dpi = dc != nullptr ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != nullptr) ::ReleaseDC(control, dc);
    return ::MulDiv(pixels, dpi, 96);
}

// The room a control gives its text and how it draws it.
struct TextRoom {
    // Width and height start as the control's client rectangle and are reduced by whatever the
    // control draws around its text.
    int width = 0;
    int height = 0;
    // DrawTextW flags that reproduce how the control lays out its text; DT_CALCRECT is always set
    // so drawing only measures.
    UINT format = 0;
};

// Returns how a control lays out its text, or nothing for controls that show no fixed text;
// CheckAll also uses it to decide which children are measured at all.
std::optional<TextRoom> RoomOf(HWND control) {
    wchar_t cls[32] = {};
    ::GetClassNameW(control, cls, 32);
    const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
    RECT client{};
    ::GetClientRect(control, &client);
    // DT_EXPANDTABS is in every format except the group box's, which replaces the whole format
    // below.
    TextRoom room{client.right - client.left, client.bottom - client.top, DT_CALCRECT | DT_EXPANDTABS};
    if (lstrcmpiW(cls, L"Static") == 0) {
        const LONG_PTR type = style & SS_TYPEMASK;
        // Left, centered and right statics wrap at words; the no-wrap and simple kinds stay on one
        // line.
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT)
            room.format |= DT_WORDBREAK;
        else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE)
            room.format |= DT_SINGLELINE;
        else
            return std::nullopt;  // pictures, frames and lines
        // Without SS_NOPREFIX an "&" marks an underline and takes no width, so the flag has to be
        // carried over for the measurement to match what is drawn.
        if ((style & SS_NOPREFIX) != 0) room.format |= DT_NOPREFIX;
        if ((style & SS_EDITCONTROL) != 0) room.format |= DT_EDITCONTROL;
        return room;
    }
    if (lstrcmpiW(cls, L"Button") == 0) {
        // A button wraps only when BS_MULTILINE is set, so a long single-line caption is measured
        // as one line and shows up as too wide.
        room.format |= (style & BS_MULTILINE) != 0 ? DT_WORDBREAK : DT_SINGLELINE;
        switch (style & BS_TYPEMASK) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON:
            // The inset is taken on both sides, so a 75-pixel-wide button at 96 dpi leaves 67
            // pixels for its caption.
            room.width -= 2 * Scaled(control, kPushButtonInset);
            room.height -= 2 * Scaled(control, 2);
            return room;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
        case BS_3STATE:
        case BS_AUTO3STATE:
            // Only the width shrinks, since the box or circle sits beside the text.
            room.width -= Scaled(control, kCheckMarkRoom);
            return room;
        case BS_GROUPBOX:
            room.width -= Scaled(control, kGroupCaptionRoom);
            // A group box caption is drawn on one line in the frame, so the format is replaced
            // outright and loses any word wrap from BS_MULTILINE.
            room.format = DT_CALCRECT | DT_SINGLELINE;
            return room;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;  // edits, lists and bars show no fixed text
}

std::wstring TextOf(HWND control) { return Text(control); }

// What does not fit: the text's size against the room, or nothing.
struct Misfit {
    int needWidth = 0;
    int needHeight = 0;
    TextRoom room;
};

// Lays the text out with the control's font and format and returns the needed size when it exceeds
// the room; an empty text or a control without a room always counts as fitting.
std::optional<Misfit> Measure(HWND control, const std::wstring& text) {
    const std::optional<TextRoom> room = RoomOf(control);
    if (!room || text.empty()) return std::nullopt;
    HDC dc = ::GetDC(control);
    // Without a device context nothing can be measured, so a misfit of -1 by -1 is returned and
    // reported rather than passing unnoticed.
    if (dc == nullptr) return Misfit{-1, -1, *room};
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    // A control without a font set reports none through WM_GETFONT, so the system font stands in
    // for it.
    HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(SYSTEM_FONT));
    // Starting with the room's width and zero height makes DT_CALCRECT with DT_WORDBREAK grow the
    // bottom to the wrapped height, while a single line grows the right edge to its full width.
    RECT need{0, 0, room->width, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, room->format);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    const int width = need.right - need.left;
    const int height = need.bottom - need.top;
    // Both dimensions must fit; a wrapped text can be narrow enough yet too tall, as a status line
    // cut to 5 pixels shows.
    if (width <= room->width && height <= room->height) return std::nullopt;
    return Misfit{width, height, *room};
}

// The message a control shows, for the report.
std::wstring MessageOf(UINT dialog, int control, engine::InstalledState state) {
    // Names the catalogue message a control shows so a failure line tells a translator what to
    // shorten; unknown controls fall back to "template text".
    switch (dialog) {
    case IDD_INSTALL_FRAME:
        if (control == IDOK) return L"message 6 or 7 (Next, Install)";
        if (control == IDC_FRAME_BACK) return L"message 5 (Back)";
        if (control == IDCANCEL) return L"message 2 or 4 (Cancel, Exit)";
        break;
    case IDD_PAGE_START:
        if (control == IDC_LANGUAGE_LABEL) return L"message 14";
        if (control == IDC_LEGAL_NOTICE) return L"message 109";
        // Only the start page's information and status lines change with the installed state, so
        // only they look at it.
        if (control == IDC_INFORMATION) {
            switch (state) {
            case engine::SameVersion: return L"messages 102 and 104";
            case engine::OlderVersion: return L"message 101";
            case engine::NewerVersion: return L"messages 100 and 103";
            default: return L"message 100";
            }
        }
        if (control == IDC_STATUS_LINE) {
            switch (state) {
            case engine::SameVersion: return L"message 105";
            case engine::NewerVersion: return L"message 107";
            default: return L"message 106";
            }
        }
        break;
    case IDD_PAGE_MODE:
        if (control == IDC_MODE_GROUP) return L"message 15";
        if (control == IDC_QUICK_RADIO) return L"message 16";
        if (control == IDC_CUSTOM_RADIO) return L"message 17";
        if (control == IDC_STATUS_LINE) return L"message 106";
        break;
    case IDD_PAGE_PATH:
        if (control == IDC_PATH_GROUP) return L"message 10";
        if (control == IDC_PATH_INSTRUCTION) return L"message 111";
        if (control == IDC_BROWSE) return L"message 8";
        if (control == IDC_STATUS_LINE) return L"message 106";
        break;
    case IDD_PAGE_SHORTCUT:
        if (control == IDC_SHORTCUT_GROUP) return L"message 9";
        if (control == IDC_MENU_CHECK) return L"message 112";
        if (control == IDC_BROWSE) return L"message 8";
        if (control == IDC_DESKTOP_CHECK) return L"message 113";
        if (control == IDC_STATUS_LINE) return L"message 106";
        break;
    case IDD_PAGE_INSTALL:
        if (control == ui::CDlgInstall::kStatusId) return L"status of the progress page (messages 106, 108, 114 to 121)";
        break;
    case IDD_PAGE_END:
        if (control == IDC_INFORMATION) return L"message 120";
        if (control == IDC_STATUS_LINE) return L"message 107";
        break;
    // Every About box control but its button is described as About box text.
    case IDD_ABOUT:
        if (control == IDOK) return L"message 1";
        return L"text of the About box";
    default:
        break;
    }
    return L"template text";
}

const wchar_t* StateName(engine::InstalledState state) {
    switch (state) {
    case engine::SameVersion: return L"same version installed";
    case engine::OlderVersion: return L"older version installed";
    case engine::NewerVersion: return L"newer version installed";
    default: return L"nothing installed";
    }
}

// Converts to UTF-8 for the gtest report: the first call gets the byte count, the second fills the
// string; an empty text yields 0 and an empty string.
std::string Narrow(const std::wstring& text) {
    std::string out;
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    out.resize(static_cast<size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

// Collects what does not fit, one line each.
class FitReport {
public:
    // Counts every call, fitting or not, and adds one report line only when the text does not fit.
    void Check(lang::LanguageIndex language, engine::InstalledState state, UINT dialog, HWND control,
               const std::wstring& text) {
        ++measured_;
        const std::optional<Misfit> misfit = Measure(control, text);
        if (!misfit) return;
        std::ostringstream line;
        // A line names language index and LANGID, the message, control and dialog ids, the
        // installed state, the text and both sizes; the test that shrinks controls searches these
        // parts.
        line << "language " << language << " (LANGID " << lang::LanguageIdOf(language) << "), "
             << Narrow(MessageOf(dialog, ::GetDlgCtrlID(control), state)) << ", control "
             << ::GetDlgCtrlID(control) << " of dialog " << dialog << " (" << Narrow(StateName(state))
             << "): \"" << Narrow(text) << "\" needs " << misfit->needWidth << "x" << misfit->needHeight
             << " px, the control gives " << misfit->room.width << "x" << misfit->room.height;
        lines_.push_back(line.str());
    }
    // Every control of a dialog that shows a text.
    void CheckAll(lang::LanguageIndex language, engine::InstalledState state, UINT dialog, HWND window) {
        // Reads each child's current text, so texts have to be set before the call, as
        // CheckEverything does after RefreshTexts.
        for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
            if (RoomOf(child)) Check(language, state, dialog, child, TextOf(child));
    }
    const std::vector<std::string>& lines() const { return lines_; }
    int measured() const { return measured_; }
    std::string Joined() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

private:
    std::vector<std::string> lines_;
    int measured_ = 0;
};

// Indexed like the frame's pages, so entry i is the dialog id reported for frame.page(i); the
// order has to follow the page indices.
constexpr UINT kPageTemplates[ui::kPageCount] = {IDD_PAGE_START,    IDD_PAGE_MODE,    IDD_PAGE_PATH,
                                                 IDD_PAGE_SHORTCUT, IDD_PAGE_INSTALL, IDD_PAGE_END};

class TextFitTest : public ::testing::Test {
protected:
    void SetUp() override { lang::SetLanguage(lang::kEnglish); }
    void TearDown() override { lang::SetLanguage(lang::kEnglish); }
};

// The start page in one language and installed state; with nothing installed
// also every other page, the frame's buttons in each of their captions, the
// progress page's status texts and the About box.
void CheckEverything(FitReport& report, TestFrame& frame, TestContext& context, lang::LanguageIndex language,
                     engine::InstalledState state) {
    // The language is set before the page is shown and its texts refreshed, so every control holds
    // this language's texts when measured.
    lang::SetLanguage(language);
    // Reset so the frame and the start page show their captions as before any installation.
    context.installSucceeded = false;
    frame.ShowPage(ui::kStartPage);
    frame.RefreshTexts();
    report.CheckAll(language, state, IDD_INSTALL_FRAME, frame.hwnd());
    report.CheckAll(language, state, IDD_PAGE_START, frame.page(ui::kStartPage)->hwnd());
    // Only the start page's texts depend on what is installed.
    if (state != engine::NotInstalled) return;
    for (int i = 1; i < ui::kPageCount; ++i) report.CheckAll(language, state, kPageTemplates[i], frame.page(i)->hwnd());

    // The progress page before the installation (Install), its status texts
    // while it runs and after it, and the finish page after a success (Exit).
    frame.ShowPage(ui::kProgressPage);
    report.CheckAll(language, state, IDD_INSTALL_FRAME, frame.hwnd());
    HWND status = ::GetDlgItem(frame.page(ui::kProgressPage)->hwnd(), ui::CDlgInstall::kStatusId);
    // A real error text is put into the failure message so its measured length is close to what a
    // user would see.
    const std::wstring failure =
        engine::ErrorCodeText(std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
    for (const std::wstring& text :
         {lang::FormatMessageText(MSG_PREPARING, {}), lang::FormatMessageText(MSG_CREATING_SHORTCUTS, {}),
          lang::FormatMessageText(MSG_WRITING_REGISTRY, {}), lang::FormatMessageText(MSG_WRITING_INSTALLATION_DATA, {}),
          lang::FormatMessageText(MSG_INSTALLATION_FAILED, {failure}),
          lang::FormatMessageText(MSG_INSTALLATION_CANCELLED, {}),
          lang::FormatMessageText(MSG_CLICK_NEXT, {lang::LoadMessage(MSG_NEXT)})}) {
        ::SetWindowTextW(status, text.c_str());
        // The status text is set on the control and measured directly, since those texts only
        // appear while the installation runs.
        report.Check(language, state, IDD_PAGE_INSTALL, status, text);
    }
    // A successful installation is simulated so the finish page and the frame's button show their
    // after-success texts; showing the progress page first follows the wizard's order.
    context.installSucceeded = true;
    frame.ShowPage(ui::kProgressPage);
    frame.ShowPage(ui::kFinishPage);
    report.CheckAll(language, state, IDD_INSTALL_FRAME, frame.hwnd());
    report.CheckAll(language, state, IDD_PAGE_END, frame.page(ui::kFinishPage)->hwnd());
    // Cleared again so the next language starts with nothing installed yet.
    context.installSucceeded = false;

    ui::CAboutDlg about;
    // When the About box cannot be created its texts are not measured for this language.
    if (about.Create(frame.hwnd())) {
        report.CheckAll(language, state, IDD_ABOUT, about.hwnd());
        ::DestroyWindow(about.hwnd());
    }
}

TEST_F(TextFitTest, EveryTextFitsInEveryLanguage) {
    FitReport report;
    // Each installed state gets its own frame, because the state is read when the frame opens.
    for (engine::InstalledState state :
         {engine::NotInstalled, engine::SameVersion, engine::OlderVersion, engine::NewerVersion}) {
        TestContext context;
        context.installedState = state;
        // Older installations get one version text and the other states another; it shows up only
        // where the start page names the installed version.
        context.installedVersionText = state == engine::OlderVersion ? L"6.5.3.0" : L"7.0.12.3";
        context.customMode = true;
        TestFrame frame(context);
        ASSERT_TRUE(Open(frame));
        // Every language in the catalogue is measured, including those the start page list does
        // not offer.
        for (lang::LanguageIndex language = 0; language < lang::kLanguageCount; ++language)
            CheckEverything(report, frame, context, language, state);
    }
    // Guards against a walk that measured nothing and would pass with no misfits.
    EXPECT_GT(report.measured(), 0);
    EXPECT_TRUE(report.lines().empty()) << report.lines().size() << " texts do not fit:\n" << report.Joined();
}

// The languages without texts of their own show English, so their few own
// words are never shown; measured anyway on the frame's buttons, composed as
// the frame composes them, in case such a language gets its texts.
TEST_F(TextFitTest, OwnButtonWordsOfEveryBlockFitTheFrameButtons) {
    TestContext context;
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    FitReport report;
    for (lang::LanguageIndex language = 0; language < lang::kLanguageCount; ++language) {
        // Each language has its own block of strings starting at this base, and a message id is
        // added to it.
        const unsigned base = lang::BlockBaseOf(language);
        auto own = [&](unsigned m) {
            std::wstring text;
            // A missing string or the untranslated marker gives an empty text, which Measure
            // counts as fitting, so only words a language really has are checked.
            if (!qcl::TryLoadString(base + m, text) || text == lang::kUntranslated) return std::wstring();
            return text;
        };
        const struct {
            int button;
            std::wstring text;
        } captions[] = {
            {IDOK, own(MSG_NEXT).empty() ? L"" : own(MSG_NEXT) + L"  >"},
            {IDOK, own(MSG_INSTALL)},
            {IDC_FRAME_BACK, own(MSG_BACK).empty() ? L"" : L"<  " + own(MSG_BACK)},
            {IDCANCEL, own(MSG_CANCEL)},
            {IDCANCEL, own(MSG_EXIT)},
        };
        // Each caption is measured against the button's own size and font, whatever caption the
        // button shows at that moment.
        for (const auto& caption : captions)
            report.Check(language, engine::NotInstalled, IDD_INSTALL_FRAME, ::GetDlgItem(frame.hwnd(), caption.button),
                         caption.text);
    }
    EXPECT_TRUE(report.lines().empty()) << report.Joined();
}

// The measurement finds a control made too small: a shrunken button, a
// status line lowered to half a line and a check box cut short.
TEST_F(TextFitTest, ControlMadeTooSmallIsReported) {
    TestContext context;
    context.customMode = true;
    TestFrame frame(context);
    ASSERT_TRUE(Open(frame));
    // German texts are longer than English in these controls, so shrinking by a little already
    // makes them overflow.
    lang::SetLanguage(lang::kGerman);
    frame.RefreshTexts();
    const struct {
        int page;
        UINT dialog;
        int control;
        int width;
        int height;
        const char* message;
    } cases[] = {
        {ui::kFolderPage, IDD_PAGE_PATH, IDC_BROWSE, 24, -1, "message 8"},
        {ui::kModePage, IDD_PAGE_MODE, IDC_STATUS_LINE, -1, 5, "message 106"},
        {ui::kShortcutPage, IDD_PAGE_SHORTCUT, IDC_DESKTOP_CHECK, 60, -1, "message 113"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        HWND page = frame.page(c.page)->hwnd();
        HWND control = ::GetDlgItem(page, c.control);
        ASSERT_NE(control, nullptr);
        FitReport before;
        before.CheckAll(lang::kGerman, engine::NotInstalled, c.dialog, page);
        // The page has to fit before the change, otherwise the single misfit expected below could
        // come from something else.
        EXPECT_TRUE(before.lines().empty()) << before.Joined();

        RECT r{};
        ::GetClientRect(control, &r);
        ::SetWindowPos(control, nullptr, 0, 0, c.width >= 0 ? c.width : r.right, c.height >= 0 ? c.height : r.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        FitReport after;
        after.CheckAll(lang::kGerman, engine::NotInstalled, c.dialog, page);
        // Exactly one line proves the measurement blames only the shrunken control and none of its
        // neighbours.
        ASSERT_EQ(after.lines().size(), 1u) << after.Joined();
        const std::string& line = after.lines()[0];
        EXPECT_NE(line.find("language 2 (LANGID 1031)"), std::string::npos) << line;
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
        EXPECT_NE(line.find("control " + std::to_string(c.control)), std::string::npos) << line;
    }
}

}  // namespace
