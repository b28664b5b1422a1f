// Main mode: plugins, the dispatcher, the main window, the sidecar, the hotkeys and exit.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/app_config.hpp"
#include "core/command_lanes.hpp"
#include "app/command_table.hpp"
#include "app/first_account_check.hpp"
#include "app/hotkeys.hpp"
#include "app/modes.hpp"
#include "app/plugin_setup.hpp"
#include "app/profile_lock.hpp"
#include "core/process_modes.hpp"
#include "app/sidecar_process.hpp"
#include "host/shortcut.hpp"
#include "host/start_trace.hpp"
#include "game/cfg_files.hpp"
#include "huds/host_shortcuts.hpp"
#include "huds/hud_staging.hpp"
#include "huds/overlay_processes.hpp"
#include "platform/folders.hpp"
#include "host/app.hpp"
#include "host/bytes_arg.hpp"

namespace mokrel {
namespace {

void emit_hotkey_event(host::App& app, const char* event, host::ShortcutState state) {
  if (state != host::ShortcutState::Pressed) return;
  app.emit(event, nullptr);
}

void register_hotkeys(host::App& app) {
  for (const auto& h : kHotkeys) {
    const char* event = h.event;
    auto r = host::register_shortcut(app, h.shortcut, [&app, event](host::ShortcutState st) {
      emit_hotkey_event(app, event, st);
    });
    std::string why = !r ? r.error() : host::shortcut_wait_text(*r);
    if (!why.empty())
      std::fprintf(stderr, "[hotkey] %s register failed: %s\n", h.shortcut, why.c_str());
  }
}

host::WindowOptions main_window() {
  host::WindowOptions o;
  o.label = "main";
  o.url = "app://localhost/";  // serves index.html
  o.title = "mokrel";
  o.size = {1400, 880};
  o.min_size = host::Size{1100, 700};
  o.decorations = false;
  // Dropped files reach the page itself: the web view has no drop handling of its own.
  // The operator's screens are plain pages: drawn in software they start faster and keep
  // the web process smaller than with GPU compositing. HUD overlays keep the default.
  o.gpu_compositing = false;
  // The page's own ground (index.html), so the window is never light before its first frame.
  o.background = "#08070b";
  return o;
}

// Fatal start-up failure: the message, then a failure status.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

Status setup_main(host::App& app) {
  if (Status s = app.create_window(main_window()); !s) return s;
  auto app_data = app.app_data_dir();
  if (!app_data) stop("failed to resolve app data dir");
  auto roaming = platform::roaming_app_data();
  if (!roaming) stop("failed to resolve data dir");
  SidecarPaths paths{*app_data / "mokrel.db", *app_data / "settings.json", *roaming / "mokrel"};
  // What an import cut short by a crash left in the staging area goes back or goes away
  // before anything serves or imports a HUD.
  clean_hud_staging();
  host::start_step("hud staging");
  // The sidecar ships beside the program; a missing file fails at the start below.
  auto dir = platform::executable_dir();
  if (dir.empty()) stop("failed to resolve tavrel binary");
  auto exe = dir / "tavrel";
  if (Status s = start_sidecar(exe, paths, gsi_token()); !s)
    stop("failed to spawn tavrel: " + s.error());
  host::start_step("sidecar spawned");
  register_hotkeys(app);
  host::start_step("hotkeys");
  return {};
}

void on_run_event(host::RunEvent) {
  stop_sidecar();
  kill_all_overlays();
}

}  // namespace

int run_main(const std::vector<std::string>& args) {
  host::start_step("main");
  host::AppConfig cfg = app_config(has_flag(args, "--automation"));
  auto roaming = platform::roaming_app_data();
  // One program per profile: a later start brings the first one's window forward and ends
  // before it starts a sidecar or touches the stored sign-in. A program that is still ending is
  // waited for.
  std::optional<ProfileLock> profile;
  if (roaming) {
    auto claim = claim_profile(*roaming / cfg.identifier, std::chrono::seconds(10));
    if (!claim) {
      std::fprintf(stderr, "[instance] %s; this start ends\n", claim.error().c_str());
      return 1;
    }
    if (claim->forwarded) {
      std::fprintf(stderr,
                   "[instance] mokrel is already running on this profile; its window was brought "
                   "forward\n");
      return 0;
    }
    if (!claim->lock)
      std::fprintf(stderr, "[instance] %s; starting without it\n", claim->unlocked.c_str());
    profile = std::move(claim->lock);
    start_first_account_check(*roaming / cfg.identifier / "auth.json", cfg.account_origin,
                              host::web_view_user_agent());
  }
  cfg.extract_bytes = [](std::string_view message) -> std::optional<host::ExtractedBytes> {
    auto ex = extract_byte_array(message, {"args", "bytes"});
    if (!ex) return std::nullopt;
    return host::ExtractedBytes{std::move(ex->rest), std::move(ex->bytes)};
  };
  host::App app(cfg);
  HudRowWriter hud_rows = register_plugins(app);
  use_host_shortcuts(app);
  host::start_step("plugins");
  auto lanes = std::make_shared<CommandLanes>(
      std::make_shared<Dispatcher>(command_table(std::move(hud_rows))), &app);
  app.set_command_handler(
      [lanes](host::Invocation inv, host::Reply& reply) { lanes->handle(std::move(inv), reply); });
  app.on_run_event([&profile](host::RunEvent e) {
    // An ending program answers no later start: that one waits for the lock instead.
    if (profile) profile->stop_serving();
    on_run_event(e);
  });
  if (Status s = setup_main(app); !s) {
    std::fprintf(stderr, "failed to build the application: %s\n", s.error().c_str());
    return 1;
  }
  if (profile) {
    Status served = profile->serve([&app] {
      app.post([&app] {
        std::fprintf(stderr, "[instance] another start on this profile: window brought forward\n");
        app.present_window("main");
      });
    });
    if (!served) std::fprintf(stderr, "[instance] %s\n", served.error().c_str());
  }
  int code = app.run();
  profile.reset();  // no later start reaches a window that is gone
  lanes->stop();    // while the host that their replies go to is still there
  return code;
}

}  // namespace mokrel
