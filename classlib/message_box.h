#pragma once
// The message-box entry point of the program: owner, caption, icon and
// reading order completed the same way for every box.

#include <windows.h>

#include <optional>
#include <string>

namespace qcl {

// Shows a box with the application's safe owner. An empty or absent caption
// is replaced by DefaultCaption(). Without icon bits, MB_OK and MB_OKCANCEL get
// the exclamation icon, MB_YESNO and MB_YESNOCANCEL the question icon. Right-
// to-left reading follows the owner's layout, or the no-owner rule (below).
// Returns the MessageBoxW result (0 when it fails).
int ShowMessageBox(const std::wstring& text, const std::optional<std::wstring>& caption, UINT type);
// The same with the text (and caption) taken from the string table.
int ShowMessageBox(UINT textId, UINT type);

// The caption of a box without one: the application name when set, else the
// fallback (the program's own version text), else the executable's name
// without folder and extension.
std::wstring DefaultCaption();

// Hooks the program sets at start-up.
using TextProvider = std::wstring (*)();
using FlagProvider = bool (*)();
void SetCaptionFallback(TextProvider provider);     // second choice of DefaultCaption
void SetNoOwnerRightToLeft(FlagProvider provider);  // reading order of boxes without owner

// The call that finally shows the box; tests replace it to see what would be
// shown. Returns the previous function.
using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function);

}  // namespace qcl
