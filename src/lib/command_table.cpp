#include "lib/command_table.hpp"

#include "game/game_commands.hpp"
#include "google_oauth/oauth_commands.hpp"
#include "huds/hud_commands.hpp"
#include "lib/process_modes.hpp"
#include "services/service_commands.hpp"

namespace mokrel {

Dispatcher command_table() {
  Dispatcher d;
  // The sidecar's HTTP port, used by the page and the child processes for every address.
  d.add({"gsi_port", {}, [](const Args&, CommandContext&) -> Result<Json> {
           return Json(kSidecarPort);
         }});
  add_service_commands(d);
  add_oauth_commands(d);
  add_hud_commands(d);
  add_game_commands(d);
  return d;
}

}  // namespace mokrel
