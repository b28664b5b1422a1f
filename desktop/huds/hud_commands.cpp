#include "huds/hud_commands.hpp"

#include <fmt/format.h>

#include "huds/hud_files.hpp"
#include "huds/hud_import.hpp"
#include "huds/hud_keybinds.hpp"
#include "huds/overlay_processes.hpp"
#include "core/dispatcher.hpp"
#include "services/app_log.hpp"

namespace mokrel {
namespace {

constexpr const char* kLogTag = "huds";

// Runs an install whose last step writes the HUD's library row, and answers the installed-HUD
// record with the row's id and times beside it, which the page keeps with it.
template <class Install>
Result<Json> install_and_record(const HudRowWriter& rows, Install install) {
  Json reply;
  auto installed = install([&](const InstalledHud& h) -> Status {
    auto r = rows.record(h);
    if (!r) return std::move(r).take_error();
    reply = Json(h);
    for (const char* column : {"id", "installed_at", "updated_at"})
      reply[column] = r->value(column, Json(nullptr));
    return {};
  });
  if (!installed) return std::move(installed).take_error();
  return reply;
}

// Takes a HUD out of the library: its row, then its folder. A folder that cannot be removed is
// logged and the row goes all the same (a later install of the slug replaces the folder); a row
// that cannot be removed leaves the folder as it was.
Status delete_hud(const HudRowWriter& rows, const std::string& id) {
  auto row = rows.remove(id);
  if (!row) return std::move(row).take_error();
  if (!row->is_object()) return {};
  auto text = [&](const char* column) {
    auto it = row->find(column);
    return it != row->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string slug = text("slug");
  std::string version = text("version");
  app_log_line(kLogTag, fmt::format("deleted HUD {} v{}", slug, version.empty() ? "?" : version));
  if (auto files = delete_hud_files(slug); !files)
    app_log_line(kLogTag, fmt::format("file delete failed for {}: {}", slug, files.error()));
  return {};
}

using ReadFn = Result<Json> (*)(std::string_view);
using WriteFn = Status (*)(std::string_view, const Json&);

// Adds rows that all run on the HUD files lane.
struct OnHudFilesLane {
  Dispatcher& d;
  void add(CommandRow row) {
    row.lane = std::string(kHudFilesLane);
    d.add(std::move(row));
  }
};

void add_file_commands(OnHudFilesLane d, const HudRowWriter& rows) {
  d.add({"import_hud", {arg::text("zipPath")}, [rows](const Args& a, CommandContext&) {
           return install_and_record(
               rows, [&](const RecordHud& record) { return import_hud(a.text(0), record); });
         }});
  d.add({"import_hud_bytes", {arg::bytes("bytes")}, [rows](Args& a, CommandContext&) {
           return install_and_record(rows, [&](const RecordHud& record) {
             return import_hud_bytes(a.take_bytes(0), record);
           });
         }});

  for (auto [name, fn] : {std::pair<const char*, ReadFn>{"read_hud_panel", read_hud_panel},
                          {"read_hud_colors", read_hud_colors},
                          {"read_hud_config", read_hud_config},
                          {"read_hud_keybinds", read_hud_keybinds},
                          {"read_hud_color_overrides", read_hud_color_overrides},
                          {"read_hud_keybind_overrides", read_hud_keybind_overrides}}) {
    d.add({name, {arg::text("slug")}, [fn = fn](const Args& a, CommandContext&) {
             return fn(a.text(0));
           }});
  }
  for (auto [name, key, fn] :
       {std::tuple<const char*, const char*, WriteFn>{"write_hud_config", "config",
                                                      write_hud_config},
        {"write_hud_color_overrides", "overrides", write_hud_color_overrides},
        {"write_hud_keybind_overrides", "overrides", write_hud_keybind_overrides}}) {
    d.add({name, {arg::text("slug"), arg::json(key)}, [fn = fn](const Args& a, CommandContext&) {
             return fn(a.text(0), a.json(1));
           }});
  }

  // What the library's cards show besides their rows, for every HUD in one call: the colours
  // file as read_hud_colors gives it (null where the HUD has none or it cannot be read) and
  // whether the overlay is open, with the binds of an open overlay that do not fire.
  d.add(
      {"read_hud_cards", {arg::texts("slugs")}, [](const Args& a, CommandContext&) -> Result<Json> {
         Json cards = Json::object();
         for (const auto& slug : a.texts(0)) {
           auto colors = read_hud_colors(slug);
           auto open = is_hud_overlay_open(slug);
           cards[slug] = {{"colors", colors ? std::move(*colors) : Json(nullptr)},
                          {"overlayOpen", open && *open},
                          {"keybindFailures", keybind_failures_json(hud_keybind_failures(slug))}};
         }
         return cards;
       }});

  d.add({"open_hud_folder", {arg::text("slug")}, [](const Args& a, CommandContext&) {
           return open_hud_folder(a.text(0));
         }});
  d.add({"delete_hud", {arg::text("id")}, [rows](const Args& a, CommandContext&) {
           return delete_hud(rows, a.text(0));
         }});
  d.add({"upload_hud_media",
         {arg::text("slug"), arg::bytes("bytes"), arg::text("ext")},
         [](const Args& a, CommandContext&) {
           return upload_hud_media(a.text(0), a.bytes(1), a.text(2));
         }});
  d.add({"delete_hud_media",
         {arg::text("slug"), arg::text("urlOrFilename")},
         [](const Args& a, CommandContext&) { return delete_hud_media(a.text(0), a.text(1)); }});
  // Registering reads the HUD's keybinds; unregistering stays in order with it.
  d.add({"register_hud_keybinds",
         {arg::text("slug"), arg::opt_port("port")},
         [](const Args& a, CommandContext&) {
           auto failed = register_hud_keybinds(a.text(0), a.opt_port(1));
           if (!failed) return Result<Json>(std::move(failed).take_error());
           return Result<Json>(keybind_failures_json(*failed));
         }});
  d.add({"unregister_hud_keybinds", {arg::text("slug")}, [](const Args& a, CommandContext&) {
           return unregister_hud_keybinds(a.text(0));
         }});
  // The keybind editor captures a combination: the program's shortcuts neither fire nor hold
  // keys from the page meanwhile.
  auto is_bool = [](const Json& j) -> std::optional<std::string> {
    if (j.is_boolean()) return std::nullopt;
    return "paused must be true or false";
  };
  d.add({"pause_shortcuts", {arg::json("paused", is_bool)}, [](const Args& a, CommandContext&) {
           return pause_shortcuts(a.json(0).get<bool>());
         }});
}

// The overlays are processes of their own showing what the sidecar serves; they read no HUD
// files here and answer at once, an import running or not.
void add_overlay_commands(Dispatcher& d) {
  d.add(
      {"open_hud_overlay",
       {arg::text("slug"), arg::opt_port("port")},
       [](const Args& a, CommandContext&) { return open_hud_overlay(a.text(0), a.opt_port(1)); }});
  d.add({"close_hud_overlay", {arg::text("slug")}, [](const Args& a, CommandContext&) {
           return close_hud_overlay(a.text(0));
         }});
  d.add({"is_hud_overlay_open", {arg::text("slug")}, [](const Args& a, CommandContext&) {
           return is_hud_overlay_open(a.text(0));
         }});
  d.add({"open_observer_toolkit", {arg::opt_port("port")}, [](const Args& a, CommandContext&) {
           return open_observer_toolkit(a.opt_port(0));
         }});
}

}  // namespace

void add_hud_commands(Dispatcher& d, HudRowWriter rows) {
  add_file_commands({d}, rows);
  add_overlay_commands(d);
}

}  // namespace mokrel
