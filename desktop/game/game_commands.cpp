/*
 * Registers the game module's commands with a dispatcher. Each row joins a command name, the
 * descriptors of its arguments and a handler that fetches the arguments by position, so a change
 * to the descriptor list must be matched by the indexes in the handler. Most handlers hand
 * straight over to the detection, cfg and script functions. The launch record is the exception: it
 * is decoded once to check the argument and again to run the launch.
 */
#include "game/game_commands.hpp"

#include "game/cfg_files.hpp"
#include "game/launch.hpp"
#include "game/mirv_script.hpp"
#include "core/dispatcher.hpp"
#include "diag/diag_env.hpp"
#include "diag/watcher.hpp"
#include "steam/detect.hpp"
#include "steam/steam_registry.hpp"

namespace mokrel {
namespace {

// Gives the decoder's error text, or nothing when the record decodes. The decoded value is dropped
// here, which is why the launch_hlae handler decodes again.
std::optional<std::string> launch_args_problem(const Json& j) {
  auto a = decode_launch_args(j);
  if (!a) return a.error();
  return std::nullopt;
}

}  // namespace

void add_game_commands(Dispatcher& d) {
  d.add({"detect_steam", {}, [](const Args&, CommandContext&) -> Result<Json> {
           return Json(detect_steam(system_registry()));
         }});
  d.add({"detect_cs2",
         {arg::opt_text("overrideDir")},
         [](const Args& a, CommandContext&) -> Result<Json> {
           return Json(detect_cs2(a.opt_text(0), system_registry()));
         }});
  d.add({"detect_hlae",
         {arg::opt_text("overridePath")},
         [](const Args& a, CommandContext&) -> Result<Json> {
           return Json(detect_hlae(a.opt_text(0), system_hlae_folders()));
         }});
  // Positions count all descriptors whatever their type, so the port is index 1 although it is the
  // first port.
  d.add({"installation_status",
         {arg::opt_text("cs2CfgDir"), arg::opt_port("port")},
         [](const Args& a, CommandContext&) {
           return installation_status(a.opt_text(0), a.opt_port(1));
         }});
  d.add({"install_gsi_cfg",
         {arg::text("cs2CfgDir"), arg::port("port")},
         [](const Args& a, CommandContext&) { return install_gsi_cfg(a.text(0), a.port(1)); }});
  d.add({"install_script_cfg", {arg::text("cs2CfgDir")}, [](const Args& a, CommandContext&) {
           return install_script_cfg(a.text(0));
         }});
  d.add({"read_user_cfg", {arg::text("cs2CfgDir")}, [](const Args& a, CommandContext&) {
           return read_user_cfg(a.text(0));
         }});
  d.add({"write_user_cfg",
         {arg::text("cs2CfgDir"), arg::text("content")},
         [](const Args& a, CommandContext&) { return write_user_cfg(a.text(0), a.text(1)); }});
  d.add({"observe_cfg_template", {}, [](const Args&, CommandContext&) -> Result<Json> {
           return Json(observe_cfg_items());
         }});
  d.add({"install_mirv_mjs", {arg::port("wsPort")}, [](const Args& a, CommandContext&) {
           return install_mirv_mjs(a.port(0));
         }});
  // How the last game this run followed ended, null before any: the dashboard says a crash.
  d.add({"last_game_end", {}, [](const Args&, CommandContext&) -> Result<Json> {
           auto e = last_game_end();
           // No ended game gives a bare null; an ended game with an unknown exit code still gives
           // the whole object, with only `code` null.
           if (!e) return Json();
           return Json{{"pid", e->pid},
                       {"code", e->code ? Json(exit_code_text(*e->code)) : Json()},
                       {"how", e->how},
                       {"abnormal", e->abnormal},
                       {"atMs", e->at_ms}};
         }});
  d.add({"launch_hlae",
         {arg::json("args", launch_args_problem)},
         [](const Args& a, CommandContext&) -> Status {
           auto args = decode_launch_args(a.json(0));
           if (!args) return std::move(args).take_error();
           return launch_hlae(*args, live_launch_deps());
         }});
}

}  // namespace mokrel
