#pragma once

#include "huds/hud_rows.hpp"

namespace mokrel {
class Dispatcher;

// Every command that reads or changes a HUD's folder runs on this one lane, in order of
// arrival: an import (which swaps the folder in) and a read, write or delete of a HUD never
// overlap, a second import waits for the first, and a long import holds up neither the
// window nor the other commands.
inline constexpr const char* kHudFilesLane = "hud files";

// Adds this module's native commands to the dispatcher; the imports list what they install
// through `rows` and answer the row it wrote.
void add_hud_commands(Dispatcher& d, HudRowWriter rows);
}  // namespace mokrel
