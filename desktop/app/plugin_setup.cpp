/*
 * Registers the main process's plugins and limits the file plugin to the program's data folders.
 */
#include "app/plugin_setup.hpp"

#include "core/migrations.hpp"
#include "platform/folders.hpp"
#include "plugins/registrations.hpp"

namespace mokrel {

HudRowWriter register_plugins(host::App& app) {
  namespace p = host::plugins;
  p::register_shell_plugin(app);
  p::register_dialog_plugin(app);
  // The page may read files of its own folders only.
  std::vector<std::filesystem::path> roots;
  // A folder that cannot be resolved is left out, and registration goes on with fewer roots.
  if (auto d = app.app_data_dir()) roots.push_back(*d);
  if (auto r = platform::roaming_app_data()) roots.push_back(*r / "mokrel");
  p::register_fs_plugin(app, roots);
  p::register_store_plugin(app);
  p::register_updater_plugin(app);
  p::register_process_plugin(app);
  p::register_camera_plugin(app);
  // The row writer is built on what the SQL registration returns.
  return hud_row_writer(p::register_sql_plugin(app, migration_sets()), kDatabaseUrl);
}

}  // namespace mokrel
