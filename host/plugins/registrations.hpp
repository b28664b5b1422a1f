// The framework plugins of the main application. Each register function adds its operations
// ("plugin:<name>|<op>") to the application; call them on the main thread before run().
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "plugins/sql/migration.hpp"

namespace host {
class App;
}

namespace host::plugins {

// shell|open {path}: opens an http, https or mailto URL with the default handler; also
// registers the opener's opener|open_url {url}, which does the same.
void register_shell_plugin(App& app);

// dialog|open, dialog|save, dialog|message: native file choosers and message boxes.
void register_dialog_plugin(App& app);

// fs|exists, read_dir, read_file, read_text_file, read_text_file_lines: read-only access to
// files under `roots` (after resolving symbolic links); everything else is refused.
void register_fs_plugin(App& app, std::vector<std::filesystem::path> roots);

// store|load, get, set, delete, has, keys, values, entries, length, clear, reset, save,
// reload {path: "settings.json", key?, value?, save?}: JSON object files in the per-application
// data folder; get answers {present, value}; set with save: true also saves. Saves are atomic;
// files are created 0600 in a 0700 folder.
void register_store_plugin(App& app);

// updater|check, download, install, download_and_install, with the endpoint and public key of
// the build settings; progress arrives as the event "plugin:updater|progress".
void register_updater_plugin(App& app);

// process|exit {code}, process|restart (the same executable and arguments, started once this
// process has exited normally, after the exit handling).
void register_process_plugin(App& app);

// camera|open {iceServers} -> {id}, remote {id, description}, answer {id} -> description,
// local {id, description}, candidate {id, candidate}, close {id}: native camera receivers for
// a web view without peer connections, their pictures at app://localhost/__camera/<id>/<n>
// (see camera/camera_plugin.cpp).
void register_camera_plugin(App& app);

class SqlService;

// sql|load {db}, execute {db, query, values}, select {db, query, values},
//   batch {db, statements: [{query, values}]} (one transaction), close {db?}. Answers the
// service, for the program's own statements on the page's databases.
std::shared_ptr<SqlService> register_sql_plugin(App& app, MigrationSets migrations);

}  // namespace host::plugins
