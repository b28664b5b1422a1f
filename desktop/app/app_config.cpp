#include "app/app_config.hpp"

#include "build_settings.hpp"
#include "platform/folders.hpp"

namespace mokrel {

const std::vector<std::string>& allowed_plugin_ops() {
  static const std::vector<std::string> ops = [] {
    struct Area {
      const char* plugin;
      std::vector<const char*> ops;
    } const areas[] = {
        {"dialog", {"message", "open", "save"}},
        {"fs", {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines"}},
        {"store",
         {"clear", "delete", "entries", "get", "has", "keys", "length", "load", "reload", "reset",
          "save", "set", "set_aside", "values"}},
        {"sql", {"load", "execute", "select", "batch", "close"}},
        {"shell", {"open"}},
        {"opener", {"open_url"}},
        {"updater", {"check", "download", "install", "download_and_install"}},
        {"process", {"exit", "restart"}},
        {"app", {"version", "name", "identifier"}},
        {"window",
         {"minimize", "toggle_maximize", "start_dragging", "close", "is_maximized",
          "take_dropped_paths"}},
    };
    std::vector<std::string> out;
    for (const auto& a : areas)
      for (const char* op : a.ops) out.push_back(std::string("plugin:") + a.plugin + "|" + op);
    return out;
  }();
  return ops;
}

host::AppConfig app_config(bool automation) {
  host::AppConfig c;
  c.identifier = MOKREL_APP_IDENTIFIER;
  c.product_name = "mokrel";
  c.version = MOKREL_VERSION;
  c.automation = automation;
  c.allowed_plugin_ops = allowed_plugin_ops();
  c.command_windows = {"main", "hud-*"};
  if (auto roaming = platform::roaming_app_data()) c.asset_scope = *roaming / "mokrel";
  c.account_origin = MOKREL_API_BASE_URL;
  return c;
}

}  // namespace mokrel
