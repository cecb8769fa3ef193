// The picker through the shell's real folder dialog: the test's thread runs
// the dialog as the pages do, a second thread watches and drives it with
// window messages and reports what it saw.

#include "lang/catalogue.h"
#include "res/resource_ids.h"
#include "ui/dlg_path.h"
#include "ui/folder_picker.h"
#include "ui/folder_rules.h"
#include "winutil/paths.h"
#include "winutil/system_error.h"

#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using testing_support::TempFolder;
using testing_support::WaitUntil;

namespace {

// The folder name the install picker appends to a clicked folder unless that folder already ends
// with it.
const std::wstring kProduct = L"Sawline 6";
// The dialog shows this text in a Static control; the tests find that control by this exact text.
const std::wstring kTitle = L"Choose the folder of Sawline 6";

// Class names longer than 63 characters are cut off; the classes compared here are short.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A null window gives a readable placeholder instead of an empty string, so a failing expectation
// shows that no window was found. The resize trims the buffer to the count GetWindowTextW actually
// copied.
std::wstring TextOf(HWND window) {
    if (window == nullptr) return L"<no window>";
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(::GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// A visible dialog of `thread` owned by `owner` (any owner when null).
HWND FindOwnedDialog(DWORD thread, HWND owner) {
    // EnumThreadWindows lists only the thread's top-level windows. The first visible "#32770"
    // dialog that matches the owner is taken, and the enumeration stops there.
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    ::EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (ClassOf(window) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
            if (s->owner != nullptr && ::GetWindow(window, GW_OWNER) != s->owner) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ChildOfClass(HWND parent, const wchar_t* className) {
    return ::FindWindowExW(parent, nullptr, className, nullptr);
}

// Wine's folder dialog ignores BFFM_SETEXPANDED.
bool RunningUnderWine() {
    // Wine is recognised by ntdll exporting wine_get_version.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::wstring SpecialFolder(int csidl) {
    // SHGetSpecialFolderPathW is called with FALSE, so no folder is created. On failure the zeroed
    // buffer yields an empty string.
    wchar_t buffer[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE);
    return buffer;
}

// Drives the folder dialog of the thread `uiThread` from another thread.
class DialogDriver {
public:
    // The driver runs on a thread other than the dialog's. Every SendMessageW it makes waits until
    // the UI thread's modal loop has handled the message.
    DialogDriver(DWORD uiThread, HWND owner) : uiThread_(uiThread), owner_(owner) {}

    bool WaitForDialog() {
        // The found dialog is stored in dialog_, and every other member works on it, so this has
        // to succeed first.
        return WaitUntil([&] { return (dialog_ = FindOwnedDialog(uiThread_, owner_)) != nullptr; });
    }
    HWND dialog() const { return dialog_; }
    HWND edit() const { return ChildOfClass(dialog_, L"Edit"); }
    bool DialogOpen() const { return ::IsWindow(dialog_) != FALSE; }

    // The edit line's text once it equals `expected`, else its last text.
    std::wstring WaitForEditText(const std::wstring& expected) {
        std::wstring text;
        // The wait is capped at 15 seconds. On timeout the last text read is returned, so the
        // expectation shows what the dialog proposed instead.
        WaitUntil([&] { return (text = TextOf(edit())) == expected; }, 15000);
        return text;
    }
    HWND tree() const { return ChildOfClass(dialog_, WC_TREEVIEWW); }
    HTREEITEM Next(HTREEITEM item, UINT relation) const {
        return reinterpret_cast<HTREEITEM>(
            ::SendMessageW(tree(), TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }
    // TVGN_CARET with no item gives the tree's current selection.
    HTREEITEM SelectedItem() const { return Next(nullptr, TVGN_CARET); }
    std::wstring ItemText(HTREEITEM item) const {
        wchar_t text[MAX_PATH] = {};
        TVITEMW info = {};
        info.mask = TVIF_TEXT;
        info.hItem = item;
        info.pszText = text;
        info.cchTextMax = MAX_PATH;
        // A null item gives an empty text without sending anything.
        if (item == nullptr || !::SendMessageW(tree(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&info))) return {};
        return text;
    }
    std::wstring SelectedItemText() const { return ItemText(SelectedItem()); }
    // The selected item's first sub-folder once the item is open; empty
    // while it is closed.
    std::wstring OpenSelectionFirstChild() const {
        HTREEITEM item = SelectedItem();
        // The state is masked to TVIS_EXPANDED, so only the open/closed bit is looked at.
        const auto state = ::SendMessageW(tree(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED);
        if (item == nullptr || (state & TVIS_EXPANDED) == 0) return {};
        return ItemText(Next(item, TVGN_CHILD));
    }
    // The item below `item` reached through the sub-folders `names`, opening
    // each on the way as a click on its button would; null when one is
    // missing.
    HTREEITEM Below(HTREEITEM item, std::initializer_list<const wchar_t*> names) const {
        // An empty list of names returns the item itself. Names are matched against the displayed
        // text exactly, and the first sibling with that text is taken.
        for (const wchar_t* name : names) {
            ::SendMessageW(tree(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
            HTREEITEM child = Next(item, TVGN_CHILD);
            while (child != nullptr && ItemText(child) != name) child = Next(child, TVGN_NEXT);
            if (child == nullptr) return nullptr;
            item = child;
        }
        return item;
    }
    // Dialog item IDOK is the dialog's OK button.
    bool OkEnabled() { return ::IsWindowEnabled(::GetDlgItem(dialog_, IDOK)) != FALSE; }

    // A click on a folder of the tree. (Selecting by path would meet Wine's
    // lookup by last access time while other programs change the folders
    // on the way.)
    void Click(HTREEITEM item) {
        ::SendMessageW(tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    }
    // With wParam FALSE, BFFM_SETSELECTIONW takes an item identifier list, not a path.
    void Select(PCIDLIST_ABSOLUTE item) {
        ::SendMessageW(dialog_, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(item));
    }
    void Type(const std::wstring& text) {
        ::SendMessageW(edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Both OK and Cancel are posted, not sent. OK can open a refusal box with its own modal loop,
    // and a sent message would hold this thread until that box closed, when this thread is the one
    // that must answer it.
    void ClickOk() { ::PostMessageW(::GetDlgItem(dialog_, IDOK), BM_CLICK, 0, 0); }
    void Cancel() { ::PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0); }
    bool WaitUntilClosed() {
        // Uses WaitUntil's default limit of 30 seconds.
        return WaitUntil([&] { return !DialogOpen(); });
    }

    // A message box owned by `owner`: its text, after which it is closed.
    // Empty when none came.
    std::wstring AnswerBox(HWND owner) {
        // The box must not be the folder dialog itself: with a null owner, FindOwnedDialog could
        // return that dialog first.
        HWND box = nullptr;
        if (!WaitUntil([&] {
                box = FindOwnedDialog(uiThread_, owner);
                return box != nullptr && box != dialog_;
            }, 15000)) {
            return {};
        }
        std::wstring text = TextOf(::GetDlgItem(box, 0xFFFF));
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        // The driver waits until the box is gone, so whatever it checks next sees the dialog after
        // the answer.
        WaitUntil([&] { return !::IsWindow(box); }, 15000);
        // A box that came without text gets a placeholder, so it differs from the empty result
        // that means no box came.
        return text.empty() ? L"<box without text>" : text;
    }

    // Whatever happened, the dialog does not outlive the test.
    void CloseLeftovers() {
        // Not found under the expected owner: whatever dialog the thread shows.
        if (dialog_ == nullptr) dialog_ = FindOwnedDialog(uiThread_, nullptr);
        // Only a dialog that still exists is cancelled, which lets the modal loop on the UI thread
        // end and browse return.
        if (dialog_ != nullptr && DialogOpen()) {
            // A box still open would hold the dialog: answer it first.
            if (HWND box = FindOwnedDialog(uiThread_, dialog_)) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            Cancel();
        }
    }

private:
    DWORD uiThread_;
    HWND owner_;
    // Null until WaitForDialog or CloseLeftovers finds the dialog.
    HWND dialog_ = nullptr;
};

// A captioned top-level window standing in for the wizard's frame.
class OwnerWindow {
public:
    // A STATIC window with WS_OVERLAPPEDWINDOW gives a visible, captioned top-level window on the
    // creating thread. window_ is null if creation fails.
    OwnerWindow()
        : window_(::CreateWindowExW(0, L"STATIC", L"Picker test frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                    400, 300, nullptr, nullptr, nullptr, nullptr)) {}
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    ~OwnerWindow() {
        if (window_ != nullptr) ::DestroyWindow(window_);
    }
    HWND get() const { return window_; }

private:
    HWND window_;
};

// Runs `browse` on this thread (the dialog's modal loop) while `drive`
// works the dialog from a second thread.
std::wstring RunPicker(const std::function<std::wstring(HWND owner)>& browse,
                       const std::function<void(DialogDriver&)>& drive) {
    OwnerWindow owner;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_NE(owner.get(), nullptr);
    DialogDriver driver(::GetCurrentThreadId(), owner.get());
    // The worker starts before browse, because browse blocks in the dialog's modal loop until the
    // dialog closes. CloseLeftovers runs even when drive stopped early or no dialog was seen, so
    // browse still returns and join cannot hang.
    std::thread worker([&] {
        if (driver.WaitForDialog()) drive(driver);
        driver.CloseLeftovers();
    });
    std::wstring result = browse(owner.get());
    // The owner window outlives the worker: it is destroyed only after join, when the function
    // returns.
    worker.join();
    return result;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    // Characters outside ASCII become '?'; the result only serves failure messages.
    for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

// Last read a day ago, last changed now.
void LastReadADayAgo(const std::wstring& folder) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. FILE_WRITE_ATTRIBUTES is
    // enough for SetFileTime.
    winutil::FileHandle handle(::CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(handle) << Narrow(folder);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER past;
    past.LowPart = now.dwLowDateTime;
    past.HighPart = now.dwHighDateTime;
    // FILETIME counts 100 ns units, so a day is 86400 s × 10^7 = 864,000,000,000 units. The ull
    // suffix keeps the product in 64 bits.
    past.QuadPart -= 24ull * 3600 * 10000000;
    FILETIME read = {past.LowPart, past.HighPart};
    // A null creation time leaves it unchanged. Only the last access (a day ago) and last write
    // (now) are set.
    ASSERT_TRUE(::SetFileTime(handle.get(), nullptr, &read, &now)) << Narrow(folder);
}

class FolderPickerDialog : public testing::Test {
protected:
    // The thread joins a single-threaded apartment, which the shell's dialog needs; a
    // multithreaded one makes the picker fail, as the COM failure test shows. The quoted-name
    // maker folder is deliberately not created.
    void SetUp() override {
        ::CoInitialize(nullptr);
        for (const wchar_t* name : {L"Apps", L"Apps\\Sawline 6", L"Other"}) {
            ::CreateDirectoryW((temp_ / name).c_str(), nullptr);
        }
        // Wine's dialog finds a folder in its tree by the whole item
        // identifier, last access time included, and its own first listing
        // of a folder read less recently than it was changed moves that
        // time. The folders on the start path are left in that state: the
        // picker reads them before the dialog opens, so that its selection
        // by path still finds them.
        for (const std::wstring& folder : {temp_.path(), temp_ / L"Apps", temp_ / L"Apps\\Sawline 6"}) {
            LastReadADayAgo(folder);
        }
    }
    // Balances the CoInitialize of SetUp for each test.
    void TearDown() override { ::CoUninitialize(); }

    std::wstring InstallPicker(HWND owner, const std::wstring& initial, const std::wstring& subfolder = kProduct) {
        return ui::BrowseInstallFolder(owner, initial, subfolder, kTitle);
    }

    // Created before SetUp and removed after TearDown, with all the folders the tests add inside
    // it.
    TempFolder temp_;
};

TEST_F(FolderPickerDialog, EditLineProposesTheClickedFolderWithTheProductFolder) {
    // Only the Apps part of this path exists, so Apps is the deepest existing folder, and the
    // dialog must open on it.
    const std::wstring initial = temp_ / L"Apps\\Quillon & Ferris\\Sawline 6";
    struct Seen {
        std::wstring atOpen, selectedAtOpen, openedAtOpen, title;
        bool editVisible = false;
        std::vector<std::pair<std::wstring, std::wstring>> proposals;  // expected, shown
    } seen;
    struct Click {
        // The names lead from the temporary folder's tree item, the parent of Apps, down to the
        // folder to click.
        std::initializer_list<const wchar_t*> below;  // the sub-folders of the fixture
        std::wstring expected;
    };
    // Clicking Other appends the product folder. Apps with the product folder already ends with
    // it, so nothing is appended. An empty list clicks the temporary folder itself. Other comes
    // last again so the final proposal, the one OK returns, names a folder that does not exist.
    const Click clicks[] = {
        {{L"Other"}, temp_ / L"Other\\Sawline 6"},
        {{L"Apps", L"Sawline 6"}, temp_ / L"Apps\\Sawline 6"},  // already ends with it
        {{}, temp_ / L"Sawline 6"},
        {{L"Other"}, temp_ / L"Other\\Sawline 6"},
    };
    const std::wstring result = RunPicker([&](HWND owner) { return InstallPicker(owner, initial); },
                                          [&](DialogDriver& d) {
                                              seen.atOpen = d.WaitForEditText(initial);
                                              seen.selectedAtOpen = d.SelectedItemText();
                                              seen.openedAtOpen = d.OpenSelectionFirstChild();
                                              seen.editVisible = ::IsWindowVisible(d.edit()) != FALSE;
                                              seen.title = TextOf(::FindWindowExW(d.dialog(), nullptr, L"Static", kTitle.c_str()));
                                              // The parent of the Apps item selected at open is
                                              // the temporary folder's item.
                                              HTREEITEM fixture = d.Next(d.SelectedItem(), TVGN_PARENT);
                                              for (const auto& click : clicks) {
                                                  HTREEITEM item = d.Below(fixture, click.below);
                                                  // A folder missing from the tree ends the clicks.
                                                  // The size check on the proposals then reports it.
                                                  if (item == nullptr) break;
                                                  d.Click(item);
                                                  seen.proposals.emplace_back(click.expected,
                                                                              d.WaitForEditText(click.expected));
                                              }
                                              d.ClickOk();
                                              d.WaitUntilClosed();
                                          });
    // The dialog opens on the deepest existing folder and proposes the
    // page's folder as it was.
    EXPECT_EQ(seen.atOpen, initial);
    EXPECT_EQ(seen.selectedAtOpen, L"Apps");
    // Wine ignores BFFM_SETEXPANDED, so there the selected folder need not be open.
    if (!RunningUnderWine()) {
        EXPECT_EQ(seen.openedAtOpen, L"Sawline 6") << "the selected folder is open";
    }
    EXPECT_TRUE(seen.editVisible);
    EXPECT_EQ(seen.title, kTitle);
    // ASSERT stops here, so the loop below never pairs proposals with the wrong clicks.
    ASSERT_EQ(seen.proposals.size(), std::size(clicks)) << "a folder missing in the tree";
    for (const auto& [expected, shown] : seen.proposals) EXPECT_EQ(shown, expected);
    // OK on a proposal that does not exist yet returns it, creating nothing.
    EXPECT_EQ(result, temp_ / L"Other\\Sawline 6");
    // The returned path must not have been created by the dialog or the picker.
    EXPECT_FALSE(::PathIsDirectoryW((temp_ / L"Other\\Sawline 6").c_str()));
}

TEST_F(FolderPickerDialog, OkAtOnceKeepsTheFolderAndCancelGivesNothing) {
    struct Case {
        std::wstring initial;
        std::wstring shown;  // the proposal at open
        bool ok;
    };
    const std::wstring qfProduct = temp_ / L"Apps\\Quillon & Ferris\\Sawline 6";
    // An initial path that does not exist, or that already ends with the product folder, is
    // proposed unchanged. An existing folder without it, Other, gets it appended. Cancel must
    // return an empty string whatever was proposed.
    const Case cases[] = {
        // A folder not created yet keeps its maker folder.
        {qfProduct, qfProduct, true},
        {temp_ / L"Apps\\Sawline 6", temp_ / L"Apps\\Sawline 6", true},
        {temp_ / L"Other", temp_ / L"Other\\Sawline 6", true},
        {qfProduct, qfProduct, false},
        {temp_ / L"Other", temp_ / L"Other\\Sawline 6", false},
    };
    for (const auto& c : cases) {
        std::wstring shown;
        const std::wstring result = RunPicker([&](HWND owner) { return InstallPicker(owner, c.initial); },
                                              [&](DialogDriver& d) {
                                                  shown = d.WaitForEditText(c.shown);
                                                  if (c.ok) d.ClickOk();
                                                  else d.Cancel();
                                                  d.WaitUntilClosed();
                                              });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(result, c.ok ? c.shown : L"") << Narrow(c.initial) << (c.ok ? " OK" : " Cancel");
    }
}

// Browse on the folder page opens the shell's dialog on the page's folder;
// OK stores the proposal (a folder not made yet), Cancel changes nothing.
TEST_F(FolderPickerDialog, FolderPageBrowseOpensTheDialogAndStoresTheChoice) {
    // The page proposes the catalogue's product folder name, not kProduct, so the expected
    // proposal is built from lang::ProductFolderName.
    const std::wstring proposal = temp_ / (L"Other\\" + lang::ProductFolderName());
    for (const bool ok : {true, false}) {
        ui_tests::TestContext context;
        context.installFolder = temp_ / L"Other";
        std::wstring shown;
        const std::wstring stored = RunPicker(
            [&](HWND owner) {
                // The page is created on this thread, and the dialog's modal loop runs inside the
                // Browse click. The folder is therefore read only after the dialog has closed.
                ui::CDlgPath page(context);
                if (!page.Create(owner)) return std::wstring(L"<no page>");
                page.UpdateData(false);
                ui_tests::Click(page.hwnd(), IDC_BROWSE);
                return context.installFolder;
            },
            [&](DialogDriver& d) {
                shown = d.WaitForEditText(proposal);
                if (ok) d.ClickOk();
                else d.Cancel();
                d.WaitUntilClosed();
            });
        EXPECT_EQ(shown, proposal);
        EXPECT_EQ(stored, ok ? proposal : temp_ / L"Other") << (ok ? "OK" : "Cancel");
        // Neither OK nor Cancel may create the proposed folder.
        EXPECT_FALSE(::PathIsDirectoryW(proposal.c_str()));
    }
}

TEST_F(FolderPickerDialog, WithoutOwnerTheActiveFrameOwnsTheDialog) {
    bool found = false;
    const std::wstring result = RunPicker(
        [&](HWND owner) {
            ::SetActiveWindow(owner);
            // No owner is passed, so the picker must find one itself. The driver looks only for a
            // dialog owned by the frame made active just before.
            return InstallPicker(nullptr, temp_ / L"Other");
        },
        [&](DialogDriver& d) {
            found = true;  // the driver only runs once the frame's dialog is there
            d.Cancel();
            d.WaitUntilClosed();
        });
    // When the dialog had another owner, drive never ran; CloseLeftovers still cancelled the
    // dialog, so the result is empty and only this expectation fails.
    EXPECT_TRUE(found) << "no dialog owned by the active frame";
    EXPECT_EQ(result, L"");
}

TEST_F(FolderPickerDialog, TypedPathIsCheckedAndRefusalKeepsTheDialogOpen) {
    struct Refusal {
        std::wstring text;
        std::error_code error;
    };
    // Two names with wildcard characters and one path longer than MAX_PATH. Each must be refused
    // with a box whose text is the system message for the error code given here.
    const Refusal refusals[] = {
        {temp_ / L"Apps\\Sawline*", winutil::Win32ErrorCode(ERROR_BAD_PATHNAME)},
        {temp_ / L"Apps\\Saw?line 6", winutil::Win32ErrorCode(ERROR_BAD_PATHNAME)},
        {L"C:\\" + std::wstring(260, L'x'), winutil::HresultCode(static_cast<HRESULT>(0x800700CE))},
    };
    const std::wstring typed = temp_ / L"Typed\\Sawline 6";
    std::vector<std::pair<std::wstring, bool>> seen;  // box text, dialog still open
    const std::wstring result = RunPicker([&](HWND owner) { return InstallPicker(owner, temp_ / L"Apps"); },
                                          [&](DialogDriver& d) {
                                              // Waiting for the Apps proposal makes sure the
                                              // dialog is ready before any text is typed.
                                              d.WaitForEditText(temp_ / L"Apps\\Sawline 6");
                                              for (const auto& r : refusals) {
                                                  d.Type(r.text);
                                                  d.ClickOk();
                                                  // Each refusal's box is answered before the next
                                                  // name is typed, and the dialog must still be open
                                                  // after it.
                                                  std::wstring box = d.AnswerBox(d.dialog());
                                                  seen.emplace_back(box, d.DialogOpen());
                                              }
                                              // Leading spaces, a trailing backslash and a
                                              // trailing space are added. The result must equal
                                              // the plain path, so the picker trims all of them.
                                              d.Type(L"  " + typed + L"\\ ");
                                              d.ClickOk();
                                              d.WaitUntilClosed();
                                          });
    ASSERT_EQ(seen.size(), std::size(refusals));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, winutil::SystemErrorText(refusals[i].error)) << Narrow(refusals[i].text);
        EXPECT_TRUE(seen[i].second) << "dialog closed after " << Narrow(refusals[i].text);
    }
    EXPECT_EQ(result, typed);
}

TEST_F(FolderPickerDialog, WithoutSuggestionThereIsNoEditLineAndOkFollowsTheSelection) {
    // CSIDL_DRIVES is the computer item, which lies outside the file system. The CoTaskMemory
    // wrapper frees the identifier list.
    winutil::CoTaskMemory<ITEMIDLIST> computer;
    ASSERT_TRUE(SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, computer.put())));
    struct Seen {
        // Each field starts at the opposite of the expected value, so a step the driver never
        // reached fails.
        bool editVisible = true;
        bool okOnFolder = false, okOnComputer = true, okBack = false;
    } seen;
    // A product folder name containing a wildcard is passed. In this case the test expects no edit
    // line, and OK then follows the tree's selection.
    const std::wstring result = RunPicker(
        [&](HWND owner) { return InstallPicker(owner, temp_ / L"Apps", L"Saw*line"); },
        [&](DialogDriver& d) {
            // There is no edit text to wait on, so the driver waits for the selection to settle on
            // Apps.
            WaitUntil([&] { return d.SelectedItemText() == L"Apps"; }, 15000);
            seen.editVisible = ::IsWindowVisible(d.edit()) != FALSE;
            HTREEITEM apps = d.SelectedItem();
            d.Click(d.Below(d.Next(apps, TVGN_PARENT), {L"Other"}));
            seen.okOnFolder = d.OkEnabled();
            d.Select(computer.get());
            seen.okOnComputer = d.OkEnabled();
            d.Click(apps);
            seen.okBack = d.OkEnabled();
            d.ClickOk();
            d.WaitUntilClosed();
        });
    EXPECT_FALSE(seen.editVisible);
    EXPECT_TRUE(seen.okOnFolder);
    EXPECT_FALSE(seen.okOnComputer) << "OK on a folder outside the file system";
    EXPECT_TRUE(seen.okBack);
    // The result is the clicked folder as it is, with nothing appended.
    EXPECT_EQ(result, temp_ / L"Apps");
}

TEST_F(FolderPickerDialog, StartMenuPickerWorksRelativeToTheStartMenu) {
    // SpecialFolder gives an empty string when the shell has no such folder; the ASSERT stops the
    // test then.
    const std::wstring programs = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    ASSERT_FALSE(programs.empty());
    const std::wstring programsName = winutil::FileName(programs);
    const std::wstring initial = programs + L"\\Quillon & Ferris\\Sawline 6";
    // A folder below Programs that Windows and Wine both have.
    const std::wstring startup = SpecialFolder(CSIDL_COMMON_STARTUP);
    // RelativeTo strips the Programs path from a folder below it and puts the Programs folder's
    // own name in front. For example, Programs\Startup is shown relative to the Start menu as the
    // Programs name followed by \Startup.
    const auto RelativeTo = [&](const std::wstring& folder) {
        return programsName + folder.substr(programs.size());
    };
    struct Seen {
        std::wstring atOpen, selectedAtOpen, onStartup, onPrograms, outsideBox;
        bool openAfterRefusal = false;
    } seen;
    // A marker value: BrowseStartMenuFolder must overwrite it on OK and leave it alone on Cancel.
    std::wstring relative = L"unchanged";
    const std::wstring result = RunPicker(
        [&](HWND owner) { return ui::BrowseStartMenuFolder(owner, initial, kProduct, kTitle, relative); },
        [&](DialogDriver& d) {
            seen.atOpen = d.WaitForEditText(programsName + L"\\Quillon & Ferris\\Sawline 6");
            seen.selectedAtOpen = d.SelectedItemText();
            // A folder in the temporary folder lies outside the Start menu and must be refused
            // with a box while the dialog stays open.
            d.Type(temp_ / L"Sawline 6");
            d.ClickOk();
            seen.outsideBox = d.AnswerBox(d.dialog());
            seen.openAfterRefusal = d.DialogOpen();
            // The tree's root is the Programs folder, and Startup is clicked below it.
            d.Click(d.Below(d.Next(nullptr, TVGN_ROOT), {winutil::FileName(startup).c_str()}));
            seen.onStartup = d.WaitForEditText(RelativeTo(startup) + L"\\Sawline 6");
            d.Click(d.Next(nullptr, TVGN_ROOT));
            seen.onPrograms = d.WaitForEditText(programsName + L"\\Sawline 6");
            d.ClickOk();
            d.WaitUntilClosed();
        });
    EXPECT_EQ(seen.atOpen, programsName + L"\\Quillon & Ferris\\Sawline 6");
    EXPECT_EQ(seen.selectedAtOpen, programsName) << "the deepest existing folder, the tree's root";
    EXPECT_EQ(seen.outsideBox, winutil::SystemErrorText(ERROR_BAD_PATHNAME)) << "a folder outside the Start menu";
    EXPECT_TRUE(seen.openAfterRefusal);
    EXPECT_EQ(seen.onStartup, RelativeTo(startup) + L"\\Sawline 6");
    EXPECT_EQ(seen.onPrograms, programsName + L"\\Sawline 6");
    // SamePath rather than equality, because the returned path may be spelled differently from the
    // one built here.
    EXPECT_TRUE(winutil::SamePath(result, programs + L"\\Sawline 6")) << Narrow(result);
    EXPECT_EQ(relative, programsName + L"\\Sawline 6");
    // OK must return the Start menu folder without creating it.
    EXPECT_FALSE(::PathIsDirectoryW((programs + L"\\Sawline 6").c_str()));
}

TEST_F(FolderPickerDialog, StartMenuOkAtOnceKeepsTheDefaultAndCancelChangesNothing) {
    const std::wstring programs = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    const std::wstring initial = programs + L"\\Quillon & Ferris\\Sawline 6";
    const std::wstring shown = winutil::FileName(programs) + L"\\Quillon & Ferris\\Sawline 6";
    for (bool ok : {true, false}) {
        std::wstring relative = L"unchanged";
        const std::wstring result = RunPicker(
            [&](HWND owner) { return ui::BrowseStartMenuFolder(owner, initial, kProduct, kTitle, relative); },
            [&](DialogDriver& d) {
                d.WaitForEditText(shown);
                if (ok) d.ClickOk();
                else d.Cancel();
                d.WaitUntilClosed();
            });
        // OK at once returns the initial folder and the relative form shown at open. Cancel
        // returns an empty string and leaves the relative form untouched.
        if (ok) {
            EXPECT_TRUE(winutil::SamePath(result, initial)) << Narrow(result);
            EXPECT_EQ(relative, shown);
        } else {
            EXPECT_EQ(result, L"");
            EXPECT_EQ(relative, L"unchanged");
        }
    }
}

// The notice a shell sends when OK meets a name that is no existing folder.
TEST_F(FolderPickerDialog, ValidationNoticeRefusesOrAcceptsTheTypedName) {
    // Callback is called directly, with the picker as lParam, the way the shell passes it. A
    // return of 1 keeps the dialog open, and 0 lets it close.
    OwnerWindow stand;  // stands in for the shell's dialog
    ui::FolderPicker picker(kTitle);
    const auto notify = [&](const std::wstring& text) {
        return ui::FolderPicker::Callback(stand.get(), BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(text.c_str()),
                                          reinterpret_cast<LPARAM>(&picker));
    };
    DialogDriver driver(::GetCurrentThreadId(), nullptr);
    std::wstring box;
    // The worker starts before notify, because a refusal shows a modal box on this thread, and
    // notify returns only once the worker has answered it.
    std::thread worker([&] { box = driver.AnswerBox(stand.get()); });
    EXPECT_EQ(notify(temp_ / L"Sawline*"), 1) << "refused: the dialog stays open";
    worker.join();
    EXPECT_EQ(box, winutil::SystemErrorText(ERROR_BAD_PATHNAME));
    // A refused name must not set kTypedPathAccepted. The accepted one below sets it and becomes
    // the picker's path.
    EXPECT_EQ(picker.flags() & ui::FolderPicker::kTypedPathAccepted, 0u);

    EXPECT_EQ(notify(temp_ / L"New\\Sawline 6"), 0) << "accepted: the dialog closes";
    EXPECT_EQ(picker.path(), temp_ / L"New\\Sawline 6");
    EXPECT_NE(picker.flags() & ui::FolderPicker::kTypedPathAccepted, 0u);
}

TEST(FolderPicker, ComFailureWarnsAndOpensNoDialog) {
    std::wstring result = L"unchanged";
    std::wstring box;
    DWORD pickerThread = 0;
    // The event is manual-reset and starts unset. The id written before SetEvent is read only
    // after the wait, so the driver never sees a thread id of 0.
    HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread ui([&] {
        // A thread of the multithreaded apartment cannot host the dialog.
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        pickerThread = ::GetCurrentThreadId();
        ::SetEvent(started);
        result = ui::BrowseInstallFolder(nullptr, L"C:\\Apps", kProduct, kTitle);
        ::CoUninitialize();
    });
    ::WaitForSingleObject(started, INFINITE);
    DialogDriver driver(pickerThread, nullptr);
    // A null owner lets AnswerBox take any dialog of the picker's thread, since the warning box
    // has no frame to belong to.
    box = driver.AnswerBox(nullptr);
    ui.join();
    ::CloseHandle(started);
    EXPECT_EQ(box, winutil::SystemErrorText(static_cast<DWORD>(RPC_E_CHANGED_MODE)));
    EXPECT_EQ(result, L"");
}

TEST(PickerOwner, TopLevelWindowOfTheHintOrOfTheThread) {
    HWND frame = ::CreateWindowExW(0, L"STATIC", L"Frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
    HWND child = ::CreateWindowExW(0, L"STATIC", L"Child", WS_CHILD, 0, 0, 20, 10, frame, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // A child window given as the hint resolves to its top-level window; a top-level window
    // resolves to itself.
    EXPECT_EQ(ui::PickerOwner(child), frame);
    EXPECT_EQ(ui::PickerOwner(frame), frame);

    // No hint and no active window: the first window of the thread whose
    // top-level window has a caption; none at all on a thread without one.
    HWND onEmptyThread = frame;
    HWND chosen = nullptr;
    HWND captioned = nullptr;
    // The new thread has no windows at first, so no owner is found. The captionless popup is
    // created before the captioned frame, so the frame being chosen shows that windows without a
    // caption are skipped.
    std::thread([&] {
        onEmptyThread = ui::PickerOwner(nullptr);
        HWND popup = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 20, 10, nullptr, nullptr, nullptr, nullptr);
        captioned = ::CreateWindowExW(0, L"STATIC", L"Other frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
        chosen = ui::PickerOwner(nullptr);
        ::DestroyWindow(captioned);
        ::DestroyWindow(popup);
    }).join();
    // A thread with no windows yields no owner at all, and the initial frame value has been
    // overwritten with null.
    EXPECT_EQ(onEmptyThread, nullptr);
    ASSERT_NE(captioned, nullptr);
    EXPECT_EQ(chosen, captioned);
    ::DestroyWindow(frame);
}

}  // namespace
