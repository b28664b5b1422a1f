/*
 * Picks the process's mode from the command line and runs it: the main program, or a child process
 * whose single window shows a page from a loopback port. Both child modes take the same path: the
 * window's options are built as plain values, the URL is checked, the window is created and the
 * application's loop gives the exit status. An error on the way comes back as a Status and ends
 * the child with 1.
 */
#include "app/modes.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "app/app_config.hpp"
#include "core/process_modes.hpp"

namespace mokrel {

host::WindowOptions overlay_window(const std::string& slug, uint16_t port,
                                   std::optional<host::MonitorInfo> monitor) {
  host::WindowOptions o;
  o.label = "hud-" + slug;
  o.url = fmt::format("http://127.0.0.1:{}/hud/{}/", port, slug);
  o.title = "mokrel overlay \u00b7 " + slug;
  // A monitor's size is used as it is, in physical pixels, whatever its scale; with no monitor
  // known the window is 1920 by 1080.
  o.size = monitor ? monitor->physical : host::Size{1920, 1080};
  o.size_is_physical = true;
  o.position = std::make_pair(0, 0);
  o.resizable = false;
  o.decorations = false;
  o.transparent = true;
  o.always_on_top = true;
  o.focus_on_show = false;
  o.taskbar = true;
  o.shadow = false;
  o.click_through = true;
  return o;
}

host::WindowOptions toolkit_window(uint16_t port) {
  host::WindowOptions o;
  o.label = "hud-toolkit";
  o.url = fmt::format("http://127.0.0.1:{}/hud/toolkit/", port);
  o.title = "mokrel \u2014 Observer Toolkit";
  o.size = {1280, 800};
  o.min_size = host::Size{900, 600};
  return o;
}

namespace {

// A URL we build ourselves parses unless a caller-supplied part brings characters that no
// URL may hold unescaped.
bool url_parses(const std::string& url) {
  // Judges characters only: a space or any byte of a non-ASCII letter fails, while '%' passes, so
  // a slug already escaped as a%20b is accepted.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}')
      return false;
  return true;
}

}  // namespace

Status setup_overlay(host::App& app, const std::string& slug, uint16_t port) {
  host::WindowOptions o = overlay_window(slug, port, app.primary_monitor());
  if (!url_parses(o.url)) return err("invalid overlay url");
  return app.create_window(o);
}

Status setup_toolkit(host::App& app, uint16_t port) {
  host::WindowOptions o = toolkit_window(port);
  if (!url_parses(o.url)) return err("invalid toolkit url");
  return app.create_window(o);
}

namespace {

// Overlay and toolkit processes: a bare application with one window from the sidecar.
int run_child(const char* mode_name, const std::function<Status(host::App&)>& setup) {
  host::AppConfig cfg = app_config(false);
  cfg.allowed_plugin_ops.clear();
  cfg.command_windows.clear();
  // Sidecar pages keep nothing: no storage or cache beside the main window's, none of their own.
  cfg.ephemeral_web_data = true;
  host::App app(cfg);
  Status s = setup(app);
  if (!s) {
    // These texts must stay equal to the ones setup_overlay and setup_toolkit return: such an
    // error is printed as it stands, any other gets the mode's name in front.
    bool bad_url = s.error() == "invalid overlay url" || s.error() == "invalid toolkit url";
    if (bad_url)
      std::fprintf(stderr, "%s\n", s.error().c_str());
    else
      std::fprintf(stderr, "failed to start the %s mode: %s\n", mode_name, s.error().c_str());
    return 1;
  }
  return app.run();
}

}  // namespace

int run(const std::vector<std::string>& args) {
  ModeChoice m = choose_mode(args);
  switch (m.mode) {
    case Mode::Toolkit:
      return run_child("toolkit", [&](host::App& a) { return setup_toolkit(a, m.port); });
    case Mode::Overlay:
      return run_child("overlay", [&](host::App& a) { return setup_overlay(a, m.slug, m.port); });
    // Leaves the switch for run_main, which gets the whole command line because it looks for flags
    // of its own.
    case Mode::Main:
      break;
  }
  return run_main(args);
}

}  // namespace mokrel
