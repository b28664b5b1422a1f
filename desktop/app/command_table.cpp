#include "app/command_table.hpp"

#include "game/game_commands.hpp"
#include "google_oauth/oauth_commands.hpp"
#include "huds/hud_commands.hpp"
#include "app/process_modes.hpp"
#include "app/sidecar_process.hpp"
#include "services/service_commands.hpp"

namespace mokrel {

Dispatcher command_table(HudRowWriter hud_rows) {
  Dispatcher d;
  // The sidecar's HTTP port, used by the page and the child processes for every address:
  // the configured port it was started on.
  d.add({"gsi_port", {}, [](const Args&, CommandContext&) -> Result<Json> {
           auto* s = sidecar_supervisor();
           return Json(s ? s->state().port : kSidecarPort);
         }});
  // Starts the sidecar again on another port (the page calls it when `gsiPort` changes).
  d.add({"move_sidecar_port",
         {arg::port("port")},
         [](const Args& a, CommandContext&) -> Result<Json> {
           auto* s = sidecar_supervisor();
           if (!s) return err("the sidecar is not started by this process");
           if (a.port(0) == 0) return err("port 0 is not a port to listen on");
           s->set_port(a.port(0));
           return Json(s->state().port);
         }});
  // What the program does about its sidecar, for the screens that find it not answering.
  d.add({"sidecar_state", {}, [](const Args&, CommandContext&) -> Result<Json> {
           auto* s = sidecar_supervisor();
           if (!s) return Json(nullptr);
           SidecarState st = s->state();
           Json j = {{"port", st.port},
                     {"running", st.running},
                     {"failures", st.failures},
                     {"retryInMs", nullptr},
                     {"lastExit", st.last_exit}};
           if (st.retry_in) j["retryInMs"] = st.retry_in->count();
           return j;
         }});
  add_service_commands(d);
  add_oauth_commands(d);
  add_hud_commands(d, std::move(hud_rows));
  add_game_commands(d);
  return d;
}

}  // namespace mokrel
