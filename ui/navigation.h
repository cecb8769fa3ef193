#pragma once
// The frame's navigation rules as plain decisions: which page a move lands
// on, what the buttons say and allow, and what leaving does.

#include "engine/install_context.h"

namespace ui {

// Page indices of the wizard, in the order the frame creates them.
enum PageIndex : int {
    kStartPage = 0,
    kModePage = 1,
    kFolderPage = 2,
    kShortcutPage = 3,
    kProgressPage = 4,
    kFinishPage = 5,
    kPageCount = 6,
};

// The page that a move from current (-1: none yet) to requested shows: quick
// installation passes over the folder and shortcut pages in the direction of
// the move.
int TargetPage(int current, int requested, bool customMode) noexcept;

// What the three buttons of the frame do on a page.
struct ButtonState {
    bool backEnabled;
    bool nextEnabled;
    // Button 1 starts the installation (its caption is Install).
    bool nextInstalls;
    // Button 2 reads Exit instead of Cancel.
    bool cancelIsExit;
    // The default button and focus: IDOK or IDCANCEL.
    int defaultButton;
};
ButtonState ButtonsOn(int page, bool installSucceeded) noexcept;

enum class LeaveAction {
    EndOk,      // end at once with IDOK
    EndCancel,  // end at once with IDCANCEL
    Ask,        // ask message 110 first
};
LeaveAction OnLeave(bool installSucceeded, engine::InstalledState state, int page) noexcept;

}  // namespace ui
