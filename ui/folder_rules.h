#pragma once
// The rules of the folder picker as plain functions over paths: how the
// edit line's proposal follows the selected folder, how a folder below the
// Start menu is shown, and how a typed path is checked before the dialog
// closes. None of them opens a window.

#include <windows.h>

#include <cstddef>
#include <string>
#include <system_error>

namespace ui {

// The longest folder the folder page and the shortcut page accept.
constexpr std::size_t kMaxFolderLength = 260;

// How many components of `components` (a relative path such as
// "Quillon & Ferris\Sawline 6") the path `path` ends with: all of them,
// compared without regard to case, with at least one more component of
// `path` before them; otherwise 0. A trailing backslash on either side is
// ignored; either string longer than 259 characters gives 0.
int TrailingMatchCount(const std::wstring& components, const std::wstring& path);

// The sub-folder a caller suggests, made fit to append: empty (no
// suggestion) when it holds a wildcard, a character no file name may hold,
// a drive colon or a component made of dots only; otherwise the argument
// with trailing dots removed. Backslashes separate components.
std::wstring CleanSubfolder(const std::wstring& argument);

// The proposal for a selected or initial folder `path`: the folder itself
// when it already ends with `subfolder`; else the folder with the part of
// `subfolder` it does not end with yet appended (a folder ending in the
// sub-folder's leading components gets only the rest). With a root parent,
// a proposal below it is given relative to it ("Programs\Sawline 6").
// An empty `subfolder` leaves `path` unchanged.
std::wstring Suggest(const std::wstring& path, const std::wstring& subfolder, const std::wstring& rootParent);

// `path` relative to `rootParent` when it lies at or below it ("" for the
// root parent itself); otherwise, or without a root parent, `path` itself.
std::wstring RelativeForm(const std::wstring& path, const std::wstring& rootParent);

// Where the dialog starts: `path` read against `rootParent` when it is
// relative and there is a root parent, else `path` as it is.
std::wstring StartPath(const std::wstring& path, const std::wstring& rootParent);

// The folder to select when the dialog opens: `start` or its nearest
// existing parent (asks the file system); empty when none exists or
// `start` is longer than 259 characters.
std::wstring DeepestExistingFolder(const std::wstring& start);

// The outcome of checking a typed path.
struct TypedPathCheck {
    std::error_code error;  // none when accepted; else a Win32 code or an HRESULT
    std::wstring path;      // the qualified path when accepted
    bool accepted() const noexcept { return !error; }
};

// Checks a path typed into the dialog's edit line. Too long gives the
// HRESULT 0x800700CE; blanks around it and a trailing backslash are dropped; an
// empty text means the current folder. A relative text is read against the
// current folder, or against the root parent when there is one, and is
// never searched for elsewhere; with a root parent the qualified path must
// lie at or below it. A path that cannot be qualified, lies outside the root parent,
// or holds a wildcard or a character no file name may hold gives the Win32 code 161
// (ERROR_BAD_PATHNAME). The process's current folder is the same afterwards.
TypedPathCheck CheckTypedPath(const std::wstring& text, const std::wstring& rootParent);

// The initial path of a picker: `initialFolder` when absolute (a bare drive
// gets its backslash), else `rootFolder`; empty when neither applies.
std::wstring InitialPath(const std::wstring& initialFolder, const std::wstring& rootFolder);

}  // namespace ui
