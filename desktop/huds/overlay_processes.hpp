// The overlay and observer-toolkit child processes: one overlay child per HUD slug and one
// toolkit child, each kept in a process-wide slot behind its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "base/result.hpp"

namespace mokrel {

// Starts a child of the running program with these arguments. Replaced in tests.
using ChildStarter = std::function<Result<platform::Child>(const std::vector<std::string>& args)>;
void set_child_starter(ChildStarter starter);  // empty: the running executable itself

std::vector<std::string> overlay_args(std::string_view slug, uint16_t port);
std::vector<std::string> toolkit_args(uint16_t port);

// Starts the slug's overlay (ending an earlier one first), then registers its keybinds.
Status open_hud_overlay(std::string_view slug, std::optional<uint16_t> port);
// Ends the slug's overlay, if any, and always unregisters its keybinds.
Status close_hud_overlay(std::string_view slug);
// Whether the slug's overlay still runs; an ended child is forgotten.
Result<bool> is_hud_overlay_open(std::string_view slug);
// Starts the toolkit unless one is running.
Status open_observer_toolkit(std::optional<uint16_t> port);

// The sidecar moved to `port`: every overlay still running is opened again there (its keybinds
// registered for the new port), and so is the toolkit when it runs. Ended children are not
// started again. The first failure is returned after the others were tried.
Status move_overlays_to_port(uint16_t port);

// Ends every overlay child and then the toolkit child, without waiting for them. Safe to call
// more than once; the main program calls it at exit.
void kill_all_overlays();

}  // namespace mokrel
