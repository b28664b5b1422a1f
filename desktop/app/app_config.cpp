#include "app/app_config.hpp"

#include "build_settings.hpp"
#include "platform/folders.hpp"
#include "plugins/store/store_file.hpp"

namespace mokrel {

const std::vector<std::string>& allowed_plugin_ops() {
  // What the pages call, and nothing more: an operation a plugin offers but no page uses
  // (fs reads, the store's key listing, sql close, the updater's separate steps…) stays
  // refused until a page needs it.
  static const std::vector<std::string> ops = [] {
    struct Area {
      const char* plugin;
      std::vector<const char*> ops;
    } const areas[] = {
        {"dialog", {"message", "open", "save"}},
        {"store", {"delete", "entries", "get", "load", "save", "set", "set_aside"}},
        {"sql", {"load", "execute", "select", "batch"}},
        {"shell", {"open"}},
        {"updater", {"check", "download_and_install"}},
        {"process", {"restart"}},
        {"camera", {"open", "remote", "answer", "local", "candidate", "close"}},
        {"app", {"version"}},
        {"window",
         {"minimize", "toggle_maximize", "start_dragging", "close", "take_dropped_paths"}},
    };
    std::vector<std::string> out;
    for (const auto& a : areas)
      for (const char* op : a.ops) out.push_back(std::string("plugin:") + a.plugin + "|" + op);
    return out;
  }();
  return ops;
}

std::string kept_language(const std::filesystem::path& settings_file) {
  auto kept = host::plugins::read_store_file(settings_file);
  if (!kept) return {};
  auto it = kept->find("language");
  return it != kept->end() && it->is_string() ? it->get<std::string>() : std::string();
}

host::AppConfig app_config(bool automation) {
  host::AppConfig c;
  c.identifier = MOKREL_APP_IDENTIFIER;
  c.product_name = "mokrel";
  c.version = MOKREL_VERSION;
  c.automation = automation;
  c.allowed_plugin_ops = allowed_plugin_ops();
  // The overlay and toolkit windows (hud-*) run in processes of their own on sidecar pages,
  // which call nothing.
  c.command_windows = {"main"};
  if (auto roaming = platform::roaming_app_data()) c.asset_scope = *roaming / "mokrel";
  c.account_origin = MOKREL_API_BASE_URL;
  // The page keeps the operator's language choice in its settings file too, where the host's own
  // words (a window whose page was given up) find it.
  if (auto roaming = platform::roaming_app_data()) {
    auto settings = *roaming / c.identifier / "settings.json";
    c.operator_language = [settings] { return kept_language(settings); };
  }
  return c;
}

}  // namespace mokrel
