/*
 * Carries out SQL operations on SQLite files by posting them to one worker. A page call ends up in
 * run, which picks the operation: load opens a file, applies its migrations and keeps the
 * connection in open_ under its URL, while execute, select and batch need that entry to exist.
 * Native code comes in through with_database, which loads on demand. open_ has no lock, so it may
 * only be touched from a posted job.
 */
#include "plugins/sql/sql_service.hpp"

#include <fmt/format.h>

#include <future>

#include "plugins/common/args.hpp"
#include "plugins/common/private_dir.hpp"

namespace host::plugins {

SqlService::SqlService(DataDir data_dir, MigrationSets migrations)
    : data_dir_(std::move(data_dir)), migrations_(std::move(migrations)) {}

SqlService::~SqlService() = default;

void SqlService::call(std::string op, Json args, Done done) {
  worker_.post([this, op = std::move(op), args = std::move(args), done = std::move(done)] {
    done(run(op, args));
  });
}

Result<Json> SqlService::with_database(const std::string& url,
                                       std::function<Result<Json>(SqlDatabase&)> fn) {
  // The job can hold references to this frame's locals because get() blocks until set_value has
  // run. On the worker itself that wait would never end, as the job would be queued behind its own
  // caller.
  std::promise<Result<Json>> answer;
  auto reply = answer.get_future();
  worker_.post([this, &url, &fn, &answer] {
    // Looked up inside the job, since calls queued earlier may still open or close this URL.
    if (!open_.contains(url)) {
      if (auto l = load(Json{{"db", url}}); !l) return answer.set_value(std::move(l).take_error());
    }
    answer.set_value(fn(*open_.at(url)));
  });
  return reply.get();
}

Result<std::filesystem::path> SqlService::resolve(const std::filesystem::path& data_dir,
                                                  const std::string& url) {
  static const std::string kScheme = "sqlite:";
  if (url.rfind(kScheme, 0) != 0) return mokrel::err("unsupported database URL: " + url);
  std::string name = url.substr(kScheme.size());
  // A single file name is the rule: sqlite:t.db gives data_dir/t.db, while sqlite:a/b.db is
  // refused. A NUL is refused because a C string path would end there.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return mokrel::err("database URL must name a file in the app data folder: " + url);
  return data_dir / name;
}

Result<Json> SqlService::run(const std::string& op, const Json& args) {
  if (op == "load") return load(args);
  if (op == "execute" || op == "select") {
    auto db = loaded(args);
    if (!db) return std::move(db).take_error();
    auto query = text_arg(args, "query");
    if (!query) return std::move(query).take_error();
    const Json& values = member(args, "values");
    if (op == "select") return (*db)->select(*query, values);
    auto r = (*db)->execute(*query, values);
    if (!r) return std::move(r).take_error();
    return Json{{"rowsAffected", r->rows_affected}, {"lastInsertId", r->last_insert_id}};
  }
  if (op == "batch") {
    auto db = loaded(args);
    if (!db) return std::move(db).take_error();
    return (*db)->batch(member(args, "statements"));
  }
  if (op == "close") {
    auto url = opt_text_arg(args, "db");
    if (!url) return std::move(url).take_error();
    // Without db, all connections close and the answer is true even if none was open; with it, the
    // answer tells whether that URL was open.
    if (!url->has_value()) {
      open_.clear();
      return Json(true);
    }
    return Json(open_.erase(**url) > 0);
  }
  return mokrel::err("unknown sql operation: " + op);
}

Result<Json> SqlService::load(const Json& args) {
  auto url = text_arg(args, "db");
  if (!url) return std::move(url).take_error();
  auto dir = data_dir_();
  if (!dir) return mokrel::err("failed to resolve app data dir");
  auto file = resolve(*dir, *url);
  if (!file) return std::move(file).take_error();

  auto it = open_.find(*url);
  if (it == open_.end()) {
    if (auto st = ensure_private_dir(*dir); !st) return std::move(st).take_error();
    auto db = SqlDatabase::open(*file);
    if (!db) return std::move(db).take_error();
    it = open_.emplace(*url, std::make_unique<SqlDatabase>(std::move(*db))).first;
  }
  // Runs on a repeated load too; migrate applies just what is not yet recorded.
  if (auto m = migrations_.find(*url); m != migrations_.end()) {
    if (auto st = it->second->migrate(m->second); !st) {
      // A database whose migrations failed is not handed out.
      open_.erase(it);
      return std::move(st).take_error();
    }
  }
  return Json(*url);
}

// The pointer holds until close, or a load whose migrations fail, erases the entry, so use it
// within the same job.
Result<SqlDatabase*> SqlService::loaded(const Json& args) {
  auto url = text_arg(args, "db");
  if (!url) return std::move(url).take_error();
  auto it = open_.find(*url);
  if (it == open_.end()) return mokrel::err(fmt::format("database {} is not loaded", *url));
  return it->second.get();
}

}  // namespace host::plugins
