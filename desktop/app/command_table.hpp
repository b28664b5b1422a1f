#pragma once

#include "core/dispatcher.hpp"
#include "huds/hud_rows.hpp"

namespace mokrel {

// The dispatcher with every native command of the main process; a HUD import lists what it
// installed through `hud_rows`.
Dispatcher command_table(HudRowWriter hud_rows);

}  // namespace mokrel
