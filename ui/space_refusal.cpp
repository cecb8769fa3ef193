/*
 * Turns a failed space check into a message box and a true result that stops the caller.
 */
#include "ui/space_refusal.h"

#include "classlib/message_box.h"
#include "engine/installation.h"
#include "engine/space_check.h"
#include "res/message_ids.h"

namespace ui {

bool RefusedForWantOfSpace(const engine::InstallContext& context, const engine::InstallEnvironment& environment) {
    const auto shortfall = engine::CheckInstallSpace(context, environment);
    if (!shortfall) return false;
    const std::wstring text =
        engine::InstallMessage(MSG_NOT_ENOUGH_SPACE, {shortfall->volume, engine::SizeText(shortfall->needed),
                                                      engine::SizeText(shortfall->free)});
    // The support note is optional and is written only when a callback is set.
    if (environment.noteForSupport) environment.noteForSupport(L"Refused: " + text);
    qcl::ShowMessageBox(text, std::nullopt, MB_OK | MB_ICONEXCLAMATION);
    // True means a box was shown, and the caller must not go on.
    return true;
}

}  // namespace ui
