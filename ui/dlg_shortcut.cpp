/*
 * Runs the shortcut page. It shows the context's Start-menu folder as text relative to the
 * Start-menu root and, on saving, turns the edited text back into a full folder alongside the
 * desktop and menu check boxes. Every conversion between text and folder reads root_, so
 * OnInitDialog sets it first. The menu check box enables or disables the folder edit and Browse,
 * both at start and on each click. Browse goes through an overridable picker, writes the chosen
 * folder into the context and then reloads the controls from it.
 */
#include "ui/dlg_shortcut.h"

#include "lang/catalogue.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "ui/folder_picker.h"
#include "ui/folder_rules.h"
#include "winutil/known_folders.h"

#include <shlobj.h>
#include <shlwapi.h>

namespace ui {

std::wstring StartMenuText(const std::wstring& root, const std::wstring& folder) {
    wchar_t relative[MAX_PATH] = {};
    // PathRelativePathToW fails when root and folder have no common prefix, for example on
    // different drives. The absolute folder then serves as the text, and combining the root with
    // an absolute text gives that text back.
    if (!::PathRelativePathToW(relative, root.c_str(), FILE_ATTRIBUTE_DIRECTORY, folder.c_str(),
                               FILE_ATTRIBUTE_DIRECTORY))
        return folder;  // another drive: no relative form
    const std::wstring text = relative;
    // The root itself comes out as ".", so it is shown empty, and combining the root with an empty
    // text gives the root again.
    if (text == L".") return std::wstring();
    // Above the root: a relative form would name another folder once
    // canonicalised.
    if (text == L".." || text.compare(0, 3, L"..\\") == 0) return folder;
    wchar_t canonical[MAX_PATH] = {};
    // A folder below the root comes back as ".\Programs\X", and canonicalising drops the leading
    // ".\" to show "Programs\X". If that fails, the raw relative text is shown.
    if (!::PathCanonicalizeW(canonical, relative)) return text;
    return canonical;
}

std::wstring StartMenuFolderOf(const std::wstring& root, const std::wstring& text) {
    wchar_t combined[MAX_PATH] = {};
    // If combining fails, the root is stored as the folder.
    if (!::PathCombineW(combined, root.c_str(), text.c_str())) return root;
    return combined;
}

bool CDlgShortcut::OnInitDialog() {
    root_ = winutil::ShellFolder(CSIDL_COMMON_STARTMENU);
    // Falls back to the per-user Start menu when the all-users one cannot be found.
    if (root_.empty()) root_ = winutil::ShellFolder(CSIDL_STARTMENU);
    WizardPage::OnInitDialog();
    // Matches the folder edit and Browse to the menu box as it now stands.
    ApplyMenuCheck();
    return true;
}

void CDlgShortcut::DoDataExchange(qcl::DataExchange& dx) {
    engine::InstallContext& c = context();
    if (!dx.saving()) {
        desktop_ = c.createDesktopShortcut;
        menu_ = c.createMenuShortcut;
        relative_ = StartMenuText(root_, c.startMenuFolder);
    }
    dx.Check(IDC_DESKTOP_CHECK, desktop_);
    dx.Check(IDC_MENU_CHECK, menu_);
    dx.Text(IDC_FOLDER_EDIT, relative_, kMaxFolderLength);
    if (dx.saving()) {
        c.createDesktopShortcut = desktop_;
        c.createMenuShortcut = menu_;
        // Whatever the user typed is stored as a full folder under the root.
        c.startMenuFolder = StartMenuFolderOf(root_, relative_);
    }
}

bool CDlgShortcut::OnCommand(WORD id, WORD code, HWND control) {
    // Only button clicks are handled here; every other notification goes back to the caller.
    if (code != BN_CLICKED) return false;
    if (id == IDC_MENU_CHECK) {
        ApplyMenuCheck();
        return true;
    }
    if (id == IDC_BROWSE) {
        OnBrowse();
        return true;
    }
    return false;
}

void CDlgShortcut::ApplyMenuCheck() {
    // Reads the box's live state rather than menu_, so a click takes effect before any exchange.
    const bool ticked = ::IsDlgButtonChecked(hwnd(), IDC_MENU_CHECK) == BST_CHECKED;
    EnableItem(IDC_FOLDER_EDIT, ticked);
    EnableItem(IDC_BROWSE, ticked);
}

void CDlgShortcut::OnBrowse() {
    // Stores the current edits first, so the picker starts at the folder typed so far and the
    // reload below keeps the ticks.
    UpdateData(true);
    std::wstring relative;
    const std::wstring chosen = PickStartMenuFolder(context().startMenuFolder, lang::ProductFolderName(),
                                                    lang::LoadMessage(MSG_MENU_SHORTCUT), relative);
    // A cancelled picker leaves the context and the controls as they were.
    if (chosen.empty()) return;
    relative_ = relative;
    context().startMenuFolder = chosen;
    UpdateData(false);
}

std::wstring CDlgShortcut::PickStartMenuFolder(const std::wstring& initial, const std::wstring& suggestedSubfolder,
                                               const std::wstring& title, std::wstring& relative) {
    return BrowseStartMenuFolder(hwnd(), initial, suggestedSubfolder, title, relative);
}

void CDlgShortcut::RefreshTexts() {
    SetItemText(IDC_SHORTCUT_GROUP, lang::LoadMessage(MSG_START_MENU));
    SetItemText(IDC_MENU_CHECK, lang::LoadMessage(MSG_MENU_SHORTCUT));
    SetItemText(IDC_BROWSE, lang::LoadMessage(MSG_BROWSE));
    SetItemText(IDC_DESKTOP_CHECK, lang::LoadMessage(MSG_DESKTOP_SHORTCUT));
    SetItemText(IDC_STATUS_LINE, lang::FormatMessageText(MSG_CLICK_NEXT, {lang::LoadMessage(MSG_NEXT)}));
}

void CDlgShortcut::Relayout(int dx, int dy) {
    Widen(IDC_SHORTCUT_GROUP, dx);
    Widen(IDC_MENU_CHECK, dx);
    Widen(IDC_FOLDER_EDIT, dx);
    Move(IDC_BROWSE, dx, 0);
    Widen(IDC_DESKTOP_CHECK, dx);
    WidenAndLower(IDC_STATUS_LINE, dx, dy);
}

}  // namespace ui
