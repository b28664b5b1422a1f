// The SQL plugin's operations over named databases (`sqlite:<file>` in the per-application
// data folder). Every operation runs on the plugin's one worker thread, in arrival order, so
// calls from the page never interleave on a connection.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/json.hpp"
#include "plugins/common/worker.hpp"
#include "plugins/sql/sql_database.hpp"

namespace host::plugins {

class SqlService {
 public:
  using DataDir = std::function<std::optional<std::filesystem::path>()>;
  using Done = std::function<void(Result<Json>)>;

  SqlService(DataDir data_dir, MigrationSets migrations);
  ~SqlService();

  // Queues `op` (load, execute, select, batch, close); `done` runs on the worker with the answer.
  void call(std::string op, Json args, Done done);

  // The program's own statements: runs `fn` on the worker, in order with the page's calls, on
  // database `url` (loaded with its migrations when the page has not loaded it yet), and waits
  // for its answer. Never called from the worker itself.
  Result<Json> with_database(const std::string& url, std::function<Result<Json>(SqlDatabase&)> fn);

  // The file a database URL names; only plain file names inside the data folder are accepted.
  static Result<std::filesystem::path> resolve(const std::filesystem::path& data_dir,
                                               const std::string& url);

 private:
  Result<Json> run(const std::string& op, const Json& args);
  Result<Json> load(const Json& args);
  Result<SqlDatabase*> loaded(const Json& args);

  DataDir data_dir_;
  MigrationSets migrations_;
  std::map<std::string, std::unique_ptr<SqlDatabase>> open_;  // worker thread only
  Worker worker_;  // last: joined before the connections close
};

}  // namespace host::plugins
