#pragma once
// The space check as the wizard shows it: on leaving the folder page and
// on Install.

#include "engine/install_context.h"
#include "engine/install_environment.h"

namespace ui {

// Whether the volumes the installation writes to lack room for it
// (engine::CheckInstallSpace with environment's archive, shell folders and
// free-space figures). When they do, a box names the first such drive, the
// space it needs and the space it has (message 171), the refusal is noted
// for support, and the result is true: the caller stays where it is.
// Nothing is written either way.
bool RefusedForWantOfSpace(const engine::InstallContext& context, const engine::InstallEnvironment& environment);

}  // namespace ui
