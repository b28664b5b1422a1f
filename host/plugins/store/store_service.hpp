// The key-value store plugin: JSON object files (settings.json, auth.json) in the
// per-application data folder, kept in memory once loaded and written only by `save`.
// Operations run on the plugin's worker thread in arrival order.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "host/json.hpp"
#include "plugins/common/worker.hpp"
#include "plugins/store/store_file.hpp"

namespace host::plugins {

class StoreService {
 public:
  using DataDir = std::function<std::optional<std::filesystem::path>()>;
  using Done = std::function<void(mokrel::Result<Json>)>;

  explicit StoreService(DataDir data_dir);
  ~StoreService();

  // Queues `op`; `done` runs on the worker with the answer. Every operation names its file
  // by `path` (a plain file name); a store is read from disk on its first use. `get` answers
  // {present, value}, so a stored null and a missing key stay apart; `set` with `save: true`
  // also writes the file.
  void call(std::string op, Json args, Done done);

  // Runs `op` on the calling thread (the worker does this for queued calls).
  mokrel::Result<Json> run(const std::string& op, const Json& args);

  // Test hook: called at each step of every save.
  void set_save_hook(SaveHook hook) { save_hook_ = std::move(hook); }

 private:
  struct Store {
    Json data = Json::object();
  };
  mokrel::Result<std::filesystem::path> file_of(const Json& args);
  mokrel::Result<Store*> store_of(const Json& args);
  mokrel::Result<Json> save_file(const Json& args, const Json& data);
  // Renames an unreadable file to "<name>.unreadable-<n>" and starts the store empty.
  mokrel::Result<Json> set_aside(const Json& args);

  DataDir data_dir_;
  SaveHook save_hook_;
  std::map<std::string, Store> stores_;  // by file name; worker thread only
  Worker worker_;
};

}  // namespace host::plugins
