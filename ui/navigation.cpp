/*
 * Decides navigation as pure functions of the page index and the installation's state, with no
 * window calls.
 */
#include "ui/navigation.h"

#include <windows.h>

namespace ui {

int TargetPage(int current, int requested, bool customMode) noexcept {
    int target = requested;
    if (!customMode && requested != current) {
        // In quick mode, moving from page 1 to page 2 steps through 2 and 3 and lands on 4. Going
        // back from 4 to 3 lands on 1.
        const int step = requested > current ? 1 : -1;
        while (target == kFolderPage || target == kShortcutPage) target += step;
    }
    return target;
}

ButtonState ButtonsOn(int page, bool installSucceeded) noexcept {
    ButtonState state{};
    // Back stays enabled on the finish page even after success.
    state.backEnabled = (page > kStartPage && !installSucceeded) || page > kProgressPage;
    state.nextEnabled = page < kFinishPage;
    state.nextInstalls = page == kProgressPage && !installSucceeded;
    state.cancelIsExit = installSucceeded;
    state.defaultButton = state.nextEnabled ? IDOK : IDCANCEL;
    return state;
}

LeaveAction OnLeave(bool installSucceeded, engine::InstalledState state, int page) noexcept {
    // After success, leaving always ends with IDOK, whatever the installed version.
    if (installSucceeded) return LeaveAction::EndOk;
    if (state == engine::NewerVersion || (state == engine::SameVersion && page == kStartPage))
        return LeaveAction::EndCancel;
    return LeaveAction::Ask;
}

}  // namespace ui
