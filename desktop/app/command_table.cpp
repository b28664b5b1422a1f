#include "app/command_table.hpp"

#include <cstdio>

#include "game/game_commands.hpp"
#include "google_oauth/oauth_commands.hpp"
#include "huds/hud_commands.hpp"
#include "huds/overlay_processes.hpp"
#include "app/first_account_check.hpp"
#include "app/hotkeys.hpp"
#include "huds/hud_keybinds.hpp"
#include "core/process_modes.hpp"
#include "app/sidecar_process.hpp"
#include "platform/loopback_socket.hpp"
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
  // Starts the sidecar again on another port (the page calls it when `gsiPort` changes); the
  // open overlays and the toolkit follow it there.
  d.add({"move_sidecar_port",
         {arg::port("port")},
         [](const Args& a, CommandContext&) -> Result<Json> {
           auto* s = sidecar_supervisor();
           if (!s) return err("the sidecar is not started by this process");
           if (a.port(0) == 0) return err("port 0 is not a port to listen on");
           s->set_port(a.port(0));
           std::uint16_t now = s->state().port;
           if (Status moved = move_overlays_to_port(now); !moved)
             std::fprintf(stderr, "[overlay] reopening on port %u failed: %s\n", now,
                          moved.error().c_str());
           return Json(now);
         }});
  // What the program does about its sidecar, for the screens that find it not answering.
  d.add({"sidecar_state", {}, [](const Args&, CommandContext&) -> Result<Json> {
           auto* s = sidecar_supervisor();
           if (!s) return Json(nullptr);
           SidecarState st = s->state();
           Json j = {{"port", st.port},          {"running", st.running},
                     {"failures", st.failures},  {"retryInMs", nullptr},
                     {"lastExit", st.last_exit}, {"cannotListen", st.cannot_listen}};
           if (st.retry_in) j["retryInMs"] = st.retry_in->count();
           // Without a child of ours on the port, a connection it accepts is another program's.
           // A short, bounded look: a listener that never accepts must not hold this thread.
           if (!st.running) {
             auto taken = platform::loopback_port_taken(st.port, std::chrono::milliseconds(200));
             j["portHeld"] = taken && *taken;
           } else {
             j["portHeld"] = false;
           }
           return j;
         }});
  // The answer to the check of the stored sign-in the program sent as it started, once; it
  // waits for that answer on a lane of its own.
  d.add({"first_account_check",
         {},
         [](const Args&, CommandContext&) -> Result<Json> { return first_account_check().take(); },
         "account"});
  // The key each bind text names on the keyboard layout now, and the keys of the program's
  // own hotkeys, so the keybind editor tells binds on one key apart from binds on two:
  // {binds: [key or null], hotkeys: [{bind, key}]}.
  d.add(
      {"read_bind_keys", {arg::texts("binds")}, [](const Args& a, CommandContext&) -> Result<Json> {
         std::vector<std::string> texts = a.texts(0);
         for (const auto& h : kHotkeys) texts.emplace_back(h.shortcut);
         std::vector<std::string> keys = bind_keys(texts);
         auto key = [&](size_t i) { return keys[i].empty() ? Json(nullptr) : Json(keys[i]); };
         Json binds = Json::array(), hotkeys = Json::array();
         size_t n = a.texts(0).size();
         for (size_t i = 0; i < n; ++i) binds.push_back(key(i));
         for (size_t i = 0; i < std::size(kHotkeys); ++i)
           hotkeys.push_back({{"bind", kHotkeys[i].shortcut}, {"key", key(n + i)}});
         return Json{{"binds", binds}, {"hotkeys", hotkeys}};
       }});
  add_service_commands(d);
  add_oauth_commands(d);
  add_hud_commands(d, std::move(hud_rows));
  add_game_commands(d);
  return d;
}

}  // namespace mokrel
