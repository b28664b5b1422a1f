#pragma once

#include "host/app.hpp"
#include "huds/hud_rows.hpp"

namespace mokrel {

// Registers the framework plugins of the main process, in their fixed order. Answers the HUD
// library's row writer, on the SQL plugin's mokrel.db.
HudRowWriter register_plugins(host::App& app);

}  // namespace mokrel
