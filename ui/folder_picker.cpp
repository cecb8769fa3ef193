/*
 * Shows the shell's folder dialog for the install and Start menu pages. Browse sets up COM once
 * per picker, derives the first proposal into path_, lists the folders along the start path, and
 * runs SHBrowseForFolderW with this picker as the callback data. Callback routes the dialog's
 * notices to OnInitialized, OnSelectionChanged and ValidateTypedPath. OnInitialized also
 * subclasses the dialog so that an OK click checks the edit line first. path_ and flags_ are
 * shared state: proposals, an accepted typed path or the final selection overwrite path_ in turn.
 */
#include "ui/folder_picker.h"

#include "lang/languages.h"
#include "ui/folder_rules.h"
#include "winutil/known_folders.h"
#include "winutil/paths.h"
#include "winutil/system_error.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <exception>

namespace ui {
namespace {

// The edit line and validation notices are asked for only when there is a sub-folder to propose;
// otherwise only file-system folders can be chosen.
constexpr UINT kFlagsWithProposal =
    BIF_NEWDIALOGSTYLE | BIF_VALIDATE | BIF_EDITBOX | BIF_RETURNFSANCESTORS | BIF_RETURNONLYFSDIRS;  // 0x79
constexpr UINT kFlagsWithoutProposal = BIF_NEWDIALOGSTYLE | BIF_RETURNFSANCESTORS | BIF_RETURNONLYFSDIRS;  // 0x49
// The same id installs the subclass in OnInitialized and removes it at WM_NCDESTROY.
constexpr UINT_PTR kSubclassId = 1;

// WS_CAPTION is two style bits; both must be set.
bool HasCaption(HWND window) {
    return (::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

// Stops the enumeration at the first window whose root owner has a caption and stores that owner
// through param.
BOOL CALLBACK FindCaptionedRoot(HWND window, LPARAM param) {
    HWND root = ::GetAncestor(window, GA_ROOTOWNER);
    if (root != nullptr && HasCaption(root)) {
        *reinterpret_cast<HWND*>(param) = root;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindEdit(HWND window, LPARAM param) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (::lstrcmpiW(name, L"Edit") == 0) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

bool IsLayoutRightToLeft(HWND window) {
    return window != nullptr && (::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
}

// A warning with the system's text for `code`, without caption.
void Warn(HWND owner, const std::error_code& code, bool rightToLeft) {
    UINT type = MB_ICONEXCLAMATION;
    if (rightToLeft) type |= MB_RTLREADING;
    ::MessageBoxW(owner, winutil::SystemErrorText(code).c_str(), nullptr, type);
}

// Lists `folder` and each of its parents once. Wine's dialog looks a folder
// up in its tree by the whole item identifier, last access time included,
// and its own first listing of a recently changed folder moves that time,
// so that selecting the folder by its path would miss.
void ReadAlongPath(const std::wstring& folder) {
    // An empty path or one leaving no room for the terminator is not read.
    if (folder.empty() || folder.size() >= MAX_PATH) return;
    wchar_t buffer[MAX_PATH] = {};
    folder.copy(buffer, folder.size());
    // Strips one component per pass until PathRemoveFileSpecW fails or empties the buffer, so
    // "C:\Setup\App" lists App, then Setup, then C:\.
    do {
        std::wstring pattern = buffer;
        if (pattern.back() != L'\\') pattern += L'\\';
        WIN32_FIND_DATAW found;
        winutil::FindHandle list(::FindFirstFileW((pattern + L"*").c_str(), &found));
        // The loop body is empty: walking the entries is all that is wanted.
        while (list && ::FindNextFileW(list.get(), &found)) {
        }
    } while (::PathRemoveFileSpecW(buffer) && buffer[0] != L'\0');
}

std::wstring PathOf(PCIDLIST_ABSOLUTE item) {
    wchar_t buffer[MAX_PATH] = {};
    // Empty for a null item or one with no file-system path.
    if (item == nullptr || !::SHGetPathFromIDListW(item, buffer)) return {};
    return buffer;
}

}  // namespace

HWND PickerOwner(HWND hint) {
    HWND start = hint != nullptr ? hint : ::GetActiveWindow();
    HWND top = start != nullptr ? ::GetAncestor(start, GA_ROOTOWNER) : nullptr;
    // Searched only when neither the hint nor the active window gives a root owner; top stays null
    // if no window qualifies.
    if (top == nullptr) ::EnumThreadWindows(::GetCurrentThreadId(), FindCaptionedRoot, reinterpret_cast<LPARAM>(&top));
    // GetLastActivePopup returns top itself when it has no active pop-up.
    return top != nullptr ? ::GetLastActivePopup(top) : nullptr;
}

FolderPicker::FolderPicker(std::wstring title, ItemList root) : title_(std::move(title)), root_(std::move(root)) {}

FolderPicker::~FolderPicker() {
    root_.reset();
    com_.reset();
}

// kComInitialized is never stored in flags_; it reflects whether com_ holds an apartment.
unsigned FolderPicker::flags() const noexcept { return flags_ | (com_ ? kComInitialized : 0u); }

const std::wstring& FolderPicker::RootParent() {
    // Computed once and cached, an empty result included.
    if (!rootParent_) {
        std::wstring parent = root_ ? PathOf(root_.get()) : std::wstring();
        if (!parent.empty()) {
            wchar_t buffer[MAX_PATH] = {};
            // Copies at most MAX_PATH - 1 characters so the buffer stays terminated; a drive root
            // has no parent and gives an empty string.
            parent.copy(buffer, MAX_PATH - 1);
            parent = ::PathRemoveFileSpecW(buffer) ? std::wstring(buffer) : std::wstring();
        }
        rootParent_ = parent;
    }
    return *rootParent_;
}

std::wstring FolderPicker::RelativeForm() { return ui::RelativeForm(path_, RootParent()); }

bool FolderPicker::Browse(HWND owner, const std::wstring& initialFolder, const std::wstring* subfolder) {
    owner = PickerOwner(owner);
    // COM is entered on the first Browse only; on failure com_ is reset so a later Browse tries
    // again.
    if (!com_) {
        com_.emplace();
        const HRESULT result = com_->result();
        if (FAILED(result)) {
            com_.reset();
            const bool rightToLeft =
                owner != nullptr ? IsLayoutRightToLeft(owner) : lang::IsRightToLeft(lang::PickLanguage(0));
            Warn(owner, winutil::HresultCode(result), rightToLeft);
            return false;
        }
    }
    // Clears the state of an earlier showing; com_ and the cached root parent are kept.
    flags_ &= ~(kDialogInitialized | kTypedPathAccepted);
    editWindow_ = nullptr;

    // path_ goes from the initial folder (or the root) to Documents when that is empty, then to
    // the proposal, which may be relative to the root parent.
    path_ = InitialPath(initialFolder, root_ ? PathOf(root_.get()) : std::wstring());
    if (path_.empty()) {
        try {
            path_ = winutil::DocumentsFolder();
        } catch (const std::exception&) {
            // No Documents folder: the dialog opens on its root.
        }
    }
    subfolder_ = subfolder != nullptr ? CleanSubfolder(*subfolder) : std::wstring();
    path_ = Suggest(path_, subfolder_, RootParent());

    // StartPath turns a relative proposal back into a full path before the folders along it are
    // read.
    ReadAlongPath(DeepestExistingFolder(StartPath(path_, RootParent())));

    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.pidlRoot = root_.get();
    info.lpszTitle = title_.empty() ? nullptr : title_.c_str();
    info.ulFlags = subfolder_.empty() ? kFlagsWithoutProposal : kFlagsWithProposal;
    info.lpfn = &FolderPicker::Callback;
    info.lParam = reinterpret_cast<LPARAM>(this);
    ItemList chosen(::SHBrowseForFolderW(&info));
    // The edit control died with the dialog.
    editWindow_ = nullptr;
    if (!chosen) return false;

    const std::wstring selected = PathOf(chosen.get());
    const bool typed = (flags_ & kTypedPathAccepted) != 0;
    // Without an accepted typed path the selected folder replaces the proposal; an accepted one
    // stays in path_.
    if (!selected.empty() && !typed) path_ = selected;
    // An accepted typed path is the answer even when the selection behind
    // it is no file-system folder.
    return !selected.empty() || typed;
}

int CALLBACK FolderPicker::Callback(HWND dialog, UINT message, LPARAM param, LPARAM data) {
    auto* picker = reinterpret_cast<FolderPicker*>(data);
    if (picker == nullptr) return 0;
    switch (message) {
    case BFFM_INITIALIZED:
        picker->OnInitialized(dialog);
        break;
    case BFFM_SELCHANGED:
        picker->OnSelectionChanged(dialog, reinterpret_cast<PCIDLIST_ABSOLUTE>(param));
        break;
    case BFFM_VALIDATEFAILEDW:
        // Returning 0 lets the dialog close, 1 keeps it open. A null text is checked as empty,
        // which CheckTypedPath reads as the current folder.
        return picker->ValidateTypedPath(dialog, param ? reinterpret_cast<LPCWSTR>(param) : L"") ? 0 : 1;
    default:
        break;
    }
    return 0;
}

void FolderPicker::OnInitialized(HWND dialog) {
    // The same folder Browse listed beforehand, so the selection finds it.
    const std::wstring folder = DeepestExistingFolder(StartPath(path_, RootParent()));
    if (!folder.empty()) {
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
        HWND tree = ::FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
        // Wine's dialog selects the root's first sub-folder when asked for
        // the root itself: select the tree's top item, as a click would.
        if (tree != nullptr && root_ && winutil::SamePath(folder, PathOf(root_.get()))) {
            // The root item is selected as the caret, as a click on it would.
            const LPARAM top = ::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
            if (top != 0) ::SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, top);
        }
        ::SendMessageW(dialog, BFFM_SETEXPANDED, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    }
    // Only from here on do selections re-propose: the selection made above
    // (often a parent of a folder not created yet) keeps the initial
    // proposal, so Browse and OK give back the folder the page had.
    flags_ |= kDialogInitialized;
    // Only with a proposal does the dialog have an edit line to find and fill.
    if (!subfolder_.empty()) {
        ::EnumChildWindows(dialog, FindEdit, reinterpret_cast<LPARAM>(&editWindow_));
        // OK checks the typed path itself, before the shell acts on it:
        // not every shell's dialog sends the validation notice.
        if (editWindow_ != nullptr) ::SetWindowSubclass(dialog, &FolderPicker::DialogSubclass, kSubclassId,
                                                         reinterpret_cast<DWORD_PTR>(this));
    }
    // Without a selected folder the edit line keeps the shell's text.
    if (!folder.empty() && editWindow_ != nullptr) ShowProposal();
}

void FolderPicker::OnSelectionChanged(HWND dialog, PCIDLIST_ABSOLUTE item) {
    // Selections made before initialization keep the first proposal.
    if ((flags_ & kDialogInitialized) == 0) return;
    const std::wstring selected = PathOf(item);
    // A selection with no file-system path leaves path_ as it was.
    if (!selected.empty()) path_ = Suggest(selected, subfolder_, RootParent());
    if (editWindow_ != nullptr) ShowProposal();
    // With a proposal OK stays enabled, since the typed text decides.
    if (subfolder_.empty()) ::SendMessageW(dialog, BFFM_ENABLEOK, 0, selected.empty() ? FALSE : TRUE);
}

// Selecting all the text lets typing replace the proposal.
void FolderPicker::ShowProposal() {
    ::SendMessageW(editWindow_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path_.c_str()));
    ::SendMessageW(editWindow_, EM_SETSEL, 0, -1);
}

bool FolderPicker::ValidateTypedPath(HWND dialog, const std::wstring& text) {
    const TypedPathCheck check = CheckTypedPath(text, RootParent());
    // A refused path leaves path_ and flags_ unchanged and the dialog open.
    if (!check.accepted()) {
        Warn(dialog, check.error, IsLayoutRightToLeft(dialog));
        return false;
    }
    path_ = check.path;
    flags_ |= kTypedPathAccepted;
    return true;
}

LRESULT CALLBACK FolderPicker::DialogSubclass(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR id, DWORD_PTR data) {
    auto* picker = reinterpret_cast<FolderPicker*>(data);
    // Returning 0 without DefSubclassProc swallows the click, so a refused path keeps the dialog
    // open.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED &&
        picker->editWindow_ != nullptr) {
        const int length = ::GetWindowTextLengthW(picker->editWindow_);
        // One extra character for the terminator, then cut to the count GetWindowTextW copied.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        text.resize(static_cast<size_t>(::GetWindowTextW(picker->editWindow_, text.data(), length + 1)));
        // An empty line leaves the choice to the shell (the selection).
        const bool blank = text.find_first_not_of(L' ') == std::wstring::npos;
        if (!blank && !picker->ValidateTypedPath(dialog, text)) return 0;  // stays open
    } else if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(dialog, &FolderPicker::DialogSubclass, id);
    }
    return ::DefSubclassProc(dialog, message, wParam, lParam);
}

std::wstring BrowseInstallFolder(HWND owner, const std::wstring& initialFolder, const std::wstring& subfolder,
                                 const std::wstring& title) {
    // Without a root, RootParent is empty and proposals stay full paths.
    FolderPicker picker(title);
    return picker.Browse(owner, initialFolder, &subfolder) ? picker.path() : std::wstring();
}

std::wstring BrowseStartMenuFolder(HWND owner, const std::wstring& initialFolder, const std::wstring& subfolder,
                                   const std::wstring& title, std::wstring& relative) {
    FolderPicker::ItemList root;
    // Without the Programs folder the picker runs without a root, as the install picker does.
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_PROGRAMS, root.put()))) root.reset();
    FolderPicker picker(title, std::move(root));
    if (!picker.Browse(owner, initialFolder, &subfolder)) return {};
    // relative is written only after a folder was chosen; a cancel leaves it untouched.
    relative = picker.RelativeForm();
    return picker.path();
}

}  // namespace ui
