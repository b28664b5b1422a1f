#include "app/command_table.hpp"

#include <gtest/gtest.h>

// Every native command the page calls has its row; a name missing here is a page feature
// that fails with "Command … not found".
TEST(CommandTable, HasEveryCommandOfThePage) {
  const char* names[] = {
      "gsi_port",
      "detect_steam",
      "detect_cs2",
      "detect_hlae",
      "installation_status",
      "install_gsi_cfg",
      "install_script_cfg",
      "read_user_cfg",
      "write_user_cfg",
      "observe_cfg_template",
      "install_mirv_mjs",
      "launch_hlae",
      "last_game_end",
      "append_app_log",
      "open_logs_folder",
      "device_id",
      "first_account_check",
      "save_avatar",
      "save_logo",
      "save_avatar_from_path",
      "save_logo_from_path",
      "avatar_abs_path",
      "delete_avatar",
      "start_google_oauth_listener",
      "export_bundle",
      "import_bundle",
      "import_hud",
      "import_hud_bytes",
      "read_hud_panel",
      "read_hud_colors",
      "read_hud_config",
      "read_hud_keybinds",
      "write_hud_config",
      "open_hud_folder",
      "delete_hud_files",
      "upload_hud_media",
      "delete_hud_media",
      "read_hud_color_overrides",
      "write_hud_color_overrides",
      "read_hud_keybind_overrides",
      "write_hud_keybind_overrides",
      "open_hud_overlay",
      "close_hud_overlay",
      "is_hud_overlay_open",
      "open_observer_toolkit",
      "register_hud_keybinds",
      "unregister_hud_keybinds",
      "pause_shortcuts",
      "read_hud_cards",
      "read_bind_keys",
  };
  static_assert(std::size(names) == 50);
  mokrel::Dispatcher d = mokrel::command_table({});
  for (const char* n : names) EXPECT_TRUE(d.has(n)) << n;
}
