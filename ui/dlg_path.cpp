#include "ui/dlg_path.h"

#include "classlib/message_box.h"
#include "formats/install_folder.h"
#include "lang/catalogue.h"
#include "res/message_ids.h"
#include "res/resource_ids.h"
#include "ui/folder_picker.h"
#include "ui/folder_rules.h"
#include "ui/space_refusal.h"
#include "winutil/file_checks.h"
#include "winutil/known_folders.h"

#include <shlobj.h>

namespace ui {
namespace {

// The folder as typed, and its long form (a short name such as "PROGRA~1"
// names the same folder as the uninstaller will see it), both pass the rule.
bool IsFitForInstallation(const std::wstring& folder) {
    const std::vector<std::wstring> systemFolders = winutil::SystemFolders();
    const std::wstring windows = winutil::ShellFolder(CSIDL_WINDOWS);
    return formats::IsAcceptableInstallFolder(folder, systemFolders, windows) &&
           formats::IsAcceptableInstallFolder(winutil::ComparablePath(folder), systemFolders, windows);
}

}  // namespace

bool CDlgPath::OnInitDialog() {
    WizardPage::OnInitDialog();
    // An update or reinstallation goes into the folder already chosen.
    if (context().installedState != engine::NotInstalled) {
        EnableItem(IDC_PATH_INSTRUCTION, false);
        EnableItem(IDC_BROWSE, false);
        ::SendMessageW(Item(IDC_FOLDER_EDIT), EM_SETREADONLY, TRUE, 0);
    }
    return true;
}

void CDlgPath::DoDataExchange(qcl::DataExchange& dx) {
    if (!dx.saving()) folder_ = context().installFolder;
    dx.Text(IDC_FOLDER_EDIT, folder_, kMaxFolderLength);
    // A folder the uninstaller would refuse to act for is refused here: the
    // product could never be removed from it. An empty folder is left to the
    // installation, which refuses it; an update's fixed folder is not this
    // page's choice.
    if (dx.saving() && context().installedState == engine::NotInstalled && !folder_.empty() &&
        !IsFitForInstallation(folder_)) {
        qcl::ShowMessageBox(lang::FormatMessageText(MSG_UNFIT_INSTALL_FOLDER, {folder_}), std::nullopt,
                            MB_OK | MB_ICONEXCLAMATION);
        folder_ = context().installFolder;
        dx.Fail();
    }
    if (dx.saving()) context().installFolder = folder_;
}

bool CDlgPath::AcceptsGoingOn() { return !RefusedForWantOfSpace(context(), environment_); }

bool CDlgPath::OnCommand(WORD id, WORD code, HWND control) {
    if (id == IDC_BROWSE && code == BN_CLICKED) {
        OnBrowse();
        return true;
    }
    return false;
}

void CDlgPath::OnBrowse() {
    UpdateData(true);
    const std::wstring title = lang::FormatMessageText(MSG_SELECT_FOLDER, {lang::ProductTitle(false)});
    const std::wstring chosen = PickInstallFolder(context().installFolder, lang::ProductFolderName(), title);
    if (chosen.empty()) return;
    context().installFolder = chosen;
    UpdateData(false);
}

std::wstring CDlgPath::PickInstallFolder(const std::wstring& initial, const std::wstring& suggestedSubfolder,
                                         const std::wstring& title) {
    return BrowseInstallFolder(hwnd(), initial, suggestedSubfolder, title);
}

void CDlgPath::RefreshTexts() {
    SetItemText(IDC_PATH_GROUP, lang::LoadMessage(MSG_FOLDER_SELECTION));
    SetItemText(IDC_PATH_INSTRUCTION, lang::FormatMessageText(MSG_SELECT_FOLDER, {lang::ProductTitle(false)}));
    SetItemText(IDC_BROWSE, lang::LoadMessage(MSG_BROWSE));
    SetItemText(IDC_STATUS_LINE, lang::FormatMessageText(MSG_CLICK_NEXT, {lang::LoadMessage(MSG_NEXT)}));
}

void CDlgPath::Relayout(int dx, int dy) {
    Widen(IDC_PATH_GROUP, dx);
    Widen(IDC_PATH_INSTRUCTION, dx);
    Widen(IDC_FOLDER_EDIT, dx);
    Move(IDC_BROWSE, dx, 0);
    WidenAndLower(IDC_STATUS_LINE, dx, dy);
}

}  // namespace ui
