#pragma once
// The Browse dialog of the folder and shortcut pages: the shell's folder
// dialog, whose edit line proposes the clicked folder with the product's
// folder appended, and which checks a typed path before it closes.

#include "winutil/handles.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>

namespace ui {

// Lets the user choose an installation folder. `owner` may be null: the
// dialog is then owned by the active window's top-level window (or by the
// first captioned window of the thread). Returns the chosen folder, which
// need not exist yet, or an empty string when the user cancels or COM
// cannot be initialised (after a warning box).
std::wstring BrowseInstallFolder(HWND owner, const std::wstring& initialFolder, const std::wstring& subfolder,
                                 const std::wstring& title);

// The same below the common Programs folder of the Start menu. Returns the
// chosen folder as a full path, or an empty string; on success `relative`
// receives the folder relative to the Start menu ("Programs\Sawline 6";
// empty for the Start menu itself).
std::wstring BrowseStartMenuFolder(HWND owner, const std::wstring& initialFolder, const std::wstring& subfolder,
                                   const std::wstring& title, std::wstring& relative);

// The window that owns the picker's dialog: the root owner of `hint` (or of
// the active window when `hint` is null; failing that, the first window of
// this thread whose root owner has a caption), then its last active pop-up.
HWND PickerOwner(HWND hint);

// One showing of the shell's folder dialog.
class FolderPicker {
public:
    using ItemList = winutil::CoTaskMemory<ITEMIDLIST>;

    // Bits of flags().
    static constexpr unsigned kComInitialized = 1u << 0;
    static constexpr unsigned kDialogInitialized = 1u << 1;
    static constexpr unsigned kTypedPathAccepted = 1u << 2;

    explicit FolderPicker(std::wstring title, ItemList root = ItemList());
    FolderPicker(const FolderPicker&) = delete;
    FolderPicker& operator=(const FolderPicker&) = delete;
    ~FolderPicker();

    // Shows the dialog, starting from `initialFolder` and proposing
    // `subfolder` below whatever folder is selected (none when null). True
    // when the user chose a folder: path() then names it.
    bool Browse(HWND owner, const std::wstring& initialFolder, const std::wstring* subfolder);

    const std::wstring& path() const noexcept { return path_; }
    unsigned flags() const noexcept;
    // Parent folder of the root's file-system path; empty without a root.
    const std::wstring& RootParent();
    // path() relative to the root parent, when it lies below it.
    std::wstring RelativeForm();

    // The shell dialog's callback; public so that a test can hand it the
    // notices a shell sends.
    static int CALLBACK Callback(HWND dialog, UINT message, LPARAM param, LPARAM data);

private:
    void OnInitialized(HWND dialog);
    void OnSelectionChanged(HWND dialog, PCIDLIST_ABSOLUTE item);
    bool ValidateTypedPath(HWND dialog, const std::wstring& text);
    void ShowProposal();
    static LRESULT CALLBACK DialogSubclass(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR data);

    // Released last: the root is freed before COM is undone.
    std::optional<winutil::ComApartment> com_;
    std::wstring path_;
    std::wstring subfolder_;
    std::wstring title_;
    ItemList root_;
    std::optional<std::wstring> rootParent_;
    unsigned flags_ = 0;
    HWND editWindow_ = nullptr;
};

}  // namespace ui
